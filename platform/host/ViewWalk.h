// Walks a window's views, the window first, then each view before its
// subviews (back to front as they are drawn). The session's rooms share it.
#pragma once
#include <cstdint>
#include <functional>

#include "UIKit.h"

inline void PLForEachView(UIView* view, const std::function<void(UIView*)>& fn) {
  if (!view) return;
  fn(view);
  for (UIView* sub : view->subviews()) PLForEachView(sub, fn);
}

// How many pictures the window's drawing layers have presented so far.
inline uint64_t PLFramesPresented(UIView* window) {
  uint64_t frames = 0;
  PLForEachView(window, [&](UIView* v) {
    if (auto* layer = dynamic_cast<CAEAGLLayer*>(v->layer())) frames += layer->presentCount();
  });
  return frames;
}
