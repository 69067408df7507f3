// The scale bar, the north arrow and the pointer's line: the bar's round
// length and its drawn length, where the arrow's red half points, and room
// found beside the label and the buttons.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "RenderFixture.h"
#include "render/Overlay.h"
#include "render/PlaceMarks.h"

namespace {

PLImage grey(int width, int height) {
  PLImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4, 128)};
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  return image;
}

// The shipped window's status bar, label and row of buttons.
std::vector<PLPixelRect> shippedTaken() {
  return {{0, 0, 320, 20},     {10, 26, 90, 48},     {8, 433, 78, 470},
          {86, 433, 156, 470}, {164, 433, 234, 470}, {242, 433, 312, 470}};
}

bool overlaps(const PLPixelRect& a, const PLPixelRect& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

bool isEmpty(const PLPixelRect& r) { return r.x1 <= r.x0 || r.y1 <= r.y0; }

}  // namespace

TEST(PlaceMarks, ScaleBarTakesTheLongestRoundLengthThatFits) {
  struct Case {
    double metresPerPoint;
    int longest;
    double metres;  // 0: no bar
    int pixels;
    const char* label;
  };
  const Case cases[] = {
      {1.0, 100, 100, 100, "100 m"},
      {2.8867513, 100, 200, 69, "200 m"},  // from 0.8 units up over a 1 km unit, 320 points across
      {0.3, 100, 20, 67, "20 m"},
      {2.5, 100, 200, 80, "200 m"},
      {5, 100, 500, 100, "500 m"},
      {0.999, 100, 50, 50, "50 m"},     // just short of 100 m
      {1.001, 100, 100, 100, "100 m"},  // just past it, rounded to the bar's 100 points
      {10, 100, 1000, 100, "1 km"},
      {12, 100, 1000, 83, "1 km"},
      {30, 100, 2000, 67, "2 km"},
      {60, 100, 5000, 83, "5 km"},
      {1500, 100, 100000, 67, "100 km"},
      {3.0, 10, 20, 7, "20 m"},  // a narrow window's short bar
      {0.01, 100, 1, 100, "1 m"},
      {0.0099, 100, 0, 0, ""},  // not even a metre fits
      {0, 100, 0, 0, ""},
      {-2, 100, 0, 0, ""},
      {NAN, 100, 0, 0, ""},
      {INFINITY, 100, 0, 0, ""},
      {1.0, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    const PLScaleBar bar = PLChooseScaleBar(c.metresPerPoint, c.longest);
    SCOPED_TRACE(testing::Message() << c.metresPerPoint << " m a point, at most " << c.longest << " points");
    EXPECT_DOUBLE_EQ(bar.metres, c.metres);
    EXPECT_EQ(bar.pixels, c.pixels);
    EXPECT_EQ(bar.label, c.label);
  }
}

TEST(PlaceMarks, DrawnBarIsAsLongAsItsLengthAtTheScale) {
  for (double metresPerPoint : {1.0, 2.8867513, 12.0, 0.3}) {
    PLPlaceMarks marks;
    marks.scaleShown = true;
    marks.metresPerPoint = metresPerPoint;
    marks.taken = shippedTaken();
    const PLPlaceMarksLayout l = PLLayPlaceMarks(320, 480, marks);
    ASSERT_GT(l.bar.pixels, 0);
    PLImage image = grey(320, 480);
    PLDrawPlaceMarks(image, marks);
    // Along the middle of the bar: white from its left end for its length, then not.
    const int y = l.barY + 1;
    int x = l.barX;
    while (x < image.width && pixelOf(image, x, y).r > 240 && pixelOf(image, x, y).b > 240) ++x;
    SCOPED_TRACE(testing::Message() << metresPerPoint << " m a point");
    EXPECT_EQ(x - l.barX, l.bar.pixels);
    EXPECT_NEAR(l.bar.pixels * metresPerPoint, l.bar.metres, metresPerPoint / 2);
  }
}

TEST(PlaceMarks, ArrowsRedHalfPointsNorth) {
  for (double north : {0.0, 30.0, 90.0, -45.0, 180.0, -120.0, 7.5}) {
    PLPlaceMarks marks;
    marks.scaleShown = true;
    marks.northDegrees = north;
    const PLPlaceMarksLayout l = PLLayPlaceMarks(320, 480, marks);
    PLImage image = grey(320, 480);
    PLDrawPlaceMarks(image, marks);
    // The red needle's centre of mass, each pixel weighed by how red it is.
    double sx = 0, sy = 0, sw = 0;
    for (int y = l.panel.y0; y < l.panel.y1; ++y)
      for (int x = l.panel.x0; x < l.panel.x1; ++x) {
        const Rgba p = pixelOf(image, x, y);
        const double w = std::max(0, p.r - p.g);
        sx += w * (x + 0.5 - (l.arrowX + 0.5));
        sy += w * (y + 0.5 - (l.arrowY + 0.5));
        sw += w;
      }
    ASSERT_GT(sw, 0) << "no red drawn";
    const double drawn = std::atan2(sx / sw, -sy / sw) * 180 / M_PI;
    EXPECT_NEAR(std::remainder(drawn - north, 360.0), 0.0, 2.0) << "north at " << north << " drawn at " << drawn;
  }
}

TEST(PlaceMarks, FindRoomBesideTheLabelAndTheButtons) {
  PLPlaceMarks marks;
  marks.pointerLine = "49.612340\u00b0 N, 8.987650\u00b0 E \u00b7 498844 E, 5495270 N \u00b7 312 m";
  marks.scaleShown = true;
  marks.metresPerPoint = 3;
  struct Case {
    const char* what;
    int width, height;
    std::vector<PLPixelRect> taken;
    bool line, panel;
  };
  const Case cases[] = {
      {"the shipped window", 320, 480, shippedTaken(), true, true},
      {"a large window", 1024, 768, {{0, 0, 1024, 20}, {10, 26, 90, 48}, {8, 721, 1016, 758}}, true, true},
      {"something in the top right corner", 320, 480, {{200, 0, 320, 120}, {0, 433, 320, 470}}, true, true},
      {"every corner taken", 320, 480, {{0, 0, 320, 200}, {0, 280, 320, 480}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    marks.taken = c.taken;
    const PLPlaceMarksLayout l = PLLayPlaceMarks(c.width, c.height, marks);
    EXPECT_EQ(!isEmpty(l.line), c.line);
    EXPECT_EQ(!isEmpty(l.panel), c.panel);
    for (const PLPixelRect& t : c.taken) {
      EXPECT_FALSE(!isEmpty(l.line) && overlaps(l.line, t));
      EXPECT_FALSE(!isEmpty(l.panel) && overlaps(l.panel, t));
    }
    EXPECT_FALSE(!isEmpty(l.line) && !isEmpty(l.panel) && overlaps(l.line, l.panel));
    for (const PLPixelRect& r : {l.line, l.panel}) {
      if (!isEmpty(r)) {
        EXPECT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= c.width && r.y1 <= c.height);
      }
    }
    // The line sits at the bottom, just above the buttons.
    int buttons = c.height;
    for (const PLPixelRect& t : c.taken)
      if (t.y0 >= c.height / 2) buttons = std::min(buttons, t.y0);
    if (!isEmpty(l.line)) {
      EXPECT_GE(l.line.y1, buttons - 8);
    }
  }
}

TEST(PlaceMarks, NothingToShowLeavesThePictureAsItWas) {
  PLImage image = grey(320, 480);
  const PLImage before = image;
  PLOverlay overlay;  // no notices, no help, no hint, no marks
  overlay.marks.taken = shippedTaken();
  PLDrawOverlay(image, overlay);
  EXPECT_TRUE(image.rgba == before.rgba);
  PLDrawPlaceMarks(image, overlay.marks);
  EXPECT_TRUE(image.rgba == before.rgba);
}
