// The committed resources: well formed, within the viewer's limits, and the
// same as the tool makes them now.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Png.h"
#include "data.h"
#include "model_file.h"

namespace {
const std::string kResources = PLACE_RESOURCES;

// A failed read is recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value. The test then goes on with whatever was read.
ModelFile load(const std::string& name) {
  ModelFile m;
  std::string error;
  EXPECT_TRUE(readModelFile(kResources + "/" + name, m, error)) << name << ": " << error;
  return m;
}

// Reads in binary so that comparisons see the exact bytes. A file that cannot be opened gives an
// empty string, which callers must tell apart from a match.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

long fileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

double length(const std::array<double, 3>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Each TEST_P below runs once for every file name in the instantiation, and reads the model afresh
// each time.
class ModelFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(ModelFiles, ReadWholeWithCountsTheIndicesCanAddress) {
  const ModelFile m = load(GetParam());
  EXPECT_GT(m.vertices, 0);
  EXPECT_GT(m.triangles, 0);
  // With fewer than 65536 vertices the highest index is at most 65534, which fits in 16 bits.
  EXPECT_LT(m.vertices, 65536);
}

// The reader accepts any whole number as an index, so the range from 0 to vertices - 1 is checked
// here.
TEST_P(ModelFiles, EveryIndexNamesAVertex) {
  const ModelFile m = load(GetParam());
  for (const auto& t : m.tri)
    for (long i : t) {
      ASSERT_GE(i, 0);
      ASSERT_LT(i, m.vertices);
    }
}

TEST_P(ModelFiles, TrianglesHaveArea) {
  const ModelFile m = load(GetParam());
  for (const auto& t : m.tri) {
    const auto &a = m.pos[t[0]], &b = m.pos[t[1]], &c = m.pos[t[2]];
    const std::array<double, 3> u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    // The cross product of two edges is as long as twice the triangle's area, so it is near zero
    // when corners coincide or lie in one line.
    const std::array<double, 3> n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    ASSERT_GT(length(n), 1e-9) << "triangle " << t[0] << " " << t[1] << " " << t[2];
  }
}

TEST_P(ModelFiles, NormalsHaveUnitLength) {
  const ModelFile m = load(GetParam());
  for (size_t i = 0; i < m.nrm.size(); ++i) ASSERT_NEAR(length(m.nrm[i]), 1.0, 2e-4) << "vertex " << i;
}

TEST_P(ModelFiles, ColoursAreBytes) {
  const ModelFile m = load(GetParam());
  for (const auto& c : m.col)
    for (long v : c) {
      ASSERT_GE(v, 0);
      ASSERT_LE(v, 255);
    }
}

// The map lies over the model from above: s follows x and t follows the
// file's z, with t = 0 (the image's top row) at the north edge, z = -0.5.
TEST_P(ModelFiles, TextureCoordinatesFollowTheGroundPosition) {
  const ModelFile m = load(GetParam());
  for (size_t i = 0; i < m.pos.size(); ++i) {
    const auto& p = m.pos[i];
    const auto& t = m.tex[i];
    ASSERT_GE(p[0], -0.5);
    ASSERT_LE(p[0], 0.5);
    ASSERT_GE(p[2], -0.5);
    ASSERT_LE(p[2], 0.5);
    ASSERT_GE(t[0], 0.0);
    ASSERT_LE(t[0], 1.0);
    ASSERT_GE(t[1], 0.0);
    ASSERT_LE(t[1], 1.0);
    // Walls take the map just inside their roof's edge: 2 pixels at most.
    ASSERT_NEAR(t[0], p[0] + 0.5, 2.5 / 1024) << "vertex " << i;
    // One pixel of a 1024-pixel map is 1/1024 in texture units, so this allows the two pixels and
    // half a pixel of slack. A vertex at z = -0.25 should have t near 0.25.
    ASSERT_NEAR(t[1], p[2] + 0.5, 2.5 / 1024) << "vertex " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Resources, ModelFiles, ::testing::Values("map1.txt", "map2c.txt"));

TEST(PlanModel, IsAFlatWhiteGridFacingUpOverTheWholeMap) {
  const ModelFile m = load("map1.txt");
  // 33 vertices a side bound 32 squares a side, each cut into two triangles: 1089 vertices and
  // 2048 triangles.
  ASSERT_EQ(m.vertices, 33 * 33);
  EXPECT_EQ(m.triangles, 2 * 32 * 32);
  // Both start beyond the opposite end of the range from -0.5 to 0.5, so the first vertex replaces
  // them.
  double lo = 1, hi = -1;
  for (size_t i = 0; i < m.pos.size(); ++i) {
    EXPECT_EQ(m.pos[i][1], 0.0);
    // Up after loading is +z; normals are stored as read.
    EXPECT_EQ(m.nrm[i], (std::array<double, 3>{0, 0, 1}));
    EXPECT_EQ(m.col[i], (std::array<long, 4>{255, 255, 255, 255}));
    lo = std::min({lo, m.pos[i][0], m.pos[i][2]});
    hi = std::max({hi, m.pos[i][0], m.pos[i][2]});
  }
  // Exact comparison works because 0.5 has an exact binary form.
  EXPECT_EQ(lo, -0.5);
  EXPECT_EQ(hi, 0.5);
}

TEST(ReliefModel, StaysSmallEnoughToDrawQuicklyAndHasAHill) {
  const ModelFile m = load("map2c.txt");
  EXPECT_GE(m.vertices, 10000);
  EXPECT_LE(m.vertices, 25000);
  double lo = 1, hi = -1;
  // Element 1 is the height, as y points up in the file. The map is one unit wide, so the highest
  // point must lie between 8 and 20 percent of that width.
  for (const auto& p : m.pos) lo = std::min(lo, p[1]), hi = std::max(hi, p[1]);
  EXPECT_GE(lo, -0.001);
  EXPECT_GE(hi, 0.08);
  EXPECT_LE(hi, 0.2);
}

// Walls (normals level with the ground) are darker, so the light from above
// leaves them visibly shaded; white surfaces face up (ground and roofs).
TEST(ReliefModel, WallsAreShadedAndWhiteSurfacesFaceUp) {
  const ModelFile m = load("map2c.txt");
  long walls = 0;
  for (size_t i = 0; i < m.pos.size(); ++i) {
    const double up = m.nrm[i][2];  // as loaded: z is up
    const auto& c = m.col[i];
    if (std::abs(up) < 1e-9) {
      ++walls;
      // The bounds are 71.4 and 112.2, so a wall's red must be from 72 to 112.
      ASSERT_GE(c[0], 0.28 * 255) << "vertex " << i;
      ASSERT_LE(c[0], 0.44 * 255) << "vertex " << i;
      ASSERT_EQ(c[3], 255);
    }
    // This holds one way only: a white vertex must face up, within 60 degrees of vertical, but one
    // that faces up may have another colour.
    if (c == std::array<long, 4>{255, 255, 255, 255}) {
      ASSERT_GT(up, 0.5) << "vertex " << i;
    }
  }
  EXPECT_GT(walls, 4000);
}

// The project's loader reads both files as the viewer will.
TEST(ModelLoader, ReadsBothFilesAsWritten) {
  for (const char* name : {"map1.txt", "map2c.txt"}) {
    const ModelFile m = load(name);
    // The loader fills global arrays and counts, which the checks below read until FreeModelData
    // releases them, before the next file is loaded.
    ASSERT_EQ(SetupModelData((kResources + "/" + name).c_str()), 1) << name;
    ASSERT_EQ(num_model_vertices, m.vertices);
    // Despite its name, this count is compared with the number of triangles, not with three times
    // as many.
    ASSERT_EQ(num_model_indicies, m.triangles);
    for (long i = 0; i < m.vertices; ++i) {
      const float* v = model_vertices + 3 * i;
      ASSERT_FLOAT_EQ(v[0], static_cast<float>(m.pos[i][0]));
      // Positions are turned from (x, y, z) to (x, -z, y) on loading, so the second value is the
      // file's z negated and the third its y. Normals are not turned.
      ASSERT_FLOAT_EQ(v[1], -static_cast<float>(m.pos[i][2]));
      ASSERT_FLOAT_EQ(v[2], static_cast<float>(m.pos[i][1]));
      ASSERT_FLOAT_EQ(model_normals[3 * i + 2], static_cast<float>(m.nrm[i][2]));
    }
    // The loaded indices are one flat run: entry 7 is corner 7 % 3 = 1 of triangle 7 / 3 = 2.
    for (long i = 0; i < 3 * m.triangles; ++i) ASSERT_EQ(model_indicies[i], m.tri[i / 3][i % 3]);
    FreeModelData();
  }
}

TEST(MapImages, AreSquarePowerOfTwoRgbWithoutAlphaAndCompact) {
  for (const char* name : {"map1.png", "map2.png"}) {
    const std::string path = kResources + "/" + name;
    png_image img{};
    // libpng requires the version to be set and the rest zeroed before the call. Beginning the
    // read takes in the header, which is enough for size and format; no pixels are decoded.
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str())) << name;
    EXPECT_EQ(img.width, 1024u);
    EXPECT_EQ(img.height, 1024u);
    EXPECT_FALSE(img.format & PNG_FORMAT_FLAG_ALPHA) << name;
    EXPECT_TRUE(img.format & PNG_FORMAT_FLAG_COLOR) << name;
    // Since the read is never finished, what libpng holds for it must be released by hand.
    png_image_free(&img);
    EXPECT_LT(fileSize(path), 1500000) << name;
  }
}

// Makes everything again in a scratch folder: the text files must match
// byte for byte, the images pixel for pixel (not their compressed bytes).
TEST(Regeneration, TheToolMakesTheCommittedFiles) {
  char dir[] = "/tmp/pelmira-place-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // mkdtemp writes the real name over the X's in dir, so the copy can only be taken afterwards.
  const std::string out = dir;
  ASSERT_EQ(std::system((std::string(PLACE_TOOL) + " " + out + " > /dev/null").c_str()), 0);
  for (const char* name : {"map1.txt", "map2c.txt"}) {
    const std::string made = slurp(out + "/" + name), kept = slurp(kResources + "/" + name);
    // A missing file also reads as empty, so without this check two missing files would count as
    // equal.
    EXPECT_FALSE(made.empty()) << name;
    // Comparing inside EXPECT_TRUE keeps a failure to one line instead of printing both files.
    EXPECT_TRUE(made == kept) << name << " differs from what the tool makes";
  }
  for (const char* name : {"map1.png", "map2.png"}) {
    place::Pixels made, kept;
    std::string error;
    ASSERT_TRUE(place::readPng(out + "/" + name, made, error)) << error;
    ASSERT_TRUE(place::readPng(kResources + "/" + name, kept, error)) << error;
    EXPECT_EQ(made.w, kept.w);
    EXPECT_EQ(made.h, kept.h);
    EXPECT_TRUE(made.rgb == kept.rgb) << name << " differs from what the tool makes";
  }
  // rmdir removes only an empty folder, so the four files must go first.
  for (const char* name : {"map1.txt", "map2c.txt", "map1.png", "map2.png"}) unlink((out + "/" + name).c_str());
  rmdir(dir);
}
}  // namespace
