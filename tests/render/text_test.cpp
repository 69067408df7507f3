// The FreeType text renderer: measuring, clipping, bad UTF-8 and a missing font.
#include <gtest/gtest.h>

#include "render/Text.h"

namespace {

// All bytes are zero, alpha included, so any non-zero red later must have come from drawing.
PLImage blank(int width, int height) {
  return {width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0)};
}

// Looks at the red channel only, so the text colour needs some red in it. The x1 and y1 bounds are
// exclusive and must lie within the image.
int inkedPixels(const PLImage& image, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += image.rgba[(static_cast<size_t>(y) * image.width + x) * 4] != 0;
  return n;
}

constexpr PLColor kWhite{255, 255, 255, 255};
// Far larger than the pictures here, so with this clip the picture's own edges are what limit the
// drawing.
constexpr PLPixelRect kEverywhere{0, 0, 1 << 20, 1 << 20};

}  // namespace

TEST(TextTest, WidthGrowsWithTextAndSizeAndBoldIsWider) {
  PLTextRenderer& text = PLSharedTextRenderer();
  ASSERT_TRUE(text.available(PLFontWeight::Regular)) << "DejaVu Sans is not installed";
  const PLTextMetrics one = text.measure("Walk", 16, PLFontWeight::Regular);
  EXPECT_GT(one.width, 20);
  EXPECT_LT(one.width, 60);
  EXPECT_GT(text.measure("Walk/Fly", 16, PLFontWeight::Regular).width, one.width);
  // Doubling the size should about double the width. Asking for only one and a half times leaves
  // room for glyph widths that do not scale exactly.
  EXPECT_GT(text.measure("Walk", 32, PLFontWeight::Regular).width, one.width * 3 / 2);
  EXPECT_GT(text.measure("Walk", 16, PLFontWeight::Bold).width, one.width);
  EXPECT_GT(one.ascent, 10);
  EXPECT_GT(one.descent, 1);
  EXPECT_EQ(text.measure("", 16, PLFontWeight::Regular).width, 0);
  // A size of zero and an absurdly large one both measure as nothing instead of failing.
  EXPECT_EQ(text.measure("Walk", 0, PLFontWeight::Regular).width, 0);
  EXPECT_EQ(text.measure("Walk", 100000, PLFontWeight::Regular).width, 0);
}

TEST(TextTest, DrawnGlyphsStayInsideTheClipAndThePicture) {
  PLTextRenderer& text = PLSharedTextRenderer();
  struct Case {
    const char* name;
    int x, baseline;
    PLPixelRect clip;
  } cases[] = {
      {"clip to a box", 5, 30, {10, 15, 40, 28}},
      {"hangs off the left and top", -6, 6, kEverywhere},
      {"hangs off the right and bottom", 80, 62, kEverywhere},
  };
  for (const Case& c : cases) {
    PLImage image = blank(100, 64);
    text.draw(image, "Move Fly", c.x, c.baseline, 16, PLFontWeight::Regular, kWhite, c.clip);
    // The clip cut down to the 100x64 picture: {10, 15, 40, 28} stays as it is, while kEverywhere
    // becomes the whole picture. Ink inside it must equal all the ink, so none lies outside.
    const PLPixelRect inside{std::max(c.clip.x0, 0), std::max(c.clip.y0, 0), std::min(c.clip.x1, 100),
                             std::min(c.clip.y1, 64)};
    const int total = inkedPixels(image, 0, 0, 100, 64);
    EXPECT_GT(total, 0) << c.name;
    EXPECT_EQ(inkedPixels(image, inside.x0, inside.y0, inside.x1, inside.y1), total) << c.name;
  }
}

TEST(TextTest, BadUtf8DrawsReplacementGlyphsAndNeverReadsPastTheEnd) {
  PLTextRenderer& text = PLSharedTextRenderer();
  // In order: a byte that is never valid, a two-byte and a three-byte sequence cut short, an
  // encoded surrogate, an overlong form, and a zero byte inside the text. The last needs its
  // explicit length of 3, or the string would end at the zero.
  const std::string cases[] = {"\xff", "\xc3", "\xe2\x82", "\xed\xa0\x80", "\xc0\xaf", std::string("a\0b", 3)};
  for (const std::string& s : cases) {
    PLImage image = blank(64, 32);
    text.draw(image, s, 2, 24, 16, PLFontWeight::Regular, kWhite, kEverywhere);
    EXPECT_GT(inkedPixels(image, 0, 0, 64, 32), 0) << "bytes " << s.size();
  }
  EXPECT_EQ(text.measure("\xc3\xa9", 16, PLFontWeight::Regular).width,
            text.measure("\xc3\xa9", 16, PLFontWeight::Regular).width);
  // The right side is two lead bytes with nothing to continue them, so it takes two replacement
  // glyphs and must be wider than one accented letter.
  EXPECT_LT(text.measure("\xc3\xa9", 16, PLFontWeight::Regular).width,
            text.measure("\xc3\xc3", 16, PLFontWeight::Regular).width)
      << "a valid two-byte character is one glyph";
}

TEST(TextTest, MissingFontDrawsNothingAndSaysSoOnce) {
  PLTextRenderer text("/nonexistent/font.ttf", "/nonexistent/bold.ttf");
  // Capture starts after construction, so the message looked for must come from the first use of
  // the font, not from the constructor.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(text.available(PLFontWeight::Regular));
  PLImage image = blank(64, 32);
  text.draw(image, "Map", 2, 24, 16, PLFontWeight::Regular, kWhite, kEverywhere);
  text.draw(image, "Map", 2, 24, 16, PLFontWeight::Regular, kWhite, kEverywhere);
  EXPECT_EQ(text.measure("Map", 16, PLFontWeight::Regular).width, 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(inkedPixels(image, 0, 0, 64, 32), 0);
  EXPECT_NE(log.find("/nonexistent/font.ttf"), std::string::npos) << log;
  // Two draws, a measure and the availability check all met the missing font, yet a single line is
  // logged between them. The bold path is never asked for, so it adds none.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST(TextTest, NotAFontFileIsReported) {
  // This file can be opened and read, so the failure has to come from its contents, unlike the
  // missing path above.
  PLTextRenderer text("/proc/self/status", "/proc/self/status");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(text.available(PLFontWeight::Bold));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("not a font"), std::string::npos) << log;
}

TEST(TextTest, ColourAndAlphaBlendOverThePicture) {
  PLTextRenderer& text = PLSharedTextRenderer();
  PLImage image = blank(40, 32);
  // Only alpha is raised, giving opaque black for the text to blend over.
  for (size_t i = 0; i < image.rgba.size(); i += 4) image.rgba[i + 3] = 255;
  text.draw(image, "H", 4, 24, 24, PLFontWeight::Bold, {200, 100, 50, 255}, kEverywhere);
  int solid = 0;
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    // Blending over an opaque picture must leave it opaque, at partly covered edges too.
    EXPECT_EQ(image.rgba[i + 3], 255);
    // An exact match with the text colour happens only where a glyph covers the pixel fully; edge
    // pixels mix with black and are not counted.
    solid += image.rgba[i] == 200 && image.rgba[i + 1] == 100 && image.rgba[i + 2] == 50;
  }
  EXPECT_GT(solid, 30) << "the stems of a bold H are fully covered";

  PLImage faint = blank(40, 32);
  // With a colour alpha of 0 even fully covered pixels must stay untouched, so coverage has to be
  // scaled by the alpha.
  text.draw(faint, "H", 4, 24, 24, PLFontWeight::Bold, {200, 100, 50, 0}, kEverywhere);
  EXPECT_EQ(inkedPixels(faint, 0, 0, 40, 32), 0);
}
