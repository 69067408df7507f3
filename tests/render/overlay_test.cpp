// The panels drawn over the window's picture: opaque over the controls, and
// within the picture at any size without their columns running into each other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderFixture.h"
#include "render/Overlay.h"

namespace {

// The help as the 3-D view gives it: a heading, then names and what they do.
const std::string kHelp =
    "Plan, walk\nDrag\tmove along the map\nDouble click\tswitch to fly\nWheel\tcloser or back, to the pointer\n"
    "Arrow keys\tas a short drag\n+  -\tcloser, back\nPage Up/Down\ttilt up, down\nHome, R\tback to the start\n"
    "M\tstreet map\nV\t3-D model\nO\tdrags turn round\nU\twalk or fly";

PLImage filled(int width, int height, uint8_t grey) {
  PLImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4, grey)};
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  return image;
}

PLImage drawn(int width, int height, uint8_t grey, const PLOverlay& overlay) {
  PLImage image = filled(width, height, grey);
  PLDrawOverlay(image, overlay);
  return image;
}

// Rows of the picture that some panel covers: drawn over white and over
// black, a covered pixel comes out the same.
std::vector<bool> coveredRows(int width, int height, const PLOverlay& overlay, int& covered) {
  const PLImage white = drawn(width, height, 255, overlay), black = drawn(width, height, 0, overlay);
  std::vector<bool> rows(size_t(height), false);
  covered = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t i = (size_t(y) * width + x) * 4;
      if (white.rgba[i] == black.rgba[i] && white.rgba[i + 1] == black.rgba[i + 1]) {
        rows[size_t(y)] = true;
        ++covered;
      }
    }
  return rows;
}

TEST(Overlay, PanelsAreOpaqueAndEndInsideThePictureAtAnySize) {
  PLOverlay both;
  both.help = kHelp;
  both.notices = {"map2.png: missing", "map1.txt: triangle 0 uses vertex 255, which the file does not have"};
  PLOverlay help;
  help.help = kHelp;
  struct Case {
    int width, height;
    const PLOverlay* overlay;
  };
  const Case cases[] = {{320, 480, &both}, {160, 200, &both}, {200, 160, &both},
                        {480, 320, &both}, {295, 95, &help},  {160, 200, &help}};
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
    int covered = 0;
    const std::vector<bool> rows = coveredRows(c.width, c.height, *c.overlay, covered);
    EXPECT_GT(covered, c.width * c.height / 5) << what << ": the panels let the picture show through";
    EXPECT_FALSE(rows.back()) << what << ": a panel runs off the bottom of the picture";
    if (!c.overlay->notices.empty()) {
      const PLPixelRect box = PLNoticeRect(c.width, c.height, *c.overlay);
      EXPECT_LT(box.y1, c.height) << what << ": the notices run off the picture";
      EXPECT_TRUE(rows[size_t(box.y0)] && rows[size_t(box.y1 - 1)]) << what << ": the click area is the notice box";
    }
  }
}

TEST(Overlay, HelpNamesAndTheirTextsNeverShareAPixel) {
  // The text beside (or under) a name must not reach into the name's ink.
  for (int width : {320, 200, 160, 120}) {
    for (const char* name : {"Page Up/Down", "Double click", "Home, R"}) {
      PLOverlay alone, full;
      alone.help = std::string(name) + "\t";
      full.help = std::string(name) + "\tcloser or back, to the pointer";
      const PLImage a = drawn(width, 240, 0, alone), b = drawn(width, 240, 0, full);
      int inked = 0, overdrawn = 0;
      for (size_t i = 0; i < a.rgba.size(); i += 4) {
        if (a.rgba[i] < 40) continue;  // the name's ink, bright on the black panel
        ++inked;
        overdrawn += a.rgba[i] != b.rgba[i];
      }
      EXPECT_GT(inked, 20) << name << " at " << width;
      EXPECT_EQ(overdrawn, 0) << name << " at " << width << ": its text runs into it";
    }
  }
}

}  // namespace
