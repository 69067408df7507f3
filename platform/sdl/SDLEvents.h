// Turns SDL's events into the platform's input events: window pixels to view
// points, the mouse as touch 0, fingers by the host's rule for them (one a
// touch, two a pinch and a twist), focus and minimising as focus changes, the
// keys as key codes, the wheel and dropped files.
#pragma once
#include <SDL.h>

#include <vector>

#include "Backend.h"
#include "DoubleTap.h"
#include "TwoFingers.h"

class PLSDLEventTranslator {
 public:
  PLSDLEventTranslator(int zoom, int widthPoints, int heightPoints);

  // Appends what `event` means to `out`: nothing for events the program does
  // not see, usually one event, and a TouchCancel for every touch in progress
  // before the focus goes. `now` stamps the events (run loop clock, seconds).
  // A dropped file's name is copied; SDL's copy stays the caller's to free.
  void translate(const SDL_Event& event, double now, std::vector<PLInputEvent>& out);

  int widthPoints() const { return width_; }
  int heightPoints() const { return height_; }

 private:
  void translateWindowEvent(const SDL_WindowEvent& e, double now, std::vector<PLInputEvent>& out);
  void setActive(bool active, double now, std::vector<PLInputEvent>& out);
  void touch(PLInputEvent::Kind kind, long id, float x, float y, int tapCount, double now,
             std::vector<PLInputEvent>& out);

  int zoom_;
  int width_, height_;
  bool active_ = true;  // the application starts active
  // The mouse's touch (id 0) while its button is down, with its last position.
  struct ActiveTouch {
    long id;
    float x, y;
    int tapCount;
  };
  std::vector<ActiveTouch> down_;
  // The mouse and the fingers each count their taps by the host's rule, on SDL's clock.
  PLTapCounter mouseTaps_;
  PLTwoFingers fingers_;
};
