// The page's fixed-function matrices against Mesa's own: the same calls made
// on a real Mesa context and on the page's matrices must give the same
// numbers, or the page's pictures drift from the native ones.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../gl/GlTestSupport.h"
#include "GLES.h"
#include "gles1/Matrix.h"

namespace {

struct Op {
  std::function<void()> gl;                  // on Mesa's current matrix
  std::function<PLMatrix(PLMatrix)> mirror;  // on the page's
};

Op frustum(float l, float r, float b, float t, float n, float f) {
  return {[=] { glFrustumf(l, r, b, t, n, f); }, [=](PLMatrix m) { return m * PLMatrix::frustum(l, r, b, t, n, f); }};
}
Op rotate(float a, float x, float y, float z) {
  return {[=] { glRotatef(a, x, y, z); }, [=](PLMatrix m) { return m * PLMatrix::rotation(a, x, y, z); }};
}
Op translate(float x, float y, float z) {
  return {[=] { glTranslatef(x, y, z); }, [=](PLMatrix m) { return m * PLMatrix::translation(x, y, z); }};
}

class MatrixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = makeContext();
    ASSERT_NE(nullptr, context_.get()) << "no Mesa context";
    ASSERT_TRUE(EAGLContext::setCurrentContext(context_.get()));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  void TearDown() override { EAGLContext::setCurrentContext(nullptr); }

  // Applies `ops` to both; answers the page's matrix after checking it
  // against Mesa's, element by element.
  PLMatrix expectSame(const std::vector<Op>& ops, const std::string& what) {
    PLMatrix mine = PLMatrix::identity();
    for (const Op& op : ops) {
      op.gl();
      mine = op.mirror(mine);
    }
    GLfloat mesa[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mesa);
    for (int i = 0; i < 16; ++i)
      EXPECT_NEAR(mesa[i], mine.m[i], 2e-6f * std::max(1.0f, std::fabs(mesa[i]))) << what << ", element " << i;
    return mine;
  }

  Owned<EAGLContext> context_;
};

TEST_F(MatrixTest, MatricesAreMesas) {
  const float size = 0.01f * std::tan(0.5235988f), aspect = 320.0f / 480.0f;
  const struct {
    std::string name;
    std::vector<Op> ops;
  } cases[] = {
      {"the view's projection", {frustum(-size, size, -size / aspect, size / aspect, 0.01f, 50.0f)}},
      {"the view's pose", {rotate(-30, 1, 0, 0), translate(0.25f, -1.5f, -3.0f), rotate(45, 0, 0, 1)}},
      {"negative axes", {rotate(30, -1, 0, 0), rotate(100, 0, -1, 0), rotate(-75, 0, 0, -2)}},
      {"a slanted axis", {rotate(33, 1, 2, 3), translate(1, 2, 3)}},
      {"an axis too short to turn about", {rotate(90, 0, 1e-5f, 0), rotate(40, 1e-5f, 1e-5f, 0)}},
      {"whole turns and back", {rotate(360, 0, 0, 1), rotate(-720, 1, 0, 0), rotate(180, 0, 1, 0)}},
  };
  for (const auto& c : cases) {
    glLoadIdentity();
    expectSame(c.ops, c.name);
  }
}

// Normals are multiplied by the inverse transpose: for the view's poses that
// is the rotation itself, and any matrix times it transposed is the identity.
TEST_F(MatrixTest, NormalMatrixIsTheInverseTranspose) {
  const PLMatrix pose = expectSame({rotate(-60, 1, 0, 0), translate(0.5f, 2, -4), rotate(120, 0, 0, 1)}, "a pose");
  const std::array<float, 9> n = PLNormalMatrix(pose);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pose.at(r, c), n[c * 3 + r], 1e-6f) << r << "," << c;

  PLMatrix skewed = PLMatrix::identity();
  skewed.at(0, 0) = 2, skewed.at(0, 1) = 0.5f, skewed.at(1, 1) = 3, skewed.at(2, 0) = -1, skewed.at(2, 2) = 0.25f;
  const std::array<float, 9> s = PLNormalMatrix(skewed);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float dot = 0;  // row i of the matrix times row j of the inverse transpose
      for (int k = 0; k < 3; ++k) dot += skewed.at(i, k) * s[k * 3 + j];
      EXPECT_NEAR(i == j ? 1.0f : 0.0f, dot, 1e-6f) << i << "," << j;
    }

  PLMatrix flat = PLMatrix::identity();
  flat.at(2, 2) = 0;
  for (float v : PLNormalMatrix(flat)) EXPECT_EQ(0.0f, v) << "a singular matrix makes normals vanish";
}

// The light's position is kept in eye coordinates, transformed by the
// modelview matrix of the moment it is given, as Mesa keeps it.
TEST_F(MatrixTest, LightPositionIsMesasEyePosition) {
  const PLMatrix pose = expectSame({rotate(-30, 1, 0, 0), translate(1, 2, -3), rotate(45, 0, 0, 1)}, "a pose");
  const GLfloat position[] = {0, 0, 10, 0};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  GLfloat mesa[4];
  glGetLightfv(GL_LIGHT0, GL_POSITION, mesa);
  const std::array<float, 4> mine = pose.transform({position[0], position[1], position[2], position[3]});
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(mesa[i], mine[i], 1e-5f) << i;
}

}  // namespace
