// Hands a virtual-clock run's frames to its back-end: each turn whose
// picture changed, or, for a back-end with a frame interval (a video), the
// picture at every multiple of that interval, whatever happened in between.
#pragma once
#include <cstdint>

#include "AppSession.h"
#include "Backend.h"

class PLFrameFeed {
 public:
  // `clean`: the frames are the drawing view's picture alone, the view made
  // to fill the window (see PLFillWindowWithDrawingView).
  PLFrameFeed(PLAppSession& session, PLBackend* backend, bool clean);
  // Moves the virtual clock on by `seconds`, firing timers and showing the
  // frames whose instants come on the way (timers due then fired first).
  void advance(double seconds);
  // The end of a turn: a back-end without an interval sees the picture if it changed.
  void endTurn();
  int64_t framesShown() const { return shown_; }
  // Whether frames come at fixed instants rather than as the picture changes.
  bool fixedInterval() const { return backend_ && interval_ > 0; }

 private:
  void show();

  PLAppSession& session_;
  PLBackend* backend_;
  bool clean_;
  double interval_;
  double start_;
  int64_t shown_ = 0;
};

// Makes the first view that draws through a drawing layer fill the window,
// so that its picture is the whole frame; answers false when there is none.
bool PLFillWindowWithDrawingView(UIWindow* window);
// The picture that view presented last, or nullptr.
const PLImage* PLDrawingViewPicture(UIWindow* window);
