// The tool's building blocks: rasteriser coverage, noise, number printing,
// the model text's turned normals and the PNG round trip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "Mesh.h"
#include "Noise.h"
#include "Png.h"
#include "Raster.h"
#include "modelfile/Write.h"

namespace place {
namespace {

// Adds up coverage over the whole mask, which gives the painted area in pixels, partly covered
// ones counting as fractions.
double total(const Mask& m) {
  double s = 0;
  for (int y = 0; y < m.height(); ++y)
    for (int x = 0; x < m.width(); ++x) s += m.at(x, y);
  return s;
}

TEST(Raster, PolygonCoverageSumsToItsArea) {
  Mask m(64, 64);
  fillPoly(m, {{10.3, 12.6}, {30.8, 12.6}, {30.8, 40.1}, {10.3, 40.1}});
  // Five samples a row across: each horizontal edge may be 0.1 pixel off.
  EXPECT_NEAR(total(m), 20.5 * 27.5, 2 * 20.5 * 0.1 + 0.01);
  EXPECT_FLOAT_EQ(m.at(20, 20), 1.0f);
  EXPECT_FLOAT_EQ(m.at(5, 20), 0.0f);
  EXPECT_NEAR(m.at(30, 20), 0.8, 0.01);  // right edge at 30.8
}

TEST(Raster, TurnDoesNotMatterAndCircleHasItsArea) {
  Mask a(64, 64), b(64, 64);
  // The same triangle is given in both directions, so the fill must not depend on which way round
  // the corners run.
  fillPoly(a, {{4, 4}, {40, 9}, {20, 50}});
  fillPoly(b, {{20, 50}, {40, 9}, {4, 4}});
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_FLOAT_EQ(a.at(x, y), b.at(x, y));
  Mask c(64, 64);
  fillCircle(c, {32, 32}, 20);
  // A radius of 20 gives an area of about 1257 pixels; the tolerance of 8 is some 0.6 percent of
  // it.
  EXPECT_NEAR(total(c), M_PI * 400, 400 * 0.02);
}

TEST(Raster, StrokeIsSolidAcrossItsJoins) {
  Mask m(64, 64);
  // The middle point lies on a straight run, so two segments meet there. Coverage must neither dip
  // at the seam nor add up past 1.
  strokeLine(m, {{5.2, 20.5}, {30.7, 20.5}, {58.1, 20.5}}, 6);
  for (int x = 8; x < 56; ++x) ASSERT_FLOAT_EQ(m.at(x, 20), 1.0f) << x;
  // The body is 58.1 - 5.2 = 52.9 long and 6 wide; two round half caps of radius 3 add one full
  // circle, about 346 pixels in all.
  EXPECT_NEAR(total(m), 52.9 * 6 + M_PI * 9, 3);
}

TEST(Raster, MaskTracksWhatItTouchedAndClears) {
  Mask m(32, 32);
  fillPoly(m, {{3, 4}, {9, 4}, {9, 8}, {3, 8}});
  // The shape covers columns 3 to 8 and rows 4 to 7, so x1 and y1 lie one past the last covered
  // pixel.
  EXPECT_EQ(m.x0, 3);
  EXPECT_EQ(m.y0, 4);
  EXPECT_EQ(m.x1, 9);
  EXPECT_EQ(m.y1, 8);
  m.clear();
  EXPECT_EQ(total(m), 0.0);
}

TEST(Raster, PaintBlendsByCoverage) {
  Image img(4, 1, Rgb{0, 0, 0});
  Mask m(4, 1);
  m.raise(1, 0, 0.5f);
  m.raise(2, 0, 1.0f);
  // White over black makes each result equal to the coverage itself: 0, 0.5 and 1.
  paint(img, m, Rgb{1, 1, 1});
  EXPECT_FLOAT_EQ(img.at(0, 0).r, 0.0f);
  EXPECT_FLOAT_EQ(img.at(1, 0).g, 0.5f);
  EXPECT_FLOAT_EQ(img.at(2, 0).b, 1.0f);
}

TEST(Noise, SameSeedSameNumbersAndInRange) {
  Rng a(7), b(7), c(8);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    const double x = a.uni();
    ASSERT_EQ(x, b.uni());
    ASSERT_GE(x, 0.0);
    ASSERT_LT(x, 1.0);
    differs = differs || x != c.uni();
    const int k = a.below(5);
    // This draw is thrown away: b must use up as many numbers as a, or the next round's equality
    // would compare different places in the sequence.
    b.below(5);
    ASSERT_GE(k, 0);
    ASSERT_LT(k, 5);
  }
  EXPECT_TRUE(differs);
  for (int i = 0; i < 200; ++i) {
    // The second coordinate runs from -20 to 1.89, so negative lattice cells and the crossing of
    // zero are tried too.
    const double v = valueNoise(i * 0.37, i * 0.11 - 20, 3);
    ASSERT_GE(v, 0.0);
    ASSERT_LE(v, 1.0);
  }
  EXPECT_EQ(valueNoise(3, 4, 9), hash01(3, 4, 9));  // lattice points are the hashes
}

// The made place's files spell decimals with five places, short, and never
// as a negative zero.
TEST(ModelText, NumbersAreShortAndNeverNegativeZero) {
  // At five places -0.000001 rounds to zero and must lose its sign, as must -0.0, while 0.123456
  // rounds up to 0.12346.
  const std::vector<double> positions{0.5, 1, -0.25}, normals{-0.000001, 0.123456, -0.0}, texcoords{0, 1};
  const std::vector<uint8_t> colours{1, 2, 3, 4};
  const modelfile::Model<double> m{positions, normals, colours, texcoords, {}};
  EXPECT_EQ(modelfile::ModelText(m, 5), "1 0\n0.5 1 -0.25\n0 0 0.12346\n1 2 3 4\n0 1\n");
}

// The loader turns positions (x, y, z) into (x, -z, y) and keeps normals as
// read, so the writer must turn the normals itself.
TEST(ModelText, WritesSectionsWholeWithNormalsTurned) {
  Mesh m;
  const Colour c{10, 20, 30, 255};
  // On a map 1024 wide, (512, 256) at height 102.4 becomes x = 512/1024 - 0.5 = 0, y = 0.1, z =
  // 256/1024 - 0.5 = -0.25, with texture coordinates 0.5 and 0.25. Its upward normal (0, 1, 0) is
  // written as 0 0 1.
  const uint32_t a = m.vertex({512, 256}, 102.4, {0, 1, 0}, c);
  const uint32_t b = m.vertex({1024, 256}, 0, {0, 0, 1}, c);
  const uint32_t d = m.vertex({512, 512}, 0, {1, 0, 0}, c);
  m.triangle(a, b, d);
  char path[] = "/tmp/pelmira-model-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp has already created the file; only its name is needed, as the writer takes a path.
  close(fd);
  std::string error;
  ASSERT_TRUE(writeModel(m, path, error)) << error;
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(path);
  EXPECT_EQ(text,
            "3 1\n"
            "0 0.1 -0.25\n0.5 0 -0.25\n0 0 0\n"
            "0 0 1\n0 -1 0\n1 0 0\n"
            "10 20 30 255\n10 20 30 255\n10 20 30 255\n"
            "0.5 0.25\n1 0.25\n0.5 0.5\n"
            "0 1 2\n");
}

TEST(Png, WritesRgbAndReadsTheSamePixelsBack) {
  Image img(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) img.at(x, y) = Rgb{x / 4.0f, y / 2.0f, 0.3f};
  const Pixels px = toPixels(img);
  EXPECT_EQ(px.rgb[3 * 4], 255);          // x = 4: full red
  // Pixels lie row by row, three bytes each, so 3 * 5 * 2 + 1 = 31 is the green byte of the first
  // pixel in row 2.
  EXPECT_EQ(px.rgb[3 * 5 * 2 + 1], 255);  // y = 2: full green
  char path[] = "/tmp/pelmira-png-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string error;
  ASSERT_TRUE(writePng(path, px, error)) << error;
  Pixels back;
  ASSERT_TRUE(readPng(path, back, error)) << error;
  unlink(path);
  EXPECT_EQ(back.w, 5);
  EXPECT_EQ(back.h, 3);
  EXPECT_EQ(back.rgb, px.rgb);
}

TEST(Png, EvenStepKeepsOnlyEvenValues) {
  Image img(256, 1);
  for (int x = 0; x < 256; ++x) img.at(x, 0) = Rgb{x / 255.0f, 1, 0};
  const Pixels px = toPixels(img, 2);
  // A step of 2 may move a value by one at most; full green, 255, is odd and comes out as 254.
  for (int x = 0; x < 256; ++x) {
    ASSERT_EQ(px.rgb[3 * x] % 2, 0);
    ASSERT_LE(std::abs(px.rgb[3 * x] - x), 1);
  }
  EXPECT_EQ(px.rgb[1], 254);
}

}  // namespace
}  // namespace place
