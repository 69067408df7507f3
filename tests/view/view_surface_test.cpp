// Creation, render surface, re-layout, timers and teardown of the drawing view.
#include <regex>

#include "ViewFixture.h"

namespace {

// Follows a drawing view from creation to teardown through its GL names, the layer's count of
// presented frames and the run loop's timers. The context switches, the run loop, the pose and the
// loaded model are shared between tests, so SetUp gives a common start and TearDown takes back
// forced failures and leftover timers. The model is registered before a ViewHost is made, since
// creation loads it. The clock is virtual and moved by advance, so frames can be counted exactly.
class ViewSurface : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPose();
    bundle.model("map1", QuadModel());
    NSRunLoop::mainRunLoop()->useVirtualClock(0);
  }
  void TearDown() override {
    // Both switches are static and would make view creation fail in later tests; TearDown also
    // runs after a failed ASSERT.
    EAGLContext::setFailCreationForTesting(false);
    EAGLContext::setFailMakeCurrentForTesting(false);
    NSRunLoop::mainRunLoop()->removeAllTimers();
  }
  uint64_t presents(EAGLView* v) { return static_cast<CAEAGLLayer*>(v->layer())->presentCount(); }
  TestBundle bundle;
};

TEST_F(ViewSurface, CreationLeavesDefaultsCompleteSurfaceAndStoppedTimers) {
  ViewHost host;
  ASSERT_NE(host.view, nullptr);
  EAGLViewProbe p(host.view);
  EXPECT_EQ(p.animationInterval(), 0.016666666666666666);
  EXPECT_EQ(p.flipInterval(), 10.0);
  EXPECT_EQ(p.flip2Interval(), 15.0);
  EXPECT_EQ(p.flagMap(), 1);
  EXPECT_EQ(p.flagView(), 0);
  EXPECT_EQ(p.flagOrbit(), 0);
  EXPECT_EQ(p.flagUp(), 0);
  EXPECT_EQ(p.xtp(), 0.0f);
  EXPECT_EQ(p.ytp(), 0.0f);
  EXPECT_EQ(p.xtp_old(), 0.0f);
  EXPECT_EQ(p.ytp_old(), 0.0f);
  EXPECT_EQ(p.firstTouch(), 0);
  EXPECT_EQ(p.animationTimer(), nullptr);
  EXPECT_EQ(p.flipTimer(), nullptr);
  EXPECT_EQ(p.flip2Timer(), nullptr);
  EXPECT_EQ(NSRunLoop::mainRunLoop()->scheduledTimerCount(), 0u);

  EXPECT_EQ(p.backingWidth(), 320);
  EXPECT_EQ(p.backingHeight(), 480);
  EXPECT_NE(p.viewFramebuffer(), 0u);
  EXPECT_NE(p.viewRenderbuffer(), 0u);
  EXPECT_NE(p.depthRenderbuffer(), 0u);
  EXPECT_EQ(EAGLContext::currentContext(), p.context());
  EXPECT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), (GLenum)GL_FRAMEBUFFER_COMPLETE_OES);
  GLint depthSize = 0;
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, p.depthRenderbuffer());
  glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_DEPTH_SIZE_OES, &depthSize);
  EXPECT_EQ(depthSize, 16);
  // One frame was drawn at creation.
  EXPECT_EQ(presents(host.view), 1u);
}

TEST_F(ViewSurface, LayoutAfterResizeMakesRenderbuffersAndTheViewportOfTheNewSize) {
  ViewHost host;
  ASSERT_NE(host.view, nullptr);
  EAGLViewProbe p(host.view);
  // GL may hand a deleted name out again, so the check below accepts either the same name or one
  // that is no longer a framebuffer.
  GLuint oldFramebuffer = p.viewFramebuffer();
  host.view->setFrame(CGRectMake(0, 0, 480, 320));
  host.view->layoutSubviews();
  EXPECT_EQ(p.backingWidth(), 480);
  EXPECT_EQ(p.backingHeight(), 320);
  EXPECT_NE(p.viewFramebuffer(), 0u);
  EXPECT_EQ(glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), (GLenum)GL_FRAMEBUFFER_COMPLETE_OES);
  GLint w = 0, h = 0;
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, p.depthRenderbuffer());
  glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_WIDTH_OES, &w);
  glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_HEIGHT_OES, &h);
  EXPECT_EQ(w, 480);
  EXPECT_EQ(h, 320);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 480);
  EXPECT_EQ(viewport[3], 320);
  // The old framebuffer name was deleted.
  EXPECT_TRUE(oldFramebuffer == p.viewFramebuffer() || !glIsFramebufferOES(oldFramebuffer));
  // No drawView call is made here: resize and layout alone have to present a picture of the new
  // size.
  const PLImage& picture = static_cast<CAEAGLLayer*>(host.view->layer())->presentedPicture();
  EXPECT_EQ(picture.width, 480);
  EXPECT_EQ(picture.height, 320);
}

// A layout at the size the projection was set for leaves the projection
// alone, so pictures at the creation size are those of a view never resized.
TEST_F(ViewSurface, LayoutAtTheSameSizeLeavesProjectionAndViewportAlone) {
  ViewHost host;
  ASSERT_NE(host.view, nullptr);
  // Plants an identity projection and a 7 x 9 viewport as markers that a layout setting either
  // again would overwrite. The matrix mode then goes back to modelview for the calls that follow.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glViewport(0, 0, 7, 9);
  host.view->layoutSubviews();
  GLfloat m[16];
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 7);
  EXPECT_EQ(viewport[3], 9);
  // An empty view keeps them too; its next real size sets them.
  host.view->setFrame(CGRectMake(0, 0, 0, 480));
  host.view->layoutSubviews();
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 7);
  host.view->setFrame(CGRectMake(0, 0, 200, 100));
  host.view->layoutSubviews();
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 200);
  EXPECT_EQ(viewport[3], 100);
}

struct CreationFailure {
  const char* name;
  bool failCreate;
  bool failCurrent;
  CGRect frame;
  int logLines;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CreationFailure.
void PrintTo(const CreationFailure& c, std::ostream* os) { *os << c.name; }

// Taking the parameter through WithParamInterface keeps ViewSurface as the only test base, so its
// TearDown clears the switches set here.
class ViewCreationFailure : public ViewSurface, public ::testing::WithParamInterface<CreationFailure> {};

TEST_P(ViewCreationFailure, YieldsNoViewAndOnlyAnIncompleteSurfaceLogs) {
  const CreationFailure& c = GetParam();
  EAGLContext::setFailCreationForTesting(c.failCreate);
  EAGLContext::setFailMakeCurrentForTesting(c.failCurrent);
  Capture err(2);
  Capture out(1);
  UIWindow* window = NSAlloc<UIWindow>();
  window->initWithFrame(CGRectMake(0, 0, 320, 480));
  FrameCoder coder(c.frame);
  UIView* view = NSAlloc<EAGLView>()->initWithCoder(&coder);
  std::string log = err.text();
  std::string printed = out.text();
  window->release();
  EXPECT_EQ(view, nullptr);
  // No scene was set up: no model was looked up or loaded.
  EXPECT_EQ(printed.find("v="), std::string::npos);
  // A model load logs its path in brackets, so an absolute path would show up as "[/".
  EXPECT_EQ(log.find("[/"), std::string::npos);
  EXPECT_EQ(CountOccurrences(log, "\n"), c.logLines) << log;
  if (c.logLines) {
    EXPECT_TRUE(std::regex_search(log, std::regex("failed to make complete framebuffer object [0-9a-f]+\n"))) << log;
  }
  // The count is global, so this also relies on earlier views having emptied the model when they
  // were torn down.
  EXPECT_EQ(num_model_vertices, 0);
}

// The names become part of the test names, so they may hold only letters, digits and underscores.
// The empty frame needs no switch: a renderbuffer of zero size cannot complete the framebuffer.
INSTANTIATE_TEST_SUITE_P(Paths, ViewCreationFailure,
                         ::testing::Values(CreationFailure{"NoContext", true, false, CGRectMake(0, 0, 320, 480), 0},
                                           CreationFailure{"NotCurrent", false, true, CGRectMake(0, 0, 320, 480), 0},
                                           CreationFailure{"IncompleteFramebuffer", false, false,
                                                           CGRectMake(0, 0, 0, 0), 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewSurface, SetAnimationIntervalBeforeStartOnlyStoresThePeriod) {
  ViewHost host;
  ASSERT_NE(host.view, nullptr);
  host.view->setAnimationInterval(0.5);
  EXPECT_EQ(NSRunLoop::mainRunLoop()->scheduledTimerCount(), 0u);
  EXPECT_EQ(EAGLViewProbe(host.view).animationTimer(), nullptr);
  uint64_t before = presents(host.view);
  host.view->startAnimation();
  EXPECT_EQ(NSRunLoop::mainRunLoop()->scheduledTimerCount(), 3u);
  // The first frame is due at 0.5: the clock stands at 0.49 after this step and at 0.51 after the
  // next. The flip timers, at 10 and 15 seconds, stay out of reach.
  NSRunLoop::mainRunLoop()->advance(0.49);
  EXPECT_EQ(presents(host.view), before);
  NSRunLoop::mainRunLoop()->advance(0.02);
  EXPECT_EQ(presents(host.view), before + 1);
}

TEST_F(ViewSurface, SetAnimationIntervalWhileRunningReplacesAllThreeTimers) {
  ViewHost host;
  ASSERT_NE(host.view, nullptr);
  EAGLViewProbe p(host.view);
  host.view->startAnimation();
  NSTimer* oldFrame = p.animationTimer();
  NSTimer* oldFlip = p.flipTimer();
  NSTimer* oldFlip2 = p.flip2Timer();
  // Extra references keep the old timers alive after the view lets go of them, so isValid can
  // still be asked.
  oldFrame->retain();
  oldFlip->retain();
  oldFlip2->retain();
  // Moves off zero without reaching the first old tick at about 0.0167, so that the old and the
  // new schedule differ.
  NSRunLoop::mainRunLoop()->advance(0.01);
  host.view->setAnimationInterval(0.2);
  EXPECT_FALSE(oldFrame->isValid());
  EXPECT_FALSE(oldFlip->isValid());
  EXPECT_FALSE(oldFlip2->isValid());
  oldFrame->release();
  oldFlip->release();
  oldFlip2->release();
  EXPECT_EQ(NSRunLoop::mainRunLoop()->scheduledTimerCount(), 3u);
  EXPECT_EQ(p.animationTimer()->timeInterval(), 0.2);
  // The next frame comes one new period after the call, not at the old tick.
  uint64_t before = presents(host.view);
  NSRunLoop::mainRunLoop()->advance(0.199);
  EXPECT_EQ(presents(host.view), before);
  // The timers were replaced at 0.01, so the new tick falls at 0.21; this step takes the clock
  // from 0.209 to 0.211.
  NSRunLoop::mainRunLoop()->advance(0.002);
  EXPECT_EQ(presents(host.view), before + 1);
  // Five frames a second while inactive.
  NSRunLoop::mainRunLoop()->advance(1.0);
  // Ticks at 0.41, 0.61, 0.81, 1.01 and 1.21 fall before the clock's 1.211, which adds five frames
  // to the one already counted.
  EXPECT_EQ(presents(host.view), before + 6);
}

TEST_F(ViewSurface, FlipIntervalTakesEffectOnlyAtTheNextRestart) {
  ViewHost host;
  ASSERT_NE(host.view, nullptr);
  EAGLViewProbe p(host.view);
  host.view->startAnimation();
  host.view->setFlipInterval(3.0);
  EXPECT_EQ(host.view->getFlipInterval(), 3.0);
  EXPECT_EQ(p.flipTimer()->timeInterval(), 10.0);
  // This is the period already in use, so the restart happens even when the value does not change.
  host.view->setAnimationInterval(1.0 / 60.0);
  EXPECT_EQ(p.flipTimer()->timeInterval(), 3.0);
  EXPECT_EQ(p.flip2Timer()->timeInterval(), 15.0);
}

TEST_F(ViewSurface, StopAnimationStopsAllTimersAndIsHarmlessWhenStopped) {
  ViewHost host;
  ASSERT_NE(host.view, nullptr);
  // Stops before any start, when the timers are still null; the second stop in a row below covers
  // timers already gone.
  host.view->stopAnimation();
  host.view->startAnimation();
  host.view->stopAnimation();
  host.view->stopAnimation();
  EXPECT_EQ(NSRunLoop::mainRunLoop()->scheduledTimerCount(), 0u);
  uint64_t before = presents(host.view);
  NSRunLoop::mainRunLoop()->advance(1.0);
  EXPECT_EQ(presents(host.view), before);
}

TEST_F(ViewSurface, TeardownWithAnotherContextCurrentLeavesThatContextCurrent) {
  EAGLContext* other = NSAlloc<EAGLContext>()->initWithAPI(kEAGLRenderingAPIOpenGLES1);
  ASSERT_NE(other, nullptr);
  {
    ViewHost host;
    ASSERT_NE(host.view, nullptr);
    // Makes the other context current, so the view's own is not current when the host goes out of
    // scope at the brace.
    ASSERT_TRUE(EAGLContext::setCurrentContext(other));
  }
  EXPECT_EQ(EAGLContext::currentContext(), other);
  EAGLContext::setCurrentContext(nullptr);
  other->release();
}

TEST_F(ViewSurface, TeardownOfTheCurrentViewLeavesNoContextCurrentAndEmptiesTheModel) {
  {
    ViewHost host;
    ASSERT_NE(host.view, nullptr);
    // Shows that the model was loaded, so the zero after the scope comes from teardown.
    EXPECT_EQ(num_model_vertices, 4);
  }
  EXPECT_EQ(EAGLContext::currentContext(), nullptr);
  EXPECT_EQ(num_model_vertices, 0);
  EXPECT_EQ(model_vertices, nullptr);
}

}  // namespace
