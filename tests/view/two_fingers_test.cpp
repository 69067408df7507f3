// Two fingers on the shipped plan, seen from straight above: the place under
// them grows with their spread and turns with them.
#include <array>
#include <cmath>
#include <functional>

#include "ViewFixture.h"

namespace {

class TwoFingers : public ShippedPlaceTest<> {
 public:
  PLImage picture() {
    host->view->drawView();
    return static_cast<CAEAGLLayer*>(host->view->layer())->presentedPicture();
  }
  // The ground point under a view point, in the model's axes.
  std::array<double, 3> under(float x, float y) {
    double hit[3] = {NAN, NAN, NAN};
    EXPECT_TRUE(host->view->pickModel({x, y}, hit)) << x << "," << y;
    return {hit[0], hit[1], hit[2]};
  }
};

// Points of the view's middle 240 x 240 whose colour differs by more than a
// little from the colour `before` had where `from` maps each point back.
double ShareUnlike(const PLImage& before, const PLImage& after, const std::function<void(double&, double&)>& from) {
  const int cx = after.width / 2, cy = after.height / 2, half = std::min(120, std::min(cx, cy));
  int unlike = 0, all = 0;
  for (int dy = -half; dy < half; ++dy)
    for (int dx = -half; dx < half; ++dx) {
      double sx = dx, sy = dy;
      from(sx, sy);
      const int bx = cx + static_cast<int>(std::lround(sx)), by = cy + static_cast<int>(std::lround(sy));
      if (bx < 0 || by < 0 || bx >= before.width || by >= before.height) continue;
      const uint8_t* a = &after.rgba[4 * (static_cast<size_t>(cy + dy) * after.width + (cx + dx))];
      // Resampled fine lines land a pixel either way: any neighbour alike will do.
      bool alike = false;
      for (int ny = std::max(by - 1, 0); ny <= std::min(by + 1, before.height - 1); ++ny)
        for (int nx = std::max(bx - 1, 0); nx <= std::min(bx + 1, before.width - 1); ++nx) {
          const uint8_t* b = &before.rgba[4 * (static_cast<size_t>(ny) * before.width + nx)];
          alike = alike || std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) <= 60;
        }
      ++all;
      if (!alike) ++unlike;
    }
  return all ? double(unlike) / all : 1;
}

TEST_F(TwoFingers, ATwistTurnsThePlaceWithTheFingers) {
  const PLImage before = picture();
  // A quarter turn clockwise on screen (y down) about the middle, where the
  // start pose has the place's turning point.
  const auto top = under(160, 180);
  EXPECT_TRUE(host->view->twist(90, {160, 240}));
  const auto right = under(220, 240);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(right[i], top[i], 1e-5) << "axis " << i;
  const PLImage after = picture();
  // What was at (dx, dy) from the middle is now at (-dy, dx).
  const double clockwise = ShareUnlike(before, after, [](double& x, double& y) {
    const double t = x;
    x = y, y = -t;
  });
  const double anticlockwise = ShareUnlike(before, after, [](double& x, double& y) {
    const double t = x;
    x = -y, y = t;
  });
  EXPECT_LT(clockwise, 0.05) << "anticlockwise " << anticlockwise;
  EXPECT_GT(anticlockwise, 4 * clockwise + 0.1) << "the picture must tell the two ways apart";
  // And back: the heading is where it was.
  EXPECT_TRUE(host->view->twist(-90, {160, 240}));
  EXPECT_EQ(*EAGLViewUnitStateForTesting().phi, 0.0f);
}

TEST_F(TwoFingers, ThePlaceUnderSpreadingFingersGrowsWithTheirSpread) {
  const struct {
    float scale;
    CGPoint at;
  } cases[] = {{2, {160, 240}}, {0.5f, {160, 240}}, {1.5f, {100, 300}}, {0.8f, {250, 120}}};
  for (const auto& c : cases) {
    ResetPose();
    // A point 40 points right of and 30 below the fingers' middle ends
    // `scale` times as far from it; the point between them stays.
    const auto middle = under(c.at.x, c.at.y), off = under(c.at.x + 40, c.at.y + 30);
    EXPECT_TRUE(host->view->pinch(c.scale, c.at));
    const auto middleAfter = under(c.at.x, c.at.y);
    const auto offAfter = under(c.at.x + 40 * c.scale, c.at.y + 30 * c.scale);
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(middleAfter[i], middle[i], 1e-4) << c.scale << " axis " << i;
      EXPECT_NEAR(offAfter[i], off[i], 1e-4) << c.scale << " axis " << i;
    }
  }
  // The picture says so too: twice the spread, twice the place.
  ResetPose();
  const PLImage before = picture();
  host->view->pinch(2, {160, 240});
  const PLImage after = picture();
  const double grown = ShareUnlike(before, after, [](double& x, double& y) { x /= 2, y /= 2; });
  const double shrunk = ShareUnlike(before, after, [](double& x, double& y) { x *= 2, y *= 2; });
  EXPECT_LT(grown, 0.1) << "shrunk " << shrunk;
  EXPECT_GT(shrunk, 2 * grown + 0.1);
}

TEST_F(TwoFingers, NothingThatIsNotAGestureMoves) {
  const EAGLViewUnitState s = EAGLViewUnitStateForTesting();
  for (float scale : {0.0f, -2.0f, NAN, INFINITY}) EXPECT_FALSE(host->view->pinch(scale, {160, 240})) << scale;
  for (float degrees : {NAN, INFINITY, -INFINITY}) EXPECT_FALSE(host->view->twist(degrees, {160, 240})) << degrees;
  EXPECT_TRUE(host->view->pinch(1, {10, 10}));
  EXPECT_TRUE(host->view->twist(0, {10, 10}));
  EXPECT_EQ(*s.phi, 0.0f);
  EXPECT_EQ(*s.xpos, 0.0f);
  EXPECT_EQ(*s.ypos, 0.0f);
  EXPECT_EQ(*s.zpos, -0.8f);
}

}  // namespace
