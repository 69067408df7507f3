// The drawing context on Mesa's real OpenGL through EGL: lit-colour clamping,
// making contexts current, renderbuffer storage from a layer, presenting.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "GlTestSupport.h"

// Counts allocations through every form of operator new, to check that
// presenting reuses its buffers. All forms are replaced so that memory from
// any of them (Mesa's LLVM uses the nothrow one) meets the matching delete.
static std::atomic<long> gNewCalls{0};
// Counts the request, then picks the C allocator by alignment. A size of 0 becomes 1 because
// malloc(0) may return null, which the callers would take for failure. aligned_alloc wants a
// multiple of the alignment, so the size is rounded up: 100 bytes at alignment 64 become (100 +
// 63) / 64 * 64 = 128.
[[gnu::noinline]] static void* allocate(size_t size, size_t alignment) {
  ++gNewCalls;
  size = size ? size : 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
// free accepts memory from both malloc and aligned_alloc, so the delete forms need neither the
// size nor the alignment they are given.
[[gnu::noinline]] static void deallocate(void* p) { std::free(p); }
// Serves the throwing forms, which must not return null; the nothrow forms call allocate directly
// and pass its null on.
static void* allocateOrThrow(size_t size, size_t alignment) {
  if (void* p = allocate(size, alignment)) return p;
  throw std::bad_alloc();
}
// The largest alignment malloc guarantees, so the forms without an alignment argument take the
// malloc branch.
constexpr size_t kPlain = alignof(std::max_align_t);
// Replacement operators must be global functions with external linkage, so they stand outside the
// unnamed namespace and act on the whole test program, libraries that use operator new included.
void* operator new(size_t n) { return allocateOrThrow(n, kPlain); }
void* operator new[](size_t n) { return allocateOrThrow(n, kPlain); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocate(n, kPlain); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocate(n, kPlain); }
void* operator new(size_t n, std::align_val_t a) { return allocateOrThrow(n, size_t(a)); }
void* operator new[](size_t n, std::align_val_t a) { return allocateOrThrow(n, size_t(a)); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate(n, size_t(a)); }
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate(n, size_t(a)); }
void operator delete(void* p) noexcept { deallocate(p); }
void operator delete[](void* p) noexcept { deallocate(p); }
void operator delete(void* p, size_t) noexcept { deallocate(p); }
void operator delete[](void* p, size_t) noexcept { deallocate(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { deallocate(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { deallocate(p); }
void operator delete(void* p, std::align_val_t) noexcept { deallocate(p); }
void operator delete[](void* p, std::align_val_t) noexcept { deallocate(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { deallocate(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { deallocate(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { deallocate(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { deallocate(p); }

namespace {

constexpr GLenum kReadFramebuffer = 0x8CA8;
constexpr GLenum kReadFramebufferBinding = 0x8CAA;

// Undoes what outlives a test: the two failure switches and the current context are static state
// of EAGLContext. TearDown also runs after a failed ASSERT has left the test early, so a switch
// left on cannot fail the next test. The switches are cleared before the current context is
// dropped.
class ContextTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EAGLContext::setFailCreationForTesting(false);
    EAGLContext::setFailMakeCurrentForTesting(false);
    EAGLContext::setCurrentContext(nullptr);
  }
};

// A framebuffer whose colour renderbuffer gets its storage from a layer, as the view makes it.
struct Surface {
  GLuint framebuffer = 0, renderbuffer = 0;
  // The context must already be current, because the gl calls act on whichever one is. The
  // renderbuffer is bound before renderbufferStorage, which gives storage to the bound one, and it
  // is attached afterwards. Both objects stay bound, so a test can draw and present straight after
  // construction.
  Surface(EAGLContext* context, CAEAGLLayer* layer) {
    glGenFramebuffersOES(1, &framebuffer);
    glGenRenderbuffersOES(1, &renderbuffer);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, renderbuffer);
    context->renderbufferStorage(GL_RENDERBUFFER_OES, layer);
    glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, renderbuffer);
  }
  // Binds this surface's renderbuffer for the query and leaves it bound. If GL rejects the query
  // the value stays -1, which matches no size or format a test expects.
  GLint parameter(GLenum which) const {
    GLint value = -1;
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, renderbuffer);
    glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, which, &value);
    return value;
  }
};

// The -1 start value plays the same part here: object names are not negative, so a failed query
// cannot pass for a binding.
GLint integer(GLenum which) {
  GLint value = -1;
  glGetIntegerv(which, &value);
  return value;
}

// Rows follow one another without padding, four bytes to a pixel, row 0 at the top. In a picture
// 320 wide, pixel (0, 240) starts at byte 240 * 320 * 4 = 307200. The pointer leads into the
// image's own storage, so it must not be used after that storage changes.
const uint8_t* pixel(const PLImage& image, int x, int y) {
  return image.rgba.data() + (size_t(y) * image.width + x) * 4;
}

// ---------------------------------------------------------------------------

// A lit colour above 1 must be clamped before it modulates the texture. The
// dim case proves the light is what colours the quad at all.
TEST_F(ContextTest, LitColourIsClampedBeforeTexturing) {
  struct Case {
    GLfloat ambient;
    int expected;
  };
  // With the model's 0.2 added, an ambient of 0.3 lights the quad at 0.5, and 0.5 * 128 is 64. An
  // ambient of 2.0 gives 2.2, clamped to 1, which leaves the texel at 128; without the clamp 2.2 *
  // 128 would run past the top and be stored as 255.
  for (Case c : {Case{0.3f, 64}, Case{2.0f, 128}}) {
    SCOPED_TRACE(c.ambient);
    // A new context for each case starts from default GL state, so nothing set for the dim case
    // carries into the bright one.
    auto context = makeContext();
    ASSERT_TRUE(context);
    ASSERT_TRUE(EAGLContext::setCurrentContext(context.get()));
    auto layer = makeLayer(16, 16);
    Surface surface(context.get(), layer.get());
    ASSERT_EQ(GLenum(GL_FRAMEBUFFER_COMPLETE_OES), glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES));
    glViewport(0, 0, 16, 16);

    const uint8_t texel[4] = {128, 128, 128, 255};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    // The default minifying filter needs mipmaps. With only level 0 uploaded the texture would be
    // incomplete, and the quad would be drawn untextured.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);

    // Lit colour = model ambient 0.2 + light ambient; no diffuse or specular part.
    const GLfloat ambient[] = {c.ambient, c.ambient, c.ambient, 1};
    const GLfloat white[] = {1, 1, 1, 1}, black[] = {0, 0, 0, 1};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, black);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    // Ambient light is multiplied by the material's ambient colour, so white lets the sum of the
    // two ambient terms through unchanged.
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);

    // The matrices are still the identity, so these corners are the corners of clip space and the
    // strip fills the whole 16 by 16 viewport.
    const GLfloat corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const GLfloat coords[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glNormal3f(0, 0, 1);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, corners);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    // The blue background differs from both expected greys, so a quad that was never drawn fails
    // the check.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, surface.renderbuffer);
    ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER_OES));

    const uint8_t* p = pixel(layer->presentedPicture(), 8, 8);
    // One step of tolerance allows for rounding where the light and the texel are multiplied in
    // 8-bit colour.
    for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(c.expected, p[channel], 1) << "channel " << channel;
  }
}

// Uses the clear colour as a marker of whose state is in force: set in the first context, still at
// its default in the second, and found again on return to the first.
TEST_F(ContextTest, SwitchingContextsSwitchesGlState) {
  auto a = makeContext(), b = makeContext();
  ASSERT_TRUE(a && b);
  // Creating contexts must not make either of them current.
  EXPECT_EQ(nullptr, EAGLContext::currentContext());

  ASSERT_TRUE(EAGLContext::setCurrentContext(a.get()));
  EXPECT_EQ(a.get(), EAGLContext::currentContext());
  // These values have exact float forms, so they can be compared for equality when read back.
  glClearColor(1, 0.5f, 0.25f, 1);

  ASSERT_TRUE(EAGLContext::setCurrentContext(b.get()));
  EXPECT_EQ(b.get(), EAGLContext::currentContext());
  // Filled with -1 because the default clear colour is 0: a query that wrote nothing must not look
  // like a context with its own state.
  GLfloat clear[4] = {-1, -1, -1, -1};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(0.0f, clear[0]) << "b must have its own state";

  ASSERT_TRUE(EAGLContext::setCurrentContext(a.get()));
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(1.0f, clear[0]);
  EXPECT_EQ(0.5f, clear[1]);

  EXPECT_TRUE(EAGLContext::setCurrentContext(nullptr));
  EXPECT_EQ(nullptr, EAGLContext::currentContext());
}

// The switch makes creation give null, and creation works again once it is off. The last line then
// asks for another API with the switch off, so that null is due to the API alone.
TEST_F(ContextTest, CreationFailsWhenSwitchedOrForAnotherApi) {
  EAGLContext::setFailCreationForTesting(true);
  EXPECT_EQ(nullptr, makeContext());
  EAGLContext::setFailCreationForTesting(false);
  EXPECT_NE(nullptr, makeContext());
  EXPECT_EQ(nullptr, make<EAGLContext>().release()->initWithAPI(EAGLRenderingAPI(2)));
}

// A refused change must leave the earlier context current instead of none. The same call succeeds
// once the switch is off, which shows that the switch caused the refusal.
TEST_F(ContextTest, MakingCurrentFailsWhenSwitchedAndKeepsTheCurrentOne) {
  auto a = makeContext(), b = makeContext();
  ASSERT_TRUE(EAGLContext::setCurrentContext(a.get()));
  EAGLContext::setFailMakeCurrentForTesting(true);
  EXPECT_FALSE(EAGLContext::setCurrentContext(b.get()));
  EXPECT_EQ(a.get(), EAGLContext::currentContext());
  EAGLContext::setFailMakeCurrentForTesting(false);
  EXPECT_TRUE(EAGLContext::setCurrentContext(b.get()));
  EXPECT_EQ(b.get(), EAGLContext::currentContext());
}

// Destroying a context must not clear the current one unless they are the same. The pointer check
// covers what EAGLContext records; reading back the 0.75 set in the second context shows that GL
// calls still reach it.
TEST_F(ContextTest, ReleasingAContextLeavesAnotherCurrentOneCurrent) {
  auto a = makeContext(), b = makeContext();
  ASSERT_TRUE(EAGLContext::setCurrentContext(b.get()));
  glClearColor(0.75f, 0, 0, 1);
  a.reset();
  EXPECT_EQ(b.get(), EAGLContext::currentContext());
  GLfloat clear[4] = {};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(0.75f, clear[0]) << "b must still be current in EGL";
  EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

// The counterpart of the test above: currentContext must not go on returning a pointer to a
// context that has been destroyed.
TEST_F(ContextTest, ReleasingTheCurrentContextLeavesNoneCurrent) {
  auto a = makeContext();
  ASSERT_TRUE(EAGLContext::setCurrentContext(a.get()));
  a.reset();
  EXPECT_EQ(nullptr, EAGLContext::currentContext());
}

// Points become pixels by scaling first and rounding to the nearest afterwards. 160.4 at scale 2
// is 320.8, so 321; rounding first would give 160 * 2 = 320. In the same way 240.6 gives 481.2, so
// 481, and at scale 1 the sizes 100.2 and 50.7 give 100 and 51. The layer and the renderbuffer
// must agree on the result.
TEST_F(ContextTest, StorageTakesTheLayersPixelSize) {
  struct Case {
    CGFloat width, height, scale;
    int pixelsWide, pixelsHigh;
  };
  auto context = makeContext();
  ASSERT_TRUE(EAGLContext::setCurrentContext(context.get()));
  for (Case c : {Case{320, 480, 1, 320, 480}, Case{480, 320, 1, 480, 320}, Case{160, 240, 2, 320, 480},
                 Case{160.4f, 240.6f, 2, 321, 481}, Case{100.2f, 50.7f, 1, 100, 51}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " @" << c.scale);
    auto layer = makeLayer(c.width, c.height, c.scale);
    EXPECT_EQ(c.pixelsWide, layer->pixelWidth());
    EXPECT_EQ(c.pixelsHigh, layer->pixelHeight());
    Surface surface(context.get(), layer.get());
    EXPECT_EQ(c.pixelsWide, surface.parameter(GL_RENDERBUFFER_WIDTH_OES));
    EXPECT_EQ(c.pixelsHigh, surface.parameter(GL_RENDERBUFFER_HEIGHT_OES));
    EXPECT_EQ(GLint(GL_RGBA8_OES), surface.parameter(GL_RENDERBUFFER_INTERNAL_FORMAT_OES));
  }
}

// Resizing the layer is followed by a second renderbufferStorage call on the same renderbuffer,
// which must take the new size. The surface's framebuffer and its attachment are not made again.
TEST_F(ContextTest, StorageFollowsTheLayerWhenItIsResized) {
  auto context = makeContext();
  ASSERT_TRUE(EAGLContext::setCurrentContext(context.get()));
  auto layer = makeLayer(320, 480);
  Surface surface(context.get(), layer.get());
  EXPECT_EQ(320, surface.parameter(GL_RENDERBUFFER_WIDTH_OES));

  layer->setBounds(CGRectMake(0, 0, 480, 320));
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, surface.renderbuffer);
  EXPECT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER_OES, layer.get()));
  EXPECT_EQ(480, surface.parameter(GL_RENDERBUFFER_WIDTH_OES));
  EXPECT_EQ(320, surface.parameter(GL_RENDERBUFFER_HEIGHT_OES));
  ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER_OES));
  EXPECT_EQ(480, layer->presentedPicture().width);
  EXPECT_EQ(320, layer->presentedPicture().height);
  // 614400 bytes, the same for 320 by 480, so this catches wrong storage but not swapped sides;
  // the width and height checks above do that.
  EXPECT_EQ(480u * 320 * 4, layer->presentedPicture().rgba.size());
}

// Each refused call has one thing wrong: no renderbuffer bound, a context that is not current, a
// target that is not a renderbuffer, or no layer. The last call repeats the pattern with
// everything in place and must succeed, so the refusals cannot come from the setup.
TEST_F(ContextTest, StorageIsRefusedWithoutABoundRenderbufferOrCurrentContext) {
  auto a = makeContext(), b = makeContext();
  auto layer = makeLayer(32, 32);
  ASSERT_TRUE(EAGLContext::setCurrentContext(a.get()));
  // Binding name 0 leaves no renderbuffer bound.
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, 0);
  EXPECT_FALSE(a->renderbufferStorage(GL_RENDERBUFFER_OES, layer.get()));
  GLuint renderbuffer = 0;
  glGenRenderbuffersOES(1, &renderbuffer);
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, renderbuffer);
  EXPECT_FALSE(b->renderbufferStorage(GL_RENDERBUFFER_OES, layer.get())) << "b is not current";
  EXPECT_FALSE(a->renderbufferStorage(GL_FRAMEBUFFER_OES, layer.get()));
  EXPECT_FALSE(a->renderbufferStorage(GL_RENDERBUFFER_OES, nullptr));
  EXPECT_TRUE(a->renderbufferStorage(GL_RENDERBUFFER_OES, layer.get()));
}

// Top half red by scissor, bottom half blue: the picture must hold red rows first.
TEST_F(ContextTest, PresentCopiesTheRenderbufferTopRowFirstAndRestoresBindings) {
  auto context = makeContext();
  ASSERT_TRUE(EAGLContext::setCurrentContext(context.get()));
  auto layer = makeLayer(320, 480);
  Surface surface(context.get(), layer.get());
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  // GL counts rows from the bottom, so the box from y = 240 to 479 is the upper half. glClear
  // obeys the scissor, which keeps the lower half blue.
  glScissor(0, 240, 320, 240);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);

  // A separate read framebuffer binding must come back as it was, too.
  GLuint otherFramebuffer = 0;
  glGenFramebuffersOES(1, &otherFramebuffer);
  // This moves the read binding only; the draw binding stays on the surface's framebuffer. The two
  // now differ, so a present that restored both from one saved value would be caught below.
  glBindFramebufferOES(kReadFramebuffer, otherFramebuffer);
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, surface.renderbuffer);
  EXPECT_EQ(0u, layer->presentCount());
  ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER_OES));
  EXPECT_EQ(1u, layer->presentCount());
  // This query reports the draw framebuffer, the one the surface bound; the read binding has its
  // own query on the next line.
  EXPECT_EQ(GLint(surface.framebuffer), integer(GL_FRAMEBUFFER_BINDING_OES));
  EXPECT_EQ(GLint(otherFramebuffer), integer(kReadFramebufferBinding));
  EXPECT_EQ(GLint(surface.renderbuffer), integer(GL_RENDERBUFFER_BINDING_OES));
  EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());

  const PLImage& picture = layer->presentedPicture();
  ASSERT_EQ(320, picture.width);
  ASSERT_EQ(480, picture.height);
  // Rows 239 and 240 sit on either side of the colour change, so a picture shifted by a single row
  // fails; 0 and 479 with columns 0 and 319 cover the corners.
  for (int y : {0, 100, 239, 240, 400, 479}) {
    for (int x : {0, 319}) {
      const uint8_t* p = pixel(picture, x, y);
      bool top = y < 240;
      EXPECT_EQ(top ? 255 : 0, p[0]) << x << "," << y;
      EXPECT_EQ(0, p[1]) << x << "," << y;
      EXPECT_EQ(top ? 0 : 255, p[2]) << x << "," << y;
      EXPECT_EQ(255, p[3]) << x << "," << y;
    }
  }
}

// Gives two layers different sizes and colours, then presents their renderbuffers in turn. The
// bound renderbuffer decides which layer gets the picture, whichever surface was made or drawn
// last.
TEST_F(ContextTest, PresentGoesToTheLayerOfTheBoundRenderbuffer) {
  auto context = makeContext();
  ASSERT_TRUE(EAGLContext::setCurrentContext(context.get()));
  auto first = makeLayer(8, 8), second = makeLayer(4, 2);
  Surface one(context.get(), first.get());
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Constructing the second surface binds its framebuffer, so the green clear below goes there and
  // leaves the first one red.
  Surface two(context.get(), second.get());
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);

  glBindRenderbufferOES(GL_RENDERBUFFER_OES, two.renderbuffer);
  ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER_OES));
  EXPECT_EQ(0u, first->presentCount());
  EXPECT_EQ(1u, second->presentCount());
  EXPECT_EQ(4, second->presentedPicture().width);
  // The last pixel of the 4 by 2 picture, read in its green channel.
  EXPECT_EQ(255, pixel(second->presentedPicture(), 3, 1)[1]);

  glBindRenderbufferOES(GL_RENDERBUFFER_OES, one.renderbuffer);
  ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER_OES));
  EXPECT_EQ(1u, first->presentCount());
  // The first renderbuffer kept its red while the second was drawn and presented.
  EXPECT_EQ(255, pixel(first->presentedPicture(), 7, 7)[0]);
}

// Tries two presents that must fail: one from a renderbuffer with no layer behind it, one through
// a context that is not current. The closing checks show that neither was counted or left a
// picture in the layer.
TEST_F(ContextTest, PresentRefusesARenderbufferWithoutALayer) {
  auto context = makeContext(), other = makeContext();
  ASSERT_TRUE(EAGLContext::setCurrentContext(context.get()));
  auto layer = makeLayer(8, 8);
  Surface surface(context.get(), layer.get());
  GLuint depth = 0;
  glGenRenderbuffersOES(1, &depth);
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, depth);
  // Storage made by the plain GL call ties the renderbuffer to no layer, so there is nowhere to
  // present it.
  glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_DEPTH_COMPONENT16_OES, 8, 8);
  EXPECT_FALSE(context->presentRenderbuffer(GL_RENDERBUFFER_OES));
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, surface.renderbuffer);
  EXPECT_FALSE(other->presentRenderbuffer(GL_RENDERBUFFER_OES)) << "other is not current";
  EXPECT_EQ(0u, layer->presentCount());
  EXPECT_TRUE(layer->presentedPicture().rgba.empty());
}

// The picture's version moves when a present changes any pixel, and only
// then; another layer's pictures never share a version with this one's.
TEST_F(ContextTest, PictureVersionMovesOnlyWhenThePixelsChange) {
  auto context = makeContext();
  ASSERT_TRUE(EAGLContext::setCurrentContext(context.get()));
  auto layer = makeLayer(64, 48), other = makeLayer(64, 48);
  Surface otherSurface(context.get(), other.get());
  Surface surface(context.get(), layer.get());
  // Clears and presents one surface. With a pixel given, the scissor limits the clear to that
  // single pixel and the rest keeps its contents; the default of -1 clears everything. Both
  // objects are bound because the clear goes to the framebuffer while the present reads the
  // renderbuffer.
  const auto present = [&](const Surface& s, float red, int pixelX = -1, int pixelY = -1) {
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, s.framebuffer);
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, s.renderbuffer);
    if (pixelX >= 0) {
      glEnable(GL_SCISSOR_TEST);
      glScissor(pixelX, pixelY, 1, 1);
    }
    glClearColor(red, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Turned off again so that the next clear of a whole surface is not confined to the last
    // pixel.
    glDisable(GL_SCISSOR_TEST);
    EXPECT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER_OES));
  };
  present(surface, 0);
  const uint64_t first = layer->pictureVersion();
  EXPECT_NE(0u, first) << "the first picture is a change from none";
  present(surface, 0);
  EXPECT_EQ(first, layer->pictureVersion()) << "the same pixels again";
  present(otherSurface, 0);
  EXPECT_NE(first, other->pictureVersion()) << "the same pixels in another layer";
  // The coordinates are GL's, with y upwards, so y = 0 is the picture's row 47, y = 47 its row 0
  // and y = 20 its row 27. A comparison that missed either end of the picture would be caught.
  struct {
    int x, y;
  } corners[] = {{0, 0}, {63, 47}, {31, 20}};  // the picture's last row, its first, one between
  uint64_t last = first;
  for (const auto& c : corners) {
    present(surface, 1, c.x, c.y);
    EXPECT_NE(last, layer->pictureVersion()) << "one pixel at " << c.x << "," << c.y;
    last = layer->pictureVersion();
    present(surface, 1, c.x, c.y);
    EXPECT_EQ(last, layer->pictureVersion()) << "that pixel again at " << c.x << "," << c.y;
    present(surface, 0, c.x, c.y);  // back as it was, itself a change
    EXPECT_NE(last, layer->pictureVersion());
    last = layer->pictureVersion();
  }
  // Two whole presents and three for each of the three corners make 11. Presents that left the
  // version alone are counted too.
  EXPECT_EQ(2u + 2 * 3 + 3, layer->presentCount());
  const PLImage& picture = layer->presentedPicture();
  for (const auto& c : corners)
    EXPECT_EQ(0, pixel(picture, c.x, 47 - c.y)[0]) << "copied back at " << c.x << "," << c.y;
}

// Counts calls to operator new over ten frames, including those from libraries that use it. Memory
// taken directly from malloc is not seen.
TEST_F(ContextTest, SteadyStatePresentAllocatesNothing) {
  auto context = makeContext();
  ASSERT_TRUE(EAGLContext::setCurrentContext(context.get()));
  auto layer = makeLayer(320, 480);
  Surface surface(context.get(), layer.get());
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, surface.renderbuffer);
  // This first present comes before the count is read, so buffers it has to create are not charged
  // to the steady state.
  ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER_OES));
  long before = gNewCalls.load();
  // Results are gathered in a flag because a test assertion inside the loop might allocate and
  // spoil the count.
  bool ok = true;
  for (int frame = 0; frame < 10; ++frame) {
    EAGLContext::setCurrentContext(context.get());
    glClear(GL_COLOR_BUFFER_BIT);
    // The present stands on the left of && so that it still runs after an earlier frame has
    // failed.
    ok = context->presentRenderbuffer(GL_RENDERBUFFER_OES) && ok;
  }
  // Taken before the checks below, which may themselves allocate.
  long allocations = gNewCalls.load() - before;
  EXPECT_TRUE(ok);
  EXPECT_EQ(0, allocations);
  EXPECT_EQ(11u, layer->presentCount());
}

// A frame asked about before it is drawn is presented again, undrawn, while
// its inputs and the context's state stay as they were; any change of either
// has it drawn. Each case changes one thing between two frames.
struct AgainCase {
  // Also becomes part of the generated test's name, so it must be unique in the table and hold
  // only letters, digits and underscores.
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture; the input reaches them
  // as the argument.
  void (*change)(float* input);
  bool again;  // presented again without drawing
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const AgainCase& c, std::ostream* os) { *os << c.name; }
class PresentAgain : public ContextTest, public ::testing::WithParamInterface<AgainCase> {};

// Draws one frame, sees it presented again, applies the case's change and asks a third time. Two
// counters tell the paths apart: presentCount rises on either path, readCount only when a frame
// was drawn. After two frames they stand at 2 and 1; the third makes them 3 and 1 if repeated, 3
// and 2 if drawn.
TEST_P(PresentAgain, OnlyWhileInputsAndStateStayTheSame) {
  auto context = makeContext();
  ASSERT_TRUE(EAGLContext::setCurrentContext(context.get()));
  auto layer = makeLayer(32, 24);
  Surface surface(context.get(), layer.get());
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, surface.renderbuffer);
  float input[4] = {1, 2, 3, 4};
  // One frame: asked about, then, unless presented again, cleared and presented.
  const auto frame = [&] {
    // The question must come before the drawing, with the same input block each time. A true
    // answer means the frame has already been presented, so the lambda returns without touching
    // GL.
    if (context->presentAgainIfSame(GL_RENDERBUFFER_OES, {{input, sizeof input}})) return true;
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER_OES));
    return false;
  };
  EXPECT_FALSE(frame()) << "nothing presented yet";
  EXPECT_TRUE(frame());
  EXPECT_EQ(2u, layer->presentCount());
  EXPECT_EQ(1u, layer->readCount());
  GetParam().change(input);
  EXPECT_EQ(GetParam().again, frame());
  EXPECT_EQ(GetParam().again ? 1u : 2u, layer->readCount());
  EXPECT_EQ(3u, layer->presentCount()) << "a frame presented again counts as presented";
  // Also catches an invalid enum in whatever state the context reads for its comparison.
  EXPECT_EQ(GL_NO_ERROR, glGetError()) << "the state queries are all valid";
  // The buffer_object case leaves its new buffer bound.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PresentAgain,
    ::testing::Values(AgainCase{"nothing", [](float*) {}, true},
                      AgainCase{"input", [](float* in) { in[3] = 5; }, false},
                      AgainCase{"clear_colour", [](float*) { glClearColor(1, 0, 0, 1); }, false},
                      AgainCase{"viewport", [](float*) { glViewport(0, 0, 16, 16); }, false},
                      AgainCase{"projection",
                                [](float*) {
                                  // The matrix mode is put back afterwards, so the projection
                                  // matrix itself is what differs, not the selected mode.
                                  glMatrixMode(GL_PROJECTION);
                                  glOrthof(-2, 2, -2, 2, -1, 1);
                                  glMatrixMode(GL_MODELVIEW);
                                },
                                false},
                      AgainCase{"capability", [](float*) { glEnable(GL_BLEND); }, false},
                      AgainCase{"light",
                                [](float*) {
                                  const GLfloat red[] = {1, 0, 0, 1};
                                  // This case changes two things, the light's enable flag and its
                                  // diffuse colour.
                                  glEnable(GL_LIGHT0);
                                  glLightfv(GL_LIGHT0, GL_DIFFUSE, red);
                                },
                                false},
                      AgainCase{"material", [](float*) { glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 7); }, false},
                      AgainCase{"array_pointer", [](float* in) { glVertexPointer(2, GL_FLOAT, 0, in); }, false},
                      AgainCase{"texture",
                                [](float*) {
                                  // The new texture has no image; a different name in the binding
                                  // is enough to have the frame drawn.
                                  GLuint texture = 0;
                                  glGenTextures(1, &texture);
                                  glBindTexture(GL_TEXTURE_2D, texture);
                                },
                                false},
                      AgainCase{"buffer_object",
                                [](float*) {
                                  // The buffer holds no data, so here too the binding alone is the
                                  // change.
                                  GLuint buffer = 0;
                                  glGenBuffers(1, &buffer);
                                  glBindBuffer(GL_ARRAY_BUFFER, buffer);
                                },
                                false}),
    [](const ::testing::TestParamInfo<AgainCase>& info) { return std::string(info.param.name); });

// The layer must still show the frame: a picture given to it since, or new
// storage for the renderbuffer, has the frame drawn; so does the switch.
TEST_F(ContextTest, PresentAgainNeedsTheFrameStillOnShow) {
  auto context = makeContext();
  ASSERT_TRUE(EAGLContext::setCurrentContext(context.get()));
  auto layer = makeLayer(32, 24);
  Surface surface(context.get(), layer.get());
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, surface.renderbuffer);
  const int input = 7;
  const auto frame = [&] {
    if (context->presentAgainIfSame(GL_RENDERBUFFER_OES, {{&input, sizeof input}})) return true;
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER_OES));
    return false;
  };
  EXPECT_FALSE(frame());
  EXPECT_TRUE(frame());
  // Replaces the 32 by 24 picture without going through the context, whose inputs and GL state
  // remain as they were.
  layer->setPresentedPictureForTesting(PLImage{1, 1, {1, 2, 3, 255}});
  EXPECT_FALSE(frame()) << "another picture was given to the layer";
  // The width is 32 again, not 1, so the drawn frame has replaced the picture that was put there.
  EXPECT_EQ(32, layer->presentedPicture().width);
  EXPECT_TRUE(frame());
  // Same layer and same size, yet the request counts as new storage, whose contents cannot be
  // relied on to be the old frame.
  ASSERT_TRUE(context->renderbufferStorage(GL_RENDERBUFFER_OES, layer.get()));
  EXPECT_FALSE(frame()) << "new storage";
  EXPECT_TRUE(frame());
  // A present the context was not asked about first cannot be repeated.
  glClear(GL_COLOR_BUFFER_BIT);
  // This present has no question before it, so no inputs are on record for it; the next frame has
  // to be drawn even though its input is unchanged.
  ASSERT_TRUE(context->presentRenderbuffer(GL_RENDERBUFFER_OES));
  EXPECT_FALSE(frame());
  // With the switch off, two equal frames in a row are both drawn. The second is the telling one,
  // since it would otherwise be presented again.
  EAGLContext::setPresentAgainForTesting(false);
  EXPECT_FALSE(frame());
  EXPECT_FALSE(frame());
  // The switch is static, so it is put back for tests that run later in the same process.
  EAGLContext::setPresentAgainForTesting(true);
}

}  // namespace
