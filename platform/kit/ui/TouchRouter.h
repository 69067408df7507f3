// Turns touch events in window points into responder calls: a touch-down
// goes to the view under it (hit test), and the touch stays with that view
// until it ends or is cancelled.
#pragma once
#include <map>

#include "UIKit.h"

class PLTouchRouter {
 public:
  PLTouchRouter() = default;
  PLTouchRouter(const PLTouchRouter&) = delete;
  PLTouchRouter& operator=(const PLTouchRouter&) = delete;
  ~PLTouchRouter() { clear(); }

  void setWindow(UIWindow* window) { window_ = window; }
  // `id` tells fingers apart. A down outside every view, or on a finger that
  // is already down, is dropped, and so are later events of that finger.
  void down(long id, CGPoint windowPoint, int tapCount);
  void move(long id, CGPoint windowPoint);
  void up(long id, CGPoint windowPoint);
  void cancel(long id);
  bool isDown(long id) const { return touches_.count(id) > 0; }
  // Forgets every touch without telling the views (at teardown).
  void clear();

 private:
  void deliver(UITouch* touch);
  void finish(long id);
  UIWindow* window_ = nullptr;
  std::map<long, UITouch*> touches_;  // each holds a reference to the touch and to its view
};
