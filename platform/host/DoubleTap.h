// The double-tap rule, one for every back-end: a touch-down counts as the
// next tap of a series when it comes within this time and distance of the
// one before; otherwise it starts a new series.
#pragma once

constexpr double kPLDoubleTapSeconds = 0.35;
constexpr float kPLDoubleTapPoints = 20.0f;

class PLTapCounter {
 public:
  // The tap count of a touch-down at view point (x, y) at `seconds` on any
  // clock that only moves forward: 1, 2 for a double tap, and so on.
  int down(double seconds, float x, float y);
  void reset() { count_ = 0; }

 private:
  int count_ = 0;  // 0: no tap yet
  double seconds_ = 0;
  float x_ = 0, y_ = 0;
};
