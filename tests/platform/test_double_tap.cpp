// The double-tap rule every back-end counts taps by.
#include <gtest/gtest.h>

#include "DoubleTap.h"

namespace {

TEST(DoubleTap, QuickAndCloseTapsCountOn) {
  const struct {
    const char* name;
    double gap;
    float dx, dy;
    int want;
  } cases[] = {
      {"on the spot", 0.1, 0, 0, 2},    {"just in time", 0.35, 0, 0, 2},     {"too slow", 0.3501, 0, 0, 1},
      {"within reach", 0.1, 12, 16, 2}, {"just too far", 0.1, 12, 16.1f, 1}, {"a moment later, far", 5, 300, 0, 1},
  };
  for (const auto& c : cases) {
    PLTapCounter taps;
    EXPECT_EQ(taps.down(10, 50, 50), 1) << c.name;
    EXPECT_EQ(taps.down(10 + c.gap, 50 + c.dx, 50 + c.dy), c.want) << c.name;
  }
}

TEST(DoubleTap, SeriesMeasureFromTheLastTapAndStartAgainAfterAMiss) {
  PLTapCounter taps;
  // Each tap near the one before, drifting further than the distance from the first.
  EXPECT_EQ(taps.down(1.0, 0, 0), 1);
  EXPECT_EQ(taps.down(1.3, 15, 0), 2);
  EXPECT_EQ(taps.down(1.6, 30, 0), 3);
  EXPECT_EQ(taps.down(2.5, 30, 0), 1) << "too slow: a new series";
  EXPECT_EQ(taps.down(2.6, 30, 0), 2);
  taps.reset();
  EXPECT_EQ(taps.down(2.7, 30, 0), 1) << "after a reset";
}

}  // namespace
