// The processing half of the importer on what a reader hands it, made here
// by hand: what a reader of any kind of file gets from it, without Assimp.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Import.h"
#include "ModelProcess.h"
#include "ModelReader.h"

namespace {

// Two triangles of a 4 x 2 quad on the ground, each with its own three
// corners: the two corners they share are given twice. No normals, no
// texture coordinates.
ReadModel TwoLooseTriangles() {
  ReadModel r;
  r.mesh.positions = {0, 0, 0, 4, 0, 0, 4, 0, 2, /**/ 0, 0, 0, 4, 0, 2, 0, 0, 2};
  r.mesh.colours.assign(4 * 6, 200);
  r.mesh.indices = {0, 2, 1, 3, 5, 4};
  return r;
}

TEST(ProcessModel, WeldsMakesNormalsFitsAndLaysCoordinatesFlat) {
  ReadModel r = TwoLooseTriangles();
  Mesh m;
  ImportReport report;
  std::string error;
  ASSERT_TRUE(ProcessModel(r, "quad", ImportOptions{}, m, report, error)) << error;
  EXPECT_EQ(m.vertexCount(), 4u);  // the shared corners joined
  EXPECT_EQ(m.triangleCount(), 2u);
  EXPECT_EQ(report.verticesBefore, 4u);
  EXPECT_TRUE(report.madeNormals);
  EXPECT_TRUE(report.flatTexcoords);
  ASSERT_EQ(m.normals.size(), 3 * m.vertexCount());
  ASSERT_EQ(m.texcoords.size(), 2 * m.vertexCount());
  for (size_t k = 0; k < m.vertexCount(); ++k) {
    SCOPED_TRACE(k);
    // Wound counter-clockwise seen from above: the normal points up.
    EXPECT_FLOAT_EQ(m.normals[3 * k + 1], 1.0f);
    // Fitted: the longer side 1, centred on the ground square.
    const float x = m.positions[3 * k], z = m.positions[3 * k + 2];
    EXPECT_FLOAT_EQ(std::fabs(x), 0.5f);
    EXPECT_FLOAT_EQ(std::fabs(z), 0.25f);
    EXPECT_FLOAT_EQ(m.texcoords[2 * k], x + 0.5f);
    EXPECT_FLOAT_EQ(m.texcoords[2 * k + 1], 2 * z + 0.5f);
  }
}

TEST(ProcessModel, RefusesWhatNoModelFileCanHold) {
  const struct {
    const char* what;
    void (*spoil)(ReadModel&, ImportOptions&);
    const char* error;
  } cases[] = {
      {"no triangles", [](ReadModel& r, ImportOptions&) { r.mesh.indices.clear(); },
       "in: the model holds no triangles"},
      {"only flat ones",
       [](ReadModel& r, ImportOptions&) {
         r.mesh.indices.clear();
         r.degenerate = 2;
       },
       "in: the model holds only triangles of no area"},
      {"a position not a number", [](ReadModel& r, ImportOptions&) { r.mesh.positions[4] = NAN; },
       "in: a position is not a finite number"},
      {"no ground to fit",
       [](ReadModel& r, ImportOptions&) {
         for (size_t k = 0; k < r.mesh.positions.size(); k += 3) r.mesh.positions[k] = r.mesh.positions[k + 2] = 0;
       },
       "in: the model has no extent on the ground to fit; use --no-fit"},
      {"a scale beyond floats",
       [](ReadModel&, ImportOptions& o) {
         o.fit = false;
         o.scale = 1e38;
       },
       "in: the scale makes a position too large for a float"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReadModel r = TwoLooseTriangles();
    ImportOptions options;
    c.spoil(r, options);
    Mesh m;
    ImportReport report;
    std::string error;
    EXPECT_FALSE(ProcessModel(r, "in", options, m, report, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(ModelColours, ScaledForTheLightAndNeverWhollyInvisibleUnlessAsked) {
  const struct {
    float rgba[4];
    bool blend;
    unsigned char expected[4];
  } cases[] = {
      {{1, 1, 1, 1}, false, {37, 37, 37, 255}},   {{2, 0, -1, 1}, false, {37, 0, 0, 255}},  // clamped to 0..1 first
      {{1, 1, 1, 0}, false, {37, 37, 37, 255}},  // alpha 0 throughout: drawn opaque
      {{1, 1, 1, 0}, true, {37, 37, 37, 0}},     // unless the material blends
      {{1, 1, 1, 0.2f}, false, {37, 37, 37, 51}},
  };
  for (const auto& c : cases) {
    unsigned char out[4];
    ModelColours(c.rgba, 1, c.blend, out);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 4), std::vector<unsigned char>(c.expected, c.expected + 4))
        << c.rgba[0] << " " << c.rgba[3] << " blend " << c.blend;
  }
  // One vertex with some alpha keeps the part's alphas as they are.
  const float two[8] = {1, 1, 1, 0, 1, 1, 1, 1};
  unsigned char out[8];
  ModelColours(two, 2, false, out);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[7], 255);
}

}  // namespace
