// The window's picture: composing it (the views, the status bar and the
// overlays), telling whether it changed since it was last shown, and saving
// it when the user asks.
#pragma once
#include <cstdint>
#include <string>

#include "SessionOverlays.h"
#include "UIKit.h"
#include "render/Compositor.h"
#include "render/FrameCache.h"

class PLPresenter {
 public:
  // `overlays`: what is drawn over the views; it outlives this.
  explicit PLPresenter(const PLSessionOverlays& overlays) : overlays_(overlays) {}
  PLPresenter(const PLPresenter&) = delete;
  PLPresenter& operator=(const PLPresenter&) = delete;

  // The application (its status bar) and the window shown; nullptr when none.
  void attach(UIApplication* application, UIWindow* window) {
    application_ = application;
    window_ = window;
  }

  // How many pictures the window's drawing layers have presented so far.
  uint64_t framesPresented() const;

  PLStatusBar statusBar() const;
  PLImage compose() const;
  // The same into a picture the presenter keeps, reusing its memory.
  const PLImage& composeFrame();
  // Whether the picture may look different from when this last answered true:
  // new frames presented, texts, titles, highlights, frames, visibility or
  // the status bar changed.
  bool pictureChanged();
  // For a frame that pictureChanged() announced: the picture, or nullptr
  // when it would be the very picture composed last time (the views look as
  // they did then and the drawing layers presented the same pixels again).
  const PLImage* composeChangedFrame();

  // Lays out and saves the picture in the current folder under a new name,
  // saying so in the log. Answers the notice the window shows about it, ""
  // on the virtual clock (headless pictures stay as they were).
  std::string saveSnapshot();

 private:
  const PLSessionOverlays& overlays_;
  UIApplication* application_ = nullptr;
  UIWindow* window_ = nullptr;
  std::string lastLook_;
  uint64_t lastPresents_ = 0;
  PLFrameCache frameCache_;
  std::string look_;
  PLImage picture_;
};
