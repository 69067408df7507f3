// What the window's picture was last composed from, so that a frame which
// would come out the very same (a view at rest draws the same pixels sixty
// times a second) is neither composed nor sent to the screen again.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "EAGL.h"

class UIWindow;

class PLFrameCache {
 public:
  // Whether the window's picture composed now would be the one composed at
  // the last remember(): the same `look` (everything the compositor reads but
  // the drawing layers' pixels) and the same pixels in every drawing layer.
  bool unchanged(UIWindow* window, const std::string& look) const;
  // Notes what the picture is about to be composed from.
  void remember(UIWindow* window, const std::string& look);
  void forget();

 private:
  std::string look_;
  // Each drawing layer and its picture's version (kept between frames: no
  // allocation once warmed up).
  std::vector<std::pair<const CAEAGLLayer*, uint64_t>> layers_;
  bool valid_ = false;
};
