/*
 * Follows each finger through one UITouch, made on the down and kept in the map by finger id until
 * the up or the cancel. Events in between update that touch and send it to the view found at the
 * start, with no second hit test. An entry in the map owns two references, one to the touch and
 * one to its view, and finish() gives both back.
 */
#include "ui/TouchRouter.h"

void PLTouchRouter::down(long id, CGPoint p, int tapCount) {
  if (!window_ || isDown(id)) return;
  UIView* view = window_->hitTest(window_->convertPointFromWindow(p), nullptr);
  if (!view) return;
  auto* touch = static_cast<UITouch*>(UITouch::classObject()->alloc()->init());
  touch->setWindowLocation(p, p);
  touch->setTapCount(tapCount);
  touch->setPhase(UITouchPhaseBegan);
  touch->setView(view);
  view->retain();  // the view stays while its touch lasts
  // Stored before delivery, so a touchesBegan handler already finds the finger down and may cancel
  // it.
  touches_[id] = touch;
  deliver(touch);
}

void PLTouchRouter::move(long id, CGPoint p) {
  auto it = touches_.find(id);
  if (it == touches_.end()) return;
  UITouch* touch = it->second;
  touch->setWindowLocation(p, touch->locationInView(nullptr));  // no view: window coordinates
  touch->setPhase(UITouchPhaseMoved);
  deliver(touch);
}

void PLTouchRouter::up(long id, CGPoint p) {
  auto it = touches_.find(id);
  if (it == touches_.end()) return;
  UITouch* touch = it->second;
  touch->setWindowLocation(p, touch->locationInView(nullptr));
  touch->setPhase(UITouchPhaseEnded);
  deliver(touch);
  // Goes by id, not by `it`: the handler may have ended the touch and left the iterator invalid.
  finish(id);
}

void PLTouchRouter::cancel(long id) {
  auto it = touches_.find(id);
  if (it == touches_.end()) return;
  it->second->setPhase(UITouchPhaseCancelled);
  deliver(it->second);
  finish(id);
}

void PLTouchRouter::clear() {
  while (!touches_.empty()) finish(touches_.begin()->first);
}

void PLTouchRouter::deliver(UITouch* touch) {
  auto* event = static_cast<UIEvent*>(UIEvent::classObject()->alloc()->init());
  event->setTouches({touch});
  NSSet touches({touch});
  // Hold both across the call: a handler may end what the router holds.
  touch->retain();
  UIView* view = touch->view();
  view->retain();
  switch (touch->phase()) {
    case UITouchPhaseBegan:
      view->touchesBegan(touches, event);
      break;
    case UITouchPhaseMoved:
      view->touchesMoved(touches, event);
      break;
    case UITouchPhaseEnded:
      view->touchesEnded(touches, event);
      break;
    case UITouchPhaseCancelled:
      view->touchesCancelled(touches, event);
      break;
    case UITouchPhaseStationary:
      break;
  }
  view->release();
  touch->release();
  event->release();
}

void PLTouchRouter::finish(long id) {
  auto it = touches_.find(id);
  if (it == touches_.end()) return;
  UITouch* touch = it->second;
  // Leaves the map first, so that a dealloc run by the releases below cannot find this touch
  // again. The view is reached through the touch and so is released before it.
  touches_.erase(it);
  touch->view()->release();
  touch->release();
}
