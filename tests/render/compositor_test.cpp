// The window's picture: view order and placement, drawing-layer pictures,
// controls with their text, hidden views and the status bar.
#include <cmath>
#include <limits>

#include "RenderFixture.h"

// A view backed by a drawing layer, as the program's 3-D view is.
class GLBackedView : public UIView {
 public:
  PL_DECLARE_CLASS();
  // glLayer() casts without a check, so it holds only while the view's layer is an instance of the
  // class returned here.
  static const Class* layerClass() { return CAEAGLLayer::classObject(); }
  CAEAGLLayer* glLayer() const { return static_cast<CAEAGLLayer*>(layer()); }
};
PL_IMPLEMENT_CLASS(GLBackedView)

namespace {

// Four quadrants of distinct colours, so placement, scaling and row order all show.
PLImage quadrants(int width, int height) {
  // The vector starts zeroed at four bytes a pixel, and the width is widened to size_t first so
  // the product is not computed in int.
  PLImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
      // Integer halves decide the split, so an odd size gives the extra column or row to the right
      // or bottom: a width of 37 has columns 0 to 17 on the left and 18 to 36 on the right.
      const bool right = x >= width / 2, bottom = y >= height / 2;
      p[0] = right ? 255 : 0;
      p[1] = bottom ? 255 : 0;
      p[2] = (!right && !bottom) ? 255 : 0;
      p[3] = 255;
    }
  return image;
}
// These must match what quadrants() writes. The bottom-left green is 255 where the window's kGreen
// is 153, far beyond near()'s tolerance, so a picture pixel cannot pass for bare window.
constexpr Rgba kTopLeft{0, 0, 255, 255}, kTopRight{255, 0, 0, 255}, kBottomLeft{0, 255, 0, 255},
    kBottomRight{255, 255, 0, 255};

// Averages brightness over a rectangle whose x1 and y1 are exclusive. The rectangle must lie
// inside the image, because pixelOf does not check, and must not be empty, because the sum is
// divided by its area.
double meanLuminance(const PLImage& image, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const Rgba p = pixelOf(image, x, y);
      sum += 0.299 * p.r + 0.587 * p.g + 0.114 * p.b;
    }
  return sum / ((x1 - x0) * (y1 - y0));
}

}  // namespace

TEST_F(CompositorTest, PictureIsTheWindowSizeAndOpaque) {
  // With nothing opaque behind it, a fully transparent window must still come out as black with
  // alpha 255.
  window->setBackgroundColor(0, 0, 0, 0);
  // Sizes round to the nearest whole pixel: 200.4 becomes 200 and 99.6 becomes 100, so neither
  // truncating nor rounding up would give both.
  window->setFrame(CGRectMake(40, 70, 200.4f, 99.6f));  // the window's own origin is not in its picture
  const PLImage image = composite();
  ASSERT_EQ(image.width, 200);
  ASSERT_EQ(image.height, 100);
  ASSERT_EQ(image.rgba.size(), 200u * 100 * 4);
  EXPECT_TRUE(near(pixelOf(image, 0, 0), {0, 0, 0, 255}));
  EXPECT_TRUE(near(pixelOf(image, 199, 99), {0, 0, 0, 255}));
  // A null window gives an empty picture, with no pixel storage at all.
  EXPECT_EQ(PLComposite(nullptr, {}).rgba.size(), 0u);
}

TEST_F(CompositorTest, OddWindowSizesGiveBoundedPictures) {
  // NaN and negative widths become 0, and a huge finite width is capped at 16384, but infinity
  // becomes 0 rather than the cap. The height of 1 beside the capped width keeps that picture to
  // 65536 bytes.
  struct Case {
    float width, height;
    int wantWidth, wantHeight;
  } cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), 10, 0, 10},
      {-50, 10, 0, 10},
      {1e9f, 1, 16384, 1},
      {std::numeric_limits<float>::infinity(), 2, 0, 2},
  };
  for (const Case& c : cases) {
    window->setFrame(CGRectMake(0, 0, c.width, c.height));
    const PLImage image = composite();
    EXPECT_EQ(image.width, c.wantWidth) << c.width;
    EXPECT_EQ(image.height, c.wantHeight) << c.width;
    EXPECT_EQ(image.rgba.size(), static_cast<size_t>(image.width) * image.height * 4);
  }
}

TEST_F(CompositorTest, BackgroundsBlendBackToFrontAtWindowPositions) {
  // Covers pixels 100 to 199 both ways. It must stay opaque, since the half-red probes expect
  // white to be what shows through.
  UIView* white = add<UIView>(CGRectMake(100, 100, 100, 100));
  white->setBackgroundColor(1, 1, 1, 1);
  // The frame is in the parent's coordinates, so it covers x 110 to 139 and y 120 to 159. Half red
  // over white leaves green and blue at 255 * 0.5, about 128.
  UIView* halfRed = add<UIView>(CGRectMake(10, 20, 30, 40), white);  // at (110, 120) in the window
  halfRed->setBackgroundColor(1, 0, 0, 0.5f);
  UIView* later = add<UIView>(CGRectMake(150, 150, 100, 100));  // over `white` where they overlap
  later->setBackgroundColor(0, 0, 1, 1);
  // Added last and covering the whole window, so if zero alpha painted anything, every probe below
  // would change.
  UIView* clear = add<UIView>(CGRectMake(0, 0, 320, 480));
  clear->setBackgroundColor(1, 1, 1, 0);

  const PLImage image = composite();
  // The probes sit in pairs on either side of an edge: (139,159) is the last half-red pixel and
  // (140,160) the first white one past it, so a shift of one pixel fails.
  struct Probe {
    int x, y;
    Rgba want;
  } probes[] = {
      {99, 99, kGreen},
      {100, 100, {255, 255, 255, 255}},
      {110, 120, {255, 128, 128, 255}},
      {139, 159, {255, 128, 128, 255}},
      {140, 160, {255, 255, 255, 255}},
      {109, 119, {255, 255, 255, 255}},
      {160, 160, {0, 0, 255, 255}},
      {249, 249, {0, 0, 255, 255}},
      {250, 250, kGreen},
  };
  for (const Probe& p : probes) EXPECT_TRUE(near(pixelOf(image, p.x, p.y), p.want)) << p.x << "," << p.y;
}

TEST_F(CompositorTest, LayerPictureFillsTheViewFrameAtAnyPictureSize) {
  // A picture the frame's size, one of twice the resolution, one of half, one of another shape.
  const int sizes[][2] = {{100, 60}, {200, 120}, {50, 30}, {37, 91}};
  UIView* parent = add<UIView>(CGRectMake(20, 40, 200, 200));
  // The origins add up, 20 + 10 and 40 + 20, so the view's last pixel is (129,119), just inside
  // the green probes below.
  GLBackedView* view = add<GLBackedView>(CGRectMake(10, 20, 100, 60), parent);  // at (30, 60)
  for (const auto& size : sizes) {
    // One view serves all the sizes, so each picture must fully replace the one before. The 37x91
    // picture has to be stretched to 100x60: keeping its proportions would leave window green at
    // some corners.
    view->glLayer()->setPresentedPictureForTesting(quadrants(size[0], size[1]));
    const PLImage image = composite();
    const std::string where = std::to_string(size[0]) + "x" + std::to_string(size[1]);
    EXPECT_TRUE(near(pixelOf(image, 30, 60), kTopLeft)) << where;
    EXPECT_TRUE(near(pixelOf(image, 129, 60), kTopRight)) << where;
    EXPECT_TRUE(near(pixelOf(image, 30, 119), kBottomLeft)) << where;
    EXPECT_TRUE(near(pixelOf(image, 129, 119), kBottomRight)) << where;
    EXPECT_TRUE(near(pixelOf(image, 29, 60), kGreen)) << where;
    EXPECT_TRUE(near(pixelOf(image, 130, 119), kGreen)) << where;
    EXPECT_TRUE(near(pixelOf(image, 30, 120), kGreen)) << where;
  }
}

TEST_F(CompositorTest, OpaqueLayerIgnoresPictureAlphaAndUnpresentedLayerIsBlack) {
  GLBackedView* presented = add<GLBackedView>(CGRectMake(0, 0, 50, 50));
  GLBackedView* unpresented = add<GLBackedView>(CGRectMake(100, 0, 50, 50));
  // The white background is there to be covered: the layer that has presented nothing must show
  // black, not this white.
  unpresented->setBackgroundColor(1, 1, 1, 1);
  PLImage translucent = quadrants(50, 50);
  // Clears only the alpha bytes, every fourth from index 3. The colours stay, so the opaque layer
  // still has its quadrants to show.
  for (size_t i = 3; i < translucent.rgba.size(); i += 4) translucent.rgba[i] = 0;
  presented->glLayer()->setPresentedPictureForTesting(translucent);
  presented->glLayer()->setOpaque(YES);

  PLImage image = composite();
  EXPECT_TRUE(near(pixelOf(image, 0, 0), kTopLeft));
  EXPECT_TRUE(near(pixelOf(image, 120, 20), {0, 0, 0, 255}));

  // Nothing is presented again here, so the change can only come from the flag being read when the
  // picture is composed.
  presented->glLayer()->setOpaque(NO);  // now its transparent pixels let the window through
  image = composite();
  EXPECT_TRUE(near(pixelOf(image, 0, 0), kGreen));
}

TEST_F(CompositorTest, ButtonDrawsAPaleRoundedRectWithItsTitleCentred) {
  const CGRect frame = CGRectMake(20, 400, 80, 36);
  UIButton* button = add<UIButton>(frame);
  // The picture without a title is the baseline: subtracting it leaves only the pixels the title
  // changed. Its plate is 0.8 * 255 = 204 in red and blue, and 204 + 0.2 * 153, about 235, in
  // green.
  const PLImage untitled = composite();
  button->setTitle("Orbit", UIControlStateNormal);
  const PLImage titled = composite();

  // The plate: 80% white over green, inside the button and not beyond it.
  EXPECT_TRUE(near(pixelOf(untitled, 26, 418), {204, 235, 204, 255}, 3));
  EXPECT_TRUE(near(pixelOf(untitled, 101, 418), kGreen));
  // The wide tolerance allows for a partly covered corner pixel, yet a square corner would have
  // 204 in red against the window's 0 and fail.
  EXPECT_TRUE(near(pixelOf(untitled, 20, 400), kGreen, 40)) << "corners are rounded off";

  // The title: dark pixels, all inside the button, centred on it.
  const Difference text = differenceOf(untitled, titled);
  EXPECT_GT(text.count, 60);
  // The button covers x 20 to 99 and y 400 to 435, so these bounds keep the title at least one
  // pixel inside each edge.
  EXPECT_GE(text.x0, 21);
  EXPECT_LE(text.x1, 98);
  EXPECT_GE(text.y0, 401);
  EXPECT_LE(text.y1, 434);
  // The expected centre is 20 + 80 / 2 = 60 across and 400 + 36 / 2 = 418 down.
  EXPECT_NEAR(text.cx, 60, 3);
  EXPECT_NEAR(text.cy, 418, 3);
  int dark = 0;
  for (int y = 400; y < 436; ++y)
    for (int x = 20; x < 100; ++x) {
      const Rgba p = pixelOf(titled, x, y);
      // All three channels must be low, so neither the pale plate nor the window's green of 153
      // showing at the corners counts as text.
      dark += p.r < 100 && p.g < 100 && p.b < 100;
    }
  EXPECT_GT(dark, 20);
}

TEST_F(CompositorTest, HighlightedButtonIsDarkerAndShowsItsHighlightedTitle) {
  UIButton* button = add<UIButton>(CGRectMake(20, 400, 80, 36));
  button->setTitle("Map", UIControlStateNormal);
  const PLImage normal = composite();
  button->setHighlighted(YES);
  const PLImage highlighted = composite();
  // The area is inset by two pixels to keep off the edges, and the drop must exceed 20 levels of
  // 255, more than rounding could cause.
  EXPECT_LT(meanLuminance(highlighted, 22, 402, 98, 434), meanLuminance(normal, 22, 402, 98, 434) - 20);

  // Only the highlighted state's title changes, so any difference shows that this title is the one
  // drawn while the button is highlighted.
  button->setTitle("Sat", UIControlStateHighlighted);
  const Difference retitled = differenceOf(highlighted, composite());
  EXPECT_GT(retitled.count, 20);
}

TEST_F(CompositorTest, LabelTextIsLightWithADarkEdgeLeftAlignedAndCentredVertically) {
  // Mid grey, about 128, lies between the light and dark limits used below, so the background
  // counts as neither text nor edge.
  window->setBackgroundColor(0.5f, 0.5f, 0.5f, 1);
  UILabel* label = add<UILabel>(CGRectMake(200, 300, 100, 30));
  const PLImage empty = composite();
  label->setText("Walk");
  const PLImage withText = composite();

  const Difference text = differenceOf(empty, withText);
  EXPECT_GT(text.count, 60);
  // The dark edge may reach one pixel left of the frame's 200, hence 199 here and the scan below
  // that starts a pixel outside the frame.
  EXPECT_GE(text.x0, 199);
  EXPECT_LE(text.x0, 204) << "left-aligned";
  EXPECT_LT(text.x1, 260);
  EXPECT_NEAR(text.cy, 315, 3);
  int light = 0, dark = 0;
  for (int y = 299; y <= 331; ++y)
    for (int x = 199; x <= 301; ++x) {
      const Rgba p = pixelOf(withText, x, y);
      light += p.r > 230 && p.g > 230 && p.b > 230;
      dark += p.r < 60 && p.g < 60 && p.b < 60;
    }
  EXPECT_GT(light, 20);
  EXPECT_GT(dark, 20);
}

TEST_F(CompositorTest, HiddenViewsAndTheirSubviewsAreNotDrawn) {
  const PLImage before = composite();
  UIView* hiddenParent = add<UIView>(CGRectMake(0, 0, 100, 100));
  hiddenParent->setBackgroundColor(1, 0, 0, 1);
  // This subview is not hidden itself. It must vanish because its parent is, so the walk has to
  // stop at a hidden view.
  add<UIView>(CGRectMake(10, 10, 20, 20), hiddenParent)->setBackgroundColor(0, 0, 1, 1);
  UIButton* button = add<UIButton>(CGRectMake(100, 100, 80, 36));
  button->setTitle("3D", UIControlStateNormal);
  UILabel* label = add<UILabel>(CGRectMake(100, 200, 80, 30));
  label->setText("Fly");
  GLBackedView* gl = add<GLBackedView>(CGRectMake(200, 200, 50, 50));
  gl->glLayer()->setPresentedPictureForTesting(quadrants(50, 50));
  // The braced list needs a single element type, so the derived pointers are cast to UIView*.
  for (UIView* v : {hiddenParent, static_cast<UIView*>(button), static_cast<UIView*>(label), static_cast<UIView*>(gl)})
    v->setHidden(YES);
  EXPECT_EQ(differenceOf(before, composite()).count, 0);

  // A hidden window still yields a picture, but one of opaque black without its green background.
  window->setHidden(YES);
  EXPECT_TRUE(near(pixelOf(composite(), 5, 5), {0, 0, 0, 255}));
}

TEST_F(CompositorTest, StatusBarIsATwentyPointStripInItsStylesColour) {
  window->setBackgroundColor(1, 1, 1, 1);
  struct Case {
    int style;
    Rgba want;
  } cases[] = {
      {UIStatusBarStyleBlackTranslucent, {127, 127, 127, 255}},
      {UIStatusBarStyleBlackOpaque, {0, 0, 0, 255}},
      {UIStatusBarStyleDefault, {212, 212, 212, 255}},
  };
  for (const Case& c : cases) {
    // The empty time keeps text out of the strip, so the probes see its plain colour. For the
    // translucent style, half black over the white window gives 127.
    const PLImage image = composite({true, c.style, ""});
    EXPECT_TRUE(near(pixelOf(image, 0, 0), c.want, 3)) << c.style;
    // Row 19 is the strip's last and row 20 the first below it, which fixes the height at exactly
    // 20.
    EXPECT_TRUE(near(pixelOf(image, 319, 19), c.want, 3)) << c.style;
    EXPECT_TRUE(near(pixelOf(image, 0, 20), {255, 255, 255, 255})) << c.style;
  }
  // The style and time are filled in to show that the first field alone switches the bar off. The
  // point (160,10) is where the time would stand.
  const PLImage hidden = composite({false, UIStatusBarStyleBlackOpaque, "12:00"});
  EXPECT_TRUE(near(pixelOf(hidden, 0, 0), {255, 255, 255, 255}));
  EXPECT_TRUE(near(pixelOf(hidden, 160, 10), {255, 255, 255, 255}));
}

TEST_F(CompositorTest, StatusBarTimeIsCentredWhiteTextInsideTheStrip) {
  const PLStatusBar bar{true, UIStatusBarStyleBlackOpaque, ""};
  const PLImage noTime = composite(bar);
  const PLImage withTime = composite({true, UIStatusBarStyleBlackOpaque, "12:34"});
  // The two bars differ only in the time, so the difference is the text alone, centred at 320 / 2
  // = 160.
  const Difference text = differenceOf(noTime, withTime);
  EXPECT_GT(text.count, 30);
  EXPECT_GE(text.y0, 0);
  EXPECT_LE(text.y1, 19);
  EXPECT_NEAR(text.cx, 160, 3);
  int white = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 130; x < 190; ++x) white += pixelOf(withTime, x, y).r > 230;
  EXPECT_GT(white, 10);
}

TEST_F(CompositorTest, StatusBarLiesOverTheViews) {
  GLBackedView* gl = add<GLBackedView>(CGRectMake(0, 0, 320, 480));
  // The picture fills the whole window, so the strip can only darken it by being drawn after the
  // views: blue 255 becomes 127.
  gl->glLayer()->setPresentedPictureForTesting(quadrants(320, 480));
  const PLImage image = composite({true, UIStatusBarStyleBlackTranslucent, ""});
  EXPECT_TRUE(near(pixelOf(image, 0, 0), {0, 0, 127, 255}, 3));  // the top-left quadrant, darkened by half
  EXPECT_TRUE(near(pixelOf(image, 0, 20), kTopLeft));
}

// The real drawing context presents, then the compositor shows it.
TEST_F(CompositorTest, PictureFromARealContextAppearsInTheView) {
  auto* context =
      static_cast<EAGLContext*>(EAGLContext::classObject()->alloc())->initWithAPI(kEAGLRenderingAPIOpenGLES1);
  ASSERT_NE(context, nullptr) << "no OpenGL context through EGL";
  GLBackedView* view = add<GLBackedView>(CGRectMake(40, 50, 64, 32));
  // The context must be current before any of the GL calls below, and the framebuffer and
  // renderbuffer bound before storage is given to them.
  ASSERT_TRUE(EAGLContext::setCurrentContext(context));
  GLuint framebuffer = 0, renderbuffer = 0;
  glGenFramebuffersOES(1, &framebuffer);
  glGenRenderbuffersOES(1, &renderbuffer);
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, renderbuffer);
  // Storage comes from the view's layer, which ties this renderbuffer to it. That link is how the
  // later present reaches the view.
  ASSERT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER_OES, view->glLayer()));
  glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, renderbuffer);
  glViewport(0, 0, 64, 32);
  glClearColor(1, 0.5f, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER_OES));

  const PLImage image = composite();
  EXPECT_TRUE(near(pixelOf(image, 40, 50), {255, 128, 0, 255}, 2));
  // The last pixel is 40 + 64 - 1 = 103 and 50 + 32 - 1 = 81, so the next probe at x 104 is
  // already window.
  EXPECT_TRUE(near(pixelOf(image, 103, 81), {255, 128, 0, 255}, 2));
  EXPECT_TRUE(near(pixelOf(image, 104, 81), kGreen));
  // The GL objects are deleted while their context is still current; only then is it unset and
  // released.
  glDeleteRenderbuffersOES(1, &renderbuffer);
  glDeleteFramebuffersOES(1, &framebuffer);
  EAGLContext::setCurrentContext(nullptr);
  context->release();
}
