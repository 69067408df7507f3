// Measuring with the mouse: a key starts it, a notice asks for the first
// point and then the second, each click on the ground is taken, and the
// second gives the distances between them. A click off the ground is named
// and waited past; Escape cancels.
#pragma once
#include <optional>
#include <string>

#include "UIKit.h"

class PLMeasureMode {
 public:
  bool active() const { return active_; }
  void start();
  void cancel();
  // A click at `point` (window points). Answers the result's line when this
  // click ended the measurement, else "".
  std::string click(UIWindow* window, CGPoint point);
  // What the notice asks for now; "" when not measuring.
  const std::string& prompt() const { return prompt_; }

 private:
  bool active_ = false;
  std::optional<CGPoint> first_;
  std::string prompt_;
};
