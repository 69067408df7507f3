// Scene set-up and frame drawing, read back from the real Mesa context.
#include <algorithm>
#include <cmath>

#include "ViewFixture.h"

namespace {

// Colour channels as ints, so that the differences taken in Near can go negative without wrapping.
struct Rgb {
  int r, g, b;
};
// The clear colour in bytes: 0.2 * 255 = 51 and 0.8 * 255 = 204. It must follow the values that
// FixedStateIsSetOnceForTheLifeOfTheView reads back from GL.
constexpr Rgb kClear{51, 204, 204};

// Reads the picture last presented, so a drawView or a layout has to come first. Rows are packed
// at four bytes a pixel: (160, 240) in a picture 320 wide starts at byte (240 * 320 + 160) * 4 =
// 307840. The index is not checked, so x and y must lie inside the picture.
Rgb PixelAt(EAGLView* view, int x, int y) {  // y from the top
  const PLImage& p = static_cast<CAEAGLLayer*>(view->layer())->presentedPicture();
  const uint8_t* px = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
  return {px[0], px[1], px[2]};
}
// Each channel is compared by itself and the tolerance is inclusive, so a rounding difference of a
// few steps in lighting or texturing still passes.
bool Near(Rgb a, Rgb b, int tolerance = 3) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
std::string Show(Rgb c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

// A small white square, [-s, s] in x and y at height 0, facing up.
std::string Square(float s) {
  char text[512];
  // After the counts come four positions, four normals, four RGBA colours, four texture pairs and
  // two index triples. The corners run round the square, so the triangles 0 1 2 and 0 2 3 share
  // the diagonal from corner 0 to corner 2.
  snprintf(text, sizeof text,
           "4 2\n%g 0 %g  %g 0 %g  %g 0 %g  %g 0 %g\n"
           "0 0 1 0 0 1 0 0 1 0 0 1\n"
           "255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 255\n"
           "0 1 1 1 1 0 0 0\n0 1 2 0 2 3\n",
           -s, s, s, s, s, -s, -s, -s);
  return text;
}

class Scene : public ::testing::Test {
 protected:
  // The pose lives outside the view and outlasts it, so it is put back before each test. The two
  // maps are plain red and plain blue, so that one pixel tells which was drawn. The model is left
  // to each test, since one of them needs it to be absent.
  void SetUp() override {
    ResetPose();
    bundle.image("map1.png", 255, 0, 0);
    bundle.image("map2.png", 0, 0, 255);
  }
  TestBundle bundle;
};

struct FrustumCase {
  const char* name;
  float width, height;
  // Whole numbers, unlike the bounds: a width of 320.6 gives a viewport of 320.
  int viewportW, viewportH;
};
void PrintTo(const FrustumCase& c, std::ostream* os) { *os << c.name; }

class SceneFrustum : public Scene, public ::testing::WithParamInterface<FrustumCase> {};

// The projection and viewport that a view of the case's bounds gets.
void ExpectFrustumFor(const FrustumCase& c) {
  // Half the width of the near plane: 0.01 * tan(30 degrees) = 0.0057735, a field of view 60
  // degrees across.
  const float h = 0.01f * tanf(0.5235988f);
  EXPECT_NEAR(h, 0.0057735f, 1e-7);
  const float aspect = c.width / c.height;
  // The horizontal extent is fixed and the vertical one follows the aspect, taken from the bounds
  // before they are cut to whole pixels. For 320 x 480 the aspect is 2/3, so t = 1.5 * h =
  // 0.00866.
  const float l = -h, r = h, b = -h / aspect, t = h / aspect, n = 0.01f, f = 50.0f;
  GLfloat m[16];
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  // The glFrustum matrix in column order, as glGetFloatv returns it. The frustum is symmetric, so
  // the two terms with r + l and t + b come out as 0; the first entry is n / h = 1.732.
  const float expected[16] = {2 * n / (r - l),
                              0,
                              0,
                              0,
                              0,
                              2 * n / (t - b),
                              0,
                              0,
                              (r + l) / (r - l),
                              (t + b) / (t - b),
                              -(f + n) / (f - n),
                              -1,
                              0,
                              0,
                              -2 * f * n / (f - n),
                              0};
  // The tolerance is absolute for entries up to 1 and relative above that.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-5f * std::max(1.0f, std::fabs(expected[i]))) << i;
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 0);
  EXPECT_EQ(viewport[1], 0);
  EXPECT_EQ(viewport[2], c.viewportW);
  EXPECT_EQ(viewport[3], c.viewportH);
  GLint mode = 0;
  // The matrix mode has to be left at model-view, or the transforms of the next frame would be
  // multiplied into the projection.
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
}

TEST_P(SceneFrustum, ProjectionAndViewportFollowTheBoundsInPoints) {
  const FrustumCase& c = GetParam();
  bundle.model("map1", QuadModel());
  ViewHost host(CGRectMake(0, 0, c.width, c.height));
  ASSERT_NE(host.view, nullptr);
  ExpectFrustumFor(c);
}

// A window that is resized: the layout sets projection and viewport again by
// the same rules, and nothing else of the set-up runs again.
TEST_P(SceneFrustum, LayoutAtANewSizeSetsThemAsCreationAtThatSizeWould) {
  const FrustumCase& c = GetParam();
  bundle.model("map1", QuadModel());
  ViewHost host(CGRectMake(0, 0, 200, 300));
  ASSERT_NE(host.view, nullptr);
  EAGLViewProbe p(host.view);
  // Texture names, vertex count and array address are noted before the resize; if the set-up ran
  // again, a new name or a new allocation could show up against them.
  const GLuint sprite = p.spriteTexture(), image = p.imageTexture();
  const int vertices = num_model_vertices;
  const float* arrays = model_vertices;
  *EAGLViewUnitStateForTesting().theta = -30;
  // Capturing starts after the view is made, so that output from its creation is not counted
  // against the layout.
  Capture err(2);
  host.view->setFrame(CGRectMake(0, 0, c.width, c.height));
  host.view->layoutSubviews();
  EXPECT_EQ(err.text(), "") << "no model is loaded again";
  ExpectFrustumFor(c);
  EXPECT_EQ(*EAGLViewUnitStateForTesting().theta, -30) << "the pose is kept";
  EXPECT_EQ(num_model_vertices, vertices);
  EXPECT_EQ(model_vertices, arrays);
  EXPECT_EQ(p.spriteTexture(), sprite);
  EXPECT_EQ(p.imageTexture(), image);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SceneFrustum,
                         ::testing::Values(FrustumCase{"Portrait", 320, 480, 320, 480},
                                           FrustumCase{"Landscape", 480, 320, 480, 320},
                                           FrustumCase{"FractionalWidth", 320.6f, 480, 320, 480}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Scene, FixedStateIsSetOnceForTheLifeOfTheView) {
  bundle.model("map1", QuadModel());
  ViewHost host;
  ASSERT_NE(host.view, nullptr);
  GLfloat v[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, v);
  EXPECT_FLOAT_EQ(v[0], 0.2f);
  EXPECT_FLOAT_EQ(v[1], 0.8f);
  EXPECT_FLOAT_EQ(v[2], 0.8f);
  EXPECT_FLOAT_EQ(v[3], 1.0f);
  glGetLightfv(GL_LIGHT0, GL_AMBIENT, v);
  // GL keeps light colours above 1 as given; clamping comes only after the lighting sum, which is
  // why the white vertices in the pixel tests saturate.
  EXPECT_EQ(std::vector<float>(v, v + 4), std::vector<float>({2, 2, 2, 2}));
  glGetLightfv(GL_LIGHT0, GL_DIFFUSE, v);
  EXPECT_EQ(std::vector<float>(v, v + 4), std::vector<float>({4, 4, 4, 1}));
  // glGetMaterialfv takes one face at a time, so the specular colour is read from the back and the
  // shininess from the front.
  glGetMaterialfv(GL_BACK, GL_SPECULAR, v);
  EXPECT_NEAR(v[0], 0.1f, 1e-6);
  EXPECT_FLOAT_EQ(v[3], 1.0f);
  glGetMaterialfv(GL_FRONT, GL_SHININESS, v);
  EXPECT_FLOAT_EQ(v[0], 100.0f);
  for (GLenum cap : {GL_LIGHTING, GL_LIGHT0, GL_DEPTH_TEST, GL_COLOR_MATERIAL, GL_NORMALIZE, GL_VERTEX_ARRAY,
                     GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_COLOR_ARRAY})
    EXPECT_TRUE(glIsEnabled(cap)) << std::hex << cap;
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));  // only around each draw
  GLint shade = 0;
  glGetIntegerv(GL_SHADE_MODEL, &shade);
  EXPECT_EQ(shade, GL_SMOOTH);
  ExpectArraysPointAtTheModel();
  EAGLViewProbe p(host.view);
  EXPECT_NE(p.spriteTexture(), 0u);
  EXPECT_NE(p.imageTexture(), 0u);
  EXPECT_NE(p.spriteTexture(), p.imageTexture());
}

TEST_F(Scene, StartPoseLooksStraightDownAtTheModelWithTheSecondMap) {
  bundle.model("map1", Square(0.1f));
  ViewHost host;
  ASSERT_NE(host.view, nullptr);
  host.view->drawView();
  // The square spans 0.1 / (0.8 tan 30) of the half-width around the centre.
  EXPECT_TRUE(Near(PixelAt(host.view, 160, 240), {0, 0, 255})) << Show(PixelAt(host.view, 160, 240));
  // 0.1 / (0.8 * 0.577) * 160 is about 34.6 pixels, which puts the edges near 125.4 and 194.6: 130
  // is inside, 120 and 200 are outside.
  EXPECT_TRUE(Near(PixelAt(host.view, 130, 240), {0, 0, 255}));
  EXPECT_TRUE(Near(PixelAt(host.view, 120, 240), kClear));
  EXPECT_TRUE(Near(PixelAt(host.view, 200, 240), kClear));
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), EAGLViewProbe(host.view).imageTexture());
  // The model-view stack is as it was found: depth 1, identity.
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 1);
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  // In a 4 x 4 matrix the diagonal entries are 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f);
  // The light was given under M = T(0, 0, -0.8): its direction is unchanged.
  GLfloat light[4];
  // GL returns the position in eye coordinates, after the model-view matrix in force when it was
  // set. With w = 0 it is a direction, which a translation cannot move.
  glGetLightfv(GL_LIGHT0, GL_POSITION, light);
  EXPECT_NEAR(light[0], 0, 1e-6);
  EXPECT_NEAR(light[1], 0, 1e-6);
  EXPECT_NEAR(light[2], 10, 1e-5);
  EXPECT_EQ(light[3], 0);
}

// After a resize the picture fills the view exactly as that of a view made at
// the new size does, for a square off centre under a tilt: not the creation
// size's picture in the bottom-left corner with the clear colour round it.
TEST_F(Scene, PictureAfterAResizeIsThePictureOfAViewMadeAtThatSize) {
  bundle.model("map1", Square(0.1f));
  EAGLViewUnitState s = EAGLViewUnitStateForTesting();
  // The state holds pointers to the shared pose, so this can be run once for each view, after the
  // view is made.
  const auto pose = [&s] {
    *s.xpos = 0.15f;
    *s.theta = -20;
  };
  struct Size {
    float w, h;
  };
  // One size larger than the default, one wider than it is high, and a smaller one with a
  // fractional width.
  for (const Size size : {Size{480, 720}, Size{500, 300}, Size{160.5f, 240}}) {
    PLImage resized, made;
    {
      ViewHost host;
      ASSERT_NE(host.view, nullptr);
      pose();
      host.view->setFrame(CGRectMake(0, 0, size.w, size.h));
      host.view->layoutSubviews();
      // No drawView comes before this: the layout itself must have presented a frame at the new
      // size. The picture is copied out because the host ends with this block.
      resized = static_cast<CAEAGLLayer*>(host.view->layer())->presentedPicture();
    }
    // The second view must start from the same pose as the first, or the two pictures would differ
    // for a reason other than size.
    ResetPose();
    {
      ViewHost host(CGRectMake(0, 0, size.w, size.h));
      ASSERT_NE(host.view, nullptr);
      pose();
      host.view->drawView();
      made = static_cast<CAEAGLLayer*>(host.view->layer())->presentedPicture();
    }
    ResetPose();
    EXPECT_EQ(resized.width, made.width) << size.w << "x" << size.h;
    EXPECT_EQ(resized.height, made.height) << size.w << "x" << size.h;
    EXPECT_TRUE(resized.rgba == made.rgba) << size.w << "x" << size.h;
    // The square is in the picture at all: the comparison is not of two empty skies.
    EXPECT_NE(std::count(made.rgba.begin(), made.rgba.end(), uint8_t{255}), 0);
  }
}

TEST_F(Scene, CameraTransformIsTiltThenTranslateThenHeading) {
  bundle.model("map1", Square(0.1f));
  ViewHost host;
  ASSERT_NE(host.view, nullptr);
  EAGLViewUnitState s = EAGLViewUnitStateForTesting();
  // A translation of 0.2 in x moves the square right by 0.2 / (0.8 tan 30) * 160 = 69 points.
  *s.xpos = 0.2f;
  host.view->drawView();
  // 160 + 69 = 229 is the new centre. The square reaches about 35 pixels to each side, from 194 to
  // 264, so the old centre at 160 shows the clear colour.
  EXPECT_TRUE(Near(PixelAt(host.view, 229, 240), {0, 0, 255})) << Show(PixelAt(host.view, 229, 240));
  EXPECT_TRUE(Near(PixelAt(host.view, 160, 240), kClear));
  // Heading turns the model about its own z axis before the translation:
  // a quarter turn leaves the square (symmetric) where the translation put it.
  *s.phi = 90;
  // Were the heading applied to the translation as well, the square would move to 69 pixels above
  // or below the centre and (229, 240) would be clear.
  host.view->drawView();
  EXPECT_TRUE(Near(PixelAt(host.view, 229, 240), {0, 0, 255}));
  // Tilt about the eye's x axis at -90: the light's eye direction becomes +y.
  *s.xpos = 0;
  *s.phi = 0;
  *s.theta = -90;
  host.view->drawView();
  GLfloat light[4];
  // The light is placed while a frame is drawn, so the new tilt shows here only after drawView.
  // Turning (0, 0, 10) by -90 degrees about x gives y = -10 * sin(-90) = 10 and z = 0.
  glGetLightfv(GL_LIGHT0, GL_POSITION, light);
  EXPECT_NEAR(light[0], 0, 1e-5);
  EXPECT_NEAR(light[1], 10, 1e-5);
  EXPECT_NEAR(light[2], 0, 1e-5);
  EXPECT_EQ(light[3], 0);
}

TEST_F(Scene, MapButtonSwitchesToTheFirstMapAtTheNextFrame) {
  bundle.model("map1", QuadModel());
  ViewHost host;
  ASSERT_NE(host.view, nullptr);
  host.view->pushMapButton(nullptr);
  // The button alone changes no pixel; the frame drawn after it shows the red of map1.png.
  host.view->drawView();
  EXPECT_TRUE(Near(PixelAt(host.view, 160, 240), {255, 0, 0})) << Show(PixelAt(host.view, 160, 240));
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), EAGLViewProbe(host.view).spriteTexture());
}

TEST_F(Scene, EmptyModelGivesAFrameOfTheClearColour) {
  bundle.model("map1", "0 0\n");
  // Standard output is captured before the view is made, because the counts are printed while the
  // model loads.
  Capture out(1);
  ViewHost host;
  ASSERT_NE(host.view, nullptr);
  host.view->drawView();
  EXPECT_NE(out.text().find("v=0 i=0\n"), std::string::npos);
  // The first pixel, the centre and the last pixel of the 320 x 480 picture.
  for (auto [x, y] : {std::pair{0, 0}, {160, 240}, {319, 479}})
    EXPECT_TRUE(Near(PixelAt(host.view, x, y), kClear, 1)) << Show(PixelAt(host.view, x, y));
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  // Pushes and pops of the model-view matrix must balance even when there is nothing to draw.
  EXPECT_EQ(depth, 1);
}

TEST_F(Scene, MissingImageLeavesItsTextureZeroAndTheModelLitButUnmapped) {
  // The image has to go before the view is made, since the textures are created during its set-up.
  fs::remove(bundle.dir() / "map2.png");
  bundle.model("map1", QuadModel());
  ViewHost host;
  ASSERT_NE(host.view, nullptr);
  EAGLViewProbe p(host.view);
  EXPECT_EQ(p.imageTexture(), 0u);
  EXPECT_NE(p.spriteTexture(), 0u);
  host.view->drawView();
  // White vertices lit far above 1 clamp to white; no map multiplies them.
  EXPECT_TRUE(Near(PixelAt(host.view, 160, 240), {255, 255, 255})) << Show(PixelAt(host.view, 160, 240));
}

TEST_F(Scene, ModelThatFailsToLoadDoesNotStopTheRestOfTheSetUp) {
  // No model is written in this test, so opening map1 fails; the capture must be in place before
  // the view is made to catch the message.
  Capture err(2);
  ViewHost host;
  std::string log = err.text();
  ASSERT_NE(host.view, nullptr);
  EXPECT_EQ(CountOccurrences(log, "Bad Open"), 1) << log;
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 320);
  EAGLViewProbe p(host.view);
  EXPECT_NE(p.spriteTexture(), 0u);
  EXPECT_NE(p.imageTexture(), 0u);
  host.view->drawView();
  EXPECT_TRUE(Near(PixelAt(host.view, 160, 240), kClear, 1));
}

TEST_F(Scene, WithoutMappingNoTextureCoordinatesAndNoTexturingButBothTexturesMade) {
  bundle.model("map1", QuadModel());
  *EAGLViewUnitStateForTesting().map_it = 0;
  // map_it is cleared before this point because the set-up reads it when it chooses which arrays
  // to enable.
  ViewHost host;
  ASSERT_NE(host.view, nullptr);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  EXPECT_TRUE(glIsEnabled(GL_COLOR_ARRAY));
  // Starts as a non-null value, so that the null found below must have come from GL.
  void* pointer = reinterpret_cast<void*>(1);
  glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
  EXPECT_EQ(pointer, nullptr);
  EAGLViewProbe p(host.view);
  EXPECT_NE(p.spriteTexture(), 0u);
  EXPECT_NE(p.imageTexture(), 0u);
  host.view->drawView();
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(Near(PixelAt(host.view, 160, 240), {255, 255, 255}));
  *EAGLViewUnitStateForTesting().map_it = 1;
}

}  // namespace
