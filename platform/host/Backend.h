// The one boundary between the platform core and its display back-ends.
// The core never includes a windowing library; a back-end turns its events
// into PLInputEvent and shows the composited picture.
#pragma once
#include <memory>
#include <string>
#include "Foundation.h"
#include "image/Image.h"
#include "ui/Keys.h"

struct PLInputEvent {
  enum Kind { TouchDown, TouchMove, TouchUp, TouchCancel, FocusGained, FocusLost, Resized, Quit, Key, Wheel, Drop };
  Kind kind = Quit;
  float x = 0, y = 0;  // touches, Wheel: view points, origin top-left, y down; Resized: new size in points
  float steps = 0;     // Wheel: notches turned, positive away from the user (closer), fractions from touchpads
  std::string path;    // Drop: the dropped file or folder
  int tapCount = 1;    // TouchDown: taps counted in quick succession at that place
  long touchId = 0;    // which finger; the mouse is 0
  PLKey key = PLKeyNone;
  double timestamp = 0;  // seconds on the run loop's clock when the back-end saw it
};

class PLBackend {
 public:
  virtual ~PLBackend() = default;
  // Opens the display at the given size in points; `zoom` scales only the shown picture.
  virtual bool open(int widthPoints, int heightPoints, int zoom, std::string& error) = 0;
  // Opens the display at a size of its own choosing for a window of the
  // proportions of `proportions` (points), and answers that size in `size`.
  // Back-ends without a screen open at `proportions` itself.
  virtual bool openFitted(CGSize proportions, int zoom, CGSize& size, std::string& error) {
    size = proportions;
    return open(int(proportions.width), int(proportions.height), zoom, error);
  }
  // Waits at most `timeoutSeconds` (0: just polls) for one event, returning no
  // earlier than that when none comes (the window's loop sleeps here between
  // frames). Answers false when none came.
  virtual bool waitEvent(double timeoutSeconds, PLInputEvent& out) = 0;
  // Shows the window's composited picture (size in points).
  virtual void show(const PLImage& picture) = 0;
  // A new frame whose picture is the one last shown: nothing to send, but the
  // picture must still be on screen (shown again if the window lost it).
  virtual void showAgain() {}
  // The window may not be made smaller than this (points); back-ends without
  // a window manager ignore it.
  virtual void setMinimumSize(int widthPoints, int heightPoints) { (void)widthPoints, (void)heightPoints; }
  virtual void setTitle(const std::string& title) { (void)title; }
  virtual void setFullscreen(bool fullscreen) { (void)fullscreen; }
  virtual void toggleFullscreen() {}
};

// Window back-ends live in libraries of their own and register themselves
// when linked in (a static object); the host then opens the last one
// registered. Answers true, for use in that static object's initialiser.
using PLBackendFactory = std::unique_ptr<PLBackend> (*)();
bool PLRegisterWindowBackend(PLBackendFactory make);
// A new window back-end, or nullptr when the program links none.
std::unique_ptr<PLBackend> PLMakeWindowBackend();
