// What the window's picture was last composed from, so that a frame which
// would come out the very same (a view at rest draws the same pixels sixty
// times a second) is neither composed nor sent to the screen again.
#pragma once
#include <string>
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
  std::vector<const CAEAGLLayer*> layers_;
  std::vector<PLImage> pictures_;  // kept between frames: no allocation once warmed up
  bool valid_ = false;
};
