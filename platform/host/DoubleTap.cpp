/*
 * Measures each touch-down against the previous one, so taps at 0, 0.3 and 0.6 s in one spot count
 * 1, 2, 3.
 */
#include "DoubleTap.h"

#include <cmath>

int PLTapCounter::down(double seconds, float x, float y) {
  const bool soon = count_ > 0 && seconds - seconds_ <= kPLDoubleTapSeconds;
  const bool near = std::hypot(x - x_, y - y_) <= kPLDoubleTapPoints;
  count_ = soon && near ? count_ + 1 : 1;
  seconds_ = seconds;
  x_ = x;
  y_ = y;
  return count_;
}
