// Touch delivery and control tracking, through the router the application
// machinery uses for real input.
#include <gtest/gtest.h>

#include "probes.h"
#include "ui/TouchRouter.h"

namespace {

// Sends finger events through PLTouchRouter to a small window and checks who receives them: a
// probe view that logs its touches, or a button whose actions are recorded here as strings. The
// router picks the view on touch-down and keeps to it until the finger lifts or is cancelled, and
// the button turns its touches into highlighting and actions. The fixture builds window, views,
// counter and router anew for each test.
class Counter : public NSObject {
 public:
  std::vector<std::string> got;
  // The target arrives as self, so the cast needs it to be a Counter. The dynamic_cast gives null
  // for a null sender and for one that is not a button.
  static void tapped(NSObject* self, NSObject* sender) {
    auto* me = static_cast<Counter*>(self);
    me->got.push_back(dynamic_cast<UIButton*>(sender) ? "up-inside" : "up-inside without sender");
  }
  static void down(NSObject* self, NSObject*) { static_cast<Counter*>(self)->got.push_back("down"); }
};

// A window with a full-size probe view and a button over it.
class Touches : public ::testing::Test {
 protected:
  void SetUp() override {
    window = makeView<UIWindow>(CGRectMake(0, 0, 320, 480));
    // A window point {50, 120} is therefore {50, 100} in the view.
    view = makeView<ProbeView>(CGRectMake(0, 20, 320, 460));  // under a status bar strip
    button = makeView<UIButton>(CGRectMake(100, 400, 80, 40));
    button->setTitle("Map", UIControlStateNormal);
    button->addTarget(counter, Counter::tapped, UIControlEventTouchUpInside);
    window->addSubview(view);
    // Added after the view, so the button lies on top and takes the touches where the two overlap.
    window->addSubview(button);
    // The window retains its subviews and is their only owner from here on; the plain pointers are
    // good until it is released.
    view->release();
    button->release();
    router.setWindow(window);
  }
  void TearDown() override {
    router.clear();
    window->release();
    // Released after the window, whose button still names it as a target.
    counter->release();
    EXPECT_EQ(ProbeView::alive, 0);
  }
  Counter* counter = new Counter();
  UIWindow* window;
  ProbeView* view;
  UIButton* button;
  PLTouchRouter router;
};

TEST_F(Touches, ViewGetsItsTouchesInItsOwnCoordinates) {
  router.down(0, {50, 120}, 2);
  // The view sees this as going from 50,100 to 60,90. The finger then lifts without moving, so the
  // ended line has 60,90 as its previous place too, and the tap count of 2 given on touch-down is
  // kept throughout.
  router.move(0, {60, 110});
  router.up(0, {60, 110});
  const std::vector<std::string> expected = {
      "began 50,100 prev 50,100 taps 2 mine 1",
      "moved 60,90 prev 50,100 taps 2 mine 1",
      "ended 60,90 prev 60,90 taps 2 mine 1",
  };
  EXPECT_EQ(view->touchLog, expected);
  EXPECT_FALSE(router.isDown(0));
}

TEST_F(Touches, TouchStaysWithItsViewWhenItLeavesIt) {
  router.down(0, {150, 300}, 1);
  router.move(0, {150, 420});  // over the button now
  router.cancel(0);
  ASSERT_EQ(view->touchLog.size(), 3u);
  // 420 in the window less the view's offset of 20 is 400.
  EXPECT_EQ(view->touchLog[1].rfind("moved 150,400", 0), 0u) << view->touchLog[1];
  EXPECT_EQ(view->touchLog[2].rfind("cancelled", 0), 0u);
  EXPECT_TRUE(counter->got.empty()) << "the button never had the touch";
}

TEST_F(Touches, EventsOfAFingerThatIsNotDownAreDropped) {
  router.move(3, {10, 100});
  router.up(3, {10, 100});
  router.down(4, {-5, 100}, 1);  // outside the window: nothing takes it
  router.up(4, {10, 100});
  EXPECT_TRUE(view->touchLog.empty());
}

TEST_F(Touches, ButtonSendsItsActionOnTouchUpInside) {
  router.down(0, {140, 420}, 1);
  EXPECT_TRUE(button->isHighlighted());
  EXPECT_TRUE(counter->got.empty()) << "nothing is sent on touch-down";
  // Slightly moved, but still inside the button, which spans 100 to 180 across and 400 to 440
  // down.
  router.up(0, {141, 421});
  EXPECT_FALSE(button->isHighlighted());
  EXPECT_EQ(counter->got, std::vector<std::string>{"up-inside"});
  EXPECT_TRUE(view->touchLog.empty()) << "the view under the button saw nothing";
}

TEST_F(Touches, DraggingOutAndLiftingSendsNothing) {
  router.down(0, {140, 420}, 1);
  router.move(0, {140, 300});
  EXPECT_FALSE(button->isHighlighted()) << "not highlighted while the touch is outside";
  router.move(0, {150, 430});
  EXPECT_TRUE(button->isHighlighted()) << "highlighted again back inside";
  router.move(0, {150, 300});
  router.up(0, {150, 300});
  EXPECT_TRUE(counter->got.empty());
  EXPECT_FALSE(button->isHighlighted());
}

TEST_F(Touches, CancelledTouchSendsNothing) {
  router.down(0, {140, 420}, 1);
  router.cancel(0);
  EXPECT_TRUE(counter->got.empty());
  EXPECT_FALSE(button->isHighlighted());
}

TEST_F(Touches, TouchDownEventIsSentAtOnce) {
  // This joins the touch-up action from SetUp on the same counter, so got shows the order of the
  // two.
  button->addTarget(counter, Counter::down, UIControlEventTouchDown);
  router.down(0, {140, 420}, 1);
  EXPECT_EQ(counter->got, std::vector<std::string>{"down"});
  router.up(0, {140, 420});
  EXPECT_EQ(counter->got, (std::vector<std::string>{"down", "up-inside"}));
}

TEST_F(Touches, TwoFingersGoToTheirOwnViews) {
  router.down(0, {10, 100}, 1);
  router.down(1, {140, 420}, 1);
  router.up(1, {140, 420});
  router.up(0, {12, 100});
  // Finger 1 comes and goes while finger 0 is down: the button sends one action, and the view logs
  // only its own began and ended.
  EXPECT_EQ(counter->got.size(), 1u);
  EXPECT_EQ(view->touchLog.size(), 2u);
}

TEST(ButtonTitles, HighlightedTitleFallsBackToTheNormalOne) {
  auto* b = makeView<UIButton>(CGRectMake(0, 0, 10, 10));
  EXPECT_EQ(b->currentTitle(), "");
  b->setTitle("Sat", UIControlStateNormal);
  b->setHighlighted(YES);
  EXPECT_EQ(b->currentTitle(), "Sat");
  b->setTitle("Sat!", UIControlStateHighlighted);
  EXPECT_EQ(b->currentTitle(), "Sat!");
  // Asks for the title of a given state, even though the button is highlighted at the moment.
  EXPECT_EQ(b->titleForState(UIControlStateNormal), "Sat");
  b->release();
}

}  // namespace
