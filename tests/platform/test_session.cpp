// The application machinery on the test bundle: lifecycle calls, input,
// layout, the status bar, the state line and teardown.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "probes.h"
#include "ui/AppSession.h"
#include "ui/HeadlessBackend.h"

namespace {

PLInputEvent event(PLInputEvent::Kind kind, float x = 0, float y = 0) {
  PLInputEvent e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  return e;
}

PLInputEvent key(PLKey k) {
  PLInputEvent e = event(PLInputEvent::Key);
  e.key = k;
  return e;
}

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    probeLog().clear();
    ProbeGLView::failCreation = false;
    NSRunLoop::mainRunLoop()->useVirtualClock(0);
    std::string error;
    ASSERT_TRUE(PLReadInterfaceFile(std::string(PL_TEST_BUNDLE) + "/Interface.json", contents, error)) << error;
  }
  void TearDown() override {
    session.teardown();
    ProbeGLView::failCreation = false;
    EXPECT_EQ(ProbeView::alive, 0);
    EXPECT_EQ(ProbeDelegate::alive, 0);
    EXPECT_EQ(UIApplication::sharedApplication(), nullptr);
  }
  void launch() {
    std::string error;
    ASSERT_TRUE(session.launch(contents, PLLaunchSettings(), error)) << error;
    probeLog().clear();
  }
  nlohmann::json state() {
    std::string line = session.stateLine();
    EXPECT_EQ(line.find('\n'), std::string::npos);
    return nlohmann::json::parse(line);
  }
  ProbeGLView* gl() { return dynamic_cast<ProbeGLView*>(session.object("glView")); }

  PLInterfaceFile contents;
  PLHeadlessBackend backend;
  PLAppSession session{&backend};
};

TEST_F(Session, LaunchSetsTheDelegateAndTellsItInOrder) {
  std::string error;
  ASSERT_TRUE(session.launch(contents, PLLaunchSettings(), error)) << error;
  EXPECT_EQ(probeLog(), (std::vector<std::string>{"didFinishLaunching", "didBecomeActive"}));
  EXPECT_EQ(UIApplication::sharedApplication(), session.application());
  EXPECT_NE(dynamic_cast<ProbeDelegate*>(session.application()->delegate()), nullptr);
  EXPECT_TRUE(session.isActive());
}

TEST_F(Session, ActiveStateChangesReachTheDelegateOnlyWhenReal) {
  launch();
  for (auto kind : {PLInputEvent::FocusGained, PLInputEvent::FocusLost, PLInputEvent::FocusLost,
                    PLInputEvent::FocusGained, PLInputEvent::FocusGained})
    session.dispatch(event(kind));
  EXPECT_EQ(probeLog(), (std::vector<std::string>{"willResignActive", "didBecomeActive"}));
}

TEST_F(Session, KeysQuitAndToggleFullScreen) {
  launch();
  session.dispatch(key(PLKeyF11));
  EXPECT_TRUE(backend.isFullscreen());
  session.dispatch(key(PLKeyM));  // kept for later: does nothing yet
  EXPECT_FALSE(session.quitRequested());
  EXPECT_TRUE(probeLog().empty());
  session.dispatch(key(PLKeyEscape));
  EXPECT_TRUE(session.quitRequested());
}

TEST_F(Session, ClosingTheWindowQuits) {
  launch();
  session.dispatch(event(PLInputEvent::Quit));
  EXPECT_TRUE(session.quitRequested());
}

TEST_F(Session, TouchesReachTheViewAndButtonsByHitTesting) {
  launch();
  session.dispatch(event(PLInputEvent::TouchDown, 100, 100));
  session.dispatch(event(PLInputEvent::TouchUp, 100, 100));
  session.dispatch(event(PLInputEvent::TouchDown, 30, 265));  // the map button
  session.dispatch(event(PLInputEvent::TouchUp, 30, 265));
  EXPECT_EQ(gl()->touchLog.size(), 2u);
  EXPECT_EQ(probeLog(), std::vector<std::string>{"pushMapButton from button"});
}

TEST_F(Session, ResizeLaysTheViewOutAgain) {
  launch();
  session.layout();
  EXPECT_EQ(gl()->layouts, 1);
  session.dispatch(event(PLInputEvent::Resized, 300, 200));
  EXPECT_FLOAT_EQ(gl()->frame().size.width, 300);
  EXPECT_FLOAT_EQ(gl()->layer()->bounds().size.height, 200);
  session.layout();
  EXPECT_EQ(gl()->layouts, 2);
}

TEST_F(Session, StateLineHoldsThePlatformsAndTheViewsFields) {
  launch();
  NSRunLoop::mainRunLoop()->advance(0.25);
  session.dispatch(event(PLInputEvent::FocusLost));
  nlohmann::json s = state();
  EXPECT_EQ(s["label"], "Walk");
  EXPECT_EQ(s["titles"], (nlohmann::json{{"map", "Map"}, {"view", "3D"}, {"panOrbit", "Orbit"}, {"up", "Up"}}));
  EXPECT_EQ(s["framesDrawn"], 0);
  EXPECT_EQ(s["time"], 0.25);
  EXPECT_EQ(s["active"], 0);
  EXPECT_EQ(s["probe_gl"], 0) << "the view adds its own fields";
}

TEST_F(Session, StateLinePrintsWhatExistsWhenTheViewIsAbsent) {
  ProbeGLView::failCreation = true;
  launch();
  nlohmann::json s = state();
  EXPECT_FALSE(s.contains("probe_gl"));
  EXPECT_EQ(s["titles"]["up"], "Up");
}

TEST_F(Session, StatusBarFollowsTheApplicationAndTheVirtualClock) {
  launch();
  EXPECT_FALSE(session.statusBar().shown);
  session.application()->setStatusBarStyle(UIStatusBarStyleBlackTranslucent, NO);
  session.application()->setStatusBarHidden(NO, YES);
  PLStatusBar bar = session.statusBar();
  EXPECT_TRUE(bar.shown);
  EXPECT_EQ(bar.style, UIStatusBarStyleBlackTranslucent);
  EXPECT_EQ(bar.timeText, "12:00");
  NSRunLoop::mainRunLoop()->advance(3600 + 59);
  EXPECT_EQ(session.statusBar().timeText, "13:00");
  NSRunLoop::mainRunLoop()->advance(1);
  EXPECT_EQ(session.statusBar().timeText, "13:01");
}

TEST_F(Session, PictureChangesWhenWhatItShowsChanges) {
  launch();
  EXPECT_TRUE(session.pictureChanged()) << "the first picture";
  EXPECT_FALSE(session.pictureChanged());
  NSRunLoop::mainRunLoop()->advance(1);
  EXPECT_FALSE(session.pictureChanged()) << "nothing drew, no minute passed";
  static_cast<UILabel*>(session.object("label"))->setText("Fly");
  EXPECT_TRUE(session.pictureChanged()) << "a label's text";
  static_cast<UIButton*>(session.object("up"))->setTitle("Down", UIControlStateNormal);
  EXPECT_TRUE(session.pictureChanged()) << "a button's title";
  session.dispatch(event(PLInputEvent::TouchDown, 30, 265));
  EXPECT_TRUE(session.pictureChanged()) << "a button's highlight";
  session.dispatch(event(PLInputEvent::TouchCancel));
  EXPECT_TRUE(session.pictureChanged());
  session.resize({250, 300});
  EXPECT_TRUE(session.pictureChanged()) << "the window's size";
  session.application()->setStatusBarHidden(NO, NO);
  EXPECT_TRUE(session.pictureChanged()) << "the status bar";
}

TEST_F(Session, TeardownStopsLeftoverTimersAndFreesTheDelegateLast) {
  launch();
  // A timer on the view that nobody stops: teardown still lets it go.
  NSTimer::scheduledTimerWithTimeInterval(0.1, gl(), [](NSObject*, NSObject*) {}, nullptr, YES);
  session.teardown();
  ASSERT_FALSE(probeLog().empty());
  EXPECT_EQ(probeLog().front(), "dealloc delegate");
  EXPECT_EQ(NSRunLoop::mainRunLoop()->scheduledTimerCount(), 0u);
}

TEST_F(Session, ADelegateOfTheWrongKindIsRefused) {
  PLInterfaceFile bad;
  std::string error;
  ASSERT_TRUE(PLParseInterface(R"({"applicationDelegate": "d", "objects": [{"id": "d", "class": "ProbeObject"}]})",
                               "t.json", bad, error));
  EXPECT_FALSE(session.launch(bad, PLLaunchSettings(), error));
  EXPECT_NE(error.find("t.json: the application delegate"), std::string::npos) << error;
}

TEST_F(Session, ADelegateClassIsMadeWhenTheFileNamesNone) {
  PLInterfaceFile noDelegate;
  std::string error;
  ASSERT_TRUE(PLParseInterface(R"({"objects": [{"class": "UIWindow", "frame": [0, 0, 100, 100]}]})", "t.json",
                               noDelegate, error));
  PLLaunchSettings settings;
  settings.delegateClass = "ProbeDelegate";
  ASSERT_TRUE(session.launch(noDelegate, settings, error)) << error;
  EXPECT_EQ(probeLog(), (std::vector<std::string>{"didFinishLaunching", "didBecomeActive"}));
}

}  // namespace
