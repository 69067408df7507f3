// The delegate's launch and lifecycle calls on the view's timers.
#include "QuorvelAppDelegate.h"
#include "ViewFixture.h"

namespace {

class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPose();
    bundle.model("map1", QuadModel());
    // Timers then fire just when a test calls advance(), so the frame counts below don't depend on
    // the speed of the machine.
    NSRunLoop::mainRunLoop()->useVirtualClock(0);
  }
  // Also runs after a failed assertion, so no timer is left on the shared main loop for the next
  // test.
  void TearDown() override { NSRunLoop::mainRunLoop()->removeAllTimers(); }
  TestBundle bundle;
};

TEST_F(Lifecycle, LaunchSetsTheStatusBarAndRunsTheFrameTimerAtSixtyHertz) {
  ViewHost host;
  ASSERT_NE(host.view, nullptr);
  QuorvelAppDelegate* delegate = NSAlloc<QuorvelAppDelegate>();
  ASSERT_TRUE(delegate->setValueForKey("glView", host.view));
  UIApplication* app = NSAlloc<UIApplication>();
  delegate->applicationDidFinishLaunching(app);
  EXPECT_EQ(app->statusBarStyle(), UIStatusBarStyleBlackTranslucent);
  EXPECT_FALSE(app->isStatusBarHidden());
  // The frame timer and the two flip timers.
  EXPECT_EQ(NSRunLoop::mainRunLoop()->scheduledTimerCount(), 3u);
  EXPECT_EQ(EAGLViewProbe(host.view).animationTimer()->timeInterval(), 1.0 / 60.0);
  delegate->applicationDidBecomeActive(app);
  // Becoming active right after launch must replace the running timers; adding new ones would give
  // more than three.
  EXPECT_EQ(NSRunLoop::mainRunLoop()->scheduledTimerCount(), 3u);

  CAEAGLLayer* layer = static_cast<CAEAGLLayer*>(host.view->layer());
  uint64_t start = layer->presentCount();
  NSRunLoop::mainRunLoop()->advance(1.0);
  // One frame of tolerance, because sixty steps of 1/60 need not add up to exactly 1.0 in floating
  // point.
  EXPECT_NEAR(static_cast<double>(layer->presentCount() - start), 60.0, 1.0);

  // Inactive: five frames a second; the flip timers restart their full periods too.
  delegate->applicationWillResignActive(app);
  EXPECT_EQ(EAGLViewProbe(host.view).flipTimer()->fireDate(), NSRunLoop::mainRunLoop()->now() + 10.0);
  start = layer->presentCount();
  NSRunLoop::mainRunLoop()->advance(1.0);
  EXPECT_EQ(layer->presentCount() - start, 5u);

  // The delegate's teardown stops the view's timers.
  delegate->release();
  // Checked while the host still holds the view, so it is the delegate that stopped the timers and
  // not the view's own end.
  EXPECT_EQ(NSRunLoop::mainRunLoop()->scheduledTimerCount(), 0u);
  app->release();
}

TEST_F(Lifecycle, WithoutAViewEveryCallDoesNothing) {
  QuorvelAppDelegate* delegate = NSAlloc<QuorvelAppDelegate>();
  UIApplication* app = NSAlloc<UIApplication>();
  delegate->applicationDidFinishLaunching(app);
  delegate->applicationWillResignActive(app);
  delegate->applicationDidBecomeActive(app);
  // No view outlet is connected, so none of the three calls may schedule a timer.
  EXPECT_EQ(NSRunLoop::mainRunLoop()->scheduledTimerCount(), 0u);
  delegate->release();
  app->release();
}

TEST_F(Lifecycle, WindowOutletIsAStrongReferenceAndTheDelegateNeverShowsIt) {
  UIWindow* window = NSAlloc<UIWindow>();
  window->initWithFrame(CGRectMake(0, 0, 320, 480));
  QuorvelAppDelegate* delegate = NSAlloc<QuorvelAppDelegate>();
  ASSERT_TRUE(delegate->setValueForKey("window", window));
  // One reference from NSAlloc and one taken by the outlet; the delegate's teardown gives the
  // second back, which leaves 1 below.
  EXPECT_EQ(window->retainCount(), 2);
  EXPECT_FALSE(delegate->setValueForKey("window", delegate));  // not a window
  UIApplication* app = NSAlloc<UIApplication>();
  delegate->applicationDidFinishLaunching(app);
  EXPECT_FALSE(window->isVisible());
  app->release();
  delegate->release();
  EXPECT_EQ(window->retainCount(), 1);
  window->release();
}

}  // namespace
