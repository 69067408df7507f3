// The application machinery on the test bundle: lifecycle calls, input,
// layout, the status bar, the state line and teardown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "AppSession.h"
#include "HeadlessBackend.h"
#include "Snapshot.h"
#include "StateLine.h"
#include "image/Png.h"
#include "probes.h"
#include "ui/ResourceCheck.h"

namespace {

// Builds an event with all other fields at their defaults. For Resized, `x` and `y` carry the new
// width and height rather than a point.
PLInputEvent event(PLInputEvent::Kind kind, float x = 0, float y = 0) {
  PLInputEvent e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  return e;
}

// A first press of the key. Tests that want a held key or a release set `repeat` or `keyDown` on
// the result.
PLInputEvent key(PLKey k) {
  PLInputEvent e = event(PLInputEvent::Key);
  e.key = k;
  return e;
}

// Reads the test bundle's interface before each test but does not launch, so a test can first
// replace `contents` or make the view's creation fail. The tests then drive the session through
// dispatch() and read the results from the probe log, the views and the overlays.
class Session : public ::testing::Test {
 protected:
  // The probe log, the failure flag and the main run loop belong to the whole process, so they are
  // reset here and one test cannot colour the next. On the virtual clock time moves only when a
  // test calls advance(). If the interface cannot be read, the fatal assertion keeps the test body
  // from running.
  void SetUp() override {
    probeLog().clear();
    ProbeGLView::failCreation = false;
    NSRunLoop::mainRunLoop()->useVirtualClock(0);
    std::string error;
    ASSERT_TRUE(PLReadInterfaceFile(std::string(PL_TEST_BUNDLE) + "/Interface.json", contents, error)) << error;
  }
  // Runs for every test, so each one also checks for leaks: after teardown no probe view, no
  // delegate and no shared application may be left. The counts are only meaningful once teardown()
  // has run. Some tests have torn the session down already, so a second call must do no harm.
  void TearDown() override {
    session.teardown();
    ProbeGLView::failCreation = false;
    EXPECT_EQ(ProbeView::alive, 0);
    EXPECT_EQ(ProbeDelegate::alive, 0);
    EXPECT_EQ(UIApplication::sharedApplication(), nullptr);
  }
  // Clears the log after launching, so that a test sees only the calls it causes itself. A test
  // about the launch calls must use session.launch() directly. A failed assertion in here leaves
  // only this helper, not the test that called it.
  void launch() {
    std::string error;
    ASSERT_TRUE(session.launch(contents, PLLaunchSettings(), error)) << error;
    probeLog().clear();
  }
  // The state must be a single line, so a newline inside it is an error. Malformed JSON makes
  // parse() throw, which fails the test.
  nlohmann::json state() {
    std::string line = PLStateLine(session);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    return nlohmann::json::parse(line);
  }
  // Null when the interface has no such object or its class is another one, so call it only where
  // the bundle's view was created.
  ProbeGLView* gl() { return dynamic_cast<ProbeGLView*>(session.object("glView")); }

  PLInterfaceFile contents;
  std::string error_;
  // Declared before `session`, which holds its address: members are destroyed in reverse order, so
  // the backend outlives the session.
  PLHeadlessBackend backend;
  PLAppSession session{&backend};
};

TEST_F(Session, LaunchSetsTheDelegateAndTellsItInOrder) {
  std::string error;
  // Calls the session itself rather than the launch() helper, which would clear the very entries
  // compared below.
  ASSERT_TRUE(session.launch(contents, PLLaunchSettings(), error)) << error;
  EXPECT_EQ(probeLog(), (std::vector<std::string>{"didFinishLaunching", "didBecomeActive"}));
  EXPECT_EQ(UIApplication::sharedApplication(), session.application());
  EXPECT_NE(dynamic_cast<ProbeDelegate*>(session.application()->delegate()), nullptr);
  EXPECT_TRUE(session.isActive());
}

// The application is active after launch, so of these five events only two change anything: the
// first loss of focus and the gain that follows it. The repeats around them must not reach the
// delegate.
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
  session.dispatch(key(PLKeyF11));
  EXPECT_FALSE(backend.isFullscreen());
  // A held key's repeats and the releases do nothing: full screen stays off.
  PLInputEvent repeated = key(PLKeyF11), released = key(PLKeyF11);
  repeated.repeat = true;
  released.keyDown = false;
  // dispatch() tells whether the event was taken, so an ignored repeat or release must return
  // false.
  EXPECT_FALSE(session.dispatch(repeated));
  EXPECT_FALSE(session.dispatch(released));
  EXPECT_FALSE(backend.isFullscreen());
  session.dispatch(key(PLKeyNone));
  EXPECT_FALSE(session.quitRequested());
  session.dispatch(key(PLKeyEscape));
  EXPECT_TRUE(session.quitRequested());
}

// A repeat that is acted on must both return true and leave an entry in the log. Escape is among
// the keys that act once, so holding it down to close the help does not go on to quit the program.
TEST_F(Session, HeldKeysThatMoveTheCameraRepeatAndTheOthersActOnce) {
  launch();
  const std::pair<PLKey, bool> held[] = {
      {PLKeyLeft, true},  {PLKeyRight, true},  {PLKeyUp, true},       {PLKeyDown, true}, {PLKeyPlus, true},
      {PLKeyMinus, true}, {PLKeyPageUp, true}, {PLKeyPageDown, true}, {PLKeyF11, false}, {PLKeyM, false},
      {PLKeyH, false},    {PLKeyS, false},     {PLKeyEscape, false},  {PLKeyHome, false}};
  for (const auto& [k, repeats] : held) {
    probeLog().clear();
    PLInputEvent repeated = key(k);
    repeated.repeat = true;
    EXPECT_EQ(session.dispatch(repeated), repeats) << PLKeyName(k);
    EXPECT_EQ(!probeLog().empty(), repeats) << PLKeyName(k);
  }
  // F11, H and Escape act on the window, the help and the session without writing to the probe
  // log. Their repeats need these checks to show that nothing happened.
  EXPECT_FALSE(backend.isFullscreen());
  EXPECT_FALSE(session.overlays().helpShown());
  EXPECT_FALSE(session.quitRequested());
}

// One press closes everything that is open, the notices and the help together, and does not quit.
// The next press, with nothing left to close, does. With nothing open the first press already
// quits.
TEST_F(Session, EscapeClosesWhatIsOpenBeforeItQuits) {
  struct Case {
    const char* what;
    bool notice, help;
  };
  const Case cases[] = {
      {"nothing open", false, false}, {"a notice", true, false}, {"the help", false, true}, {"both", true, true}};
  for (const Case& c : cases) {
    launch();
    if (c.notice) session.overlays().addNotice("map1.png: missing");
    if (c.help) session.dispatch(key(PLKeyH));
    session.dispatch(key(PLKeyEscape));
    const bool opened = c.notice || c.help;
    EXPECT_EQ(session.quitRequested(), !opened) << c.what;
    EXPECT_TRUE(session.overlays().notices().empty()) << c.what;
    EXPECT_FALSE(session.overlays().helpShown()) << c.what;
    session.dispatch(key(PLKeyEscape));
    EXPECT_TRUE(session.quitRequested()) << c.what << ", then Escape again";
    // The next case launches the same session again and expects no quit request to be left over
    // from this one.
    session.teardown();
  }
}

// The key takes the button's own path: the action arrives with the button as its sender, as "from
// button" in the log shows, and the highlight of the press is gone again afterwards.
TEST_F(Session, LetterKeysPressTheirButtonsAsAClickWould) {
  launch();
  const struct {
    PLKey key;
    const char* button;
    const char* action;
  } cases[] = {
      {PLKeyM, "map", "pushMapButton from button"},
      {PLKeyV, "view", "pushViewButton"},
      {PLKeyO, "orbit", "panOrbitButton"},
      {PLKeyU, "up", "pushUpButton"},
  };
  for (const auto& c : cases) {
    probeLog().clear();
    session.dispatch(key(c.key));
    EXPECT_EQ(probeLog(), std::vector<std::string>{c.action}) << c.button;
    EXPECT_FALSE(static_cast<UIButton*>(session.object(c.button))->isHighlighted()) << c.button;
  }
  EXPECT_TRUE(gl()->touchLog.empty()) << "no touch reached the view under the buttons";
  EXPECT_FALSE(session.quitRequested());
}

TEST_F(Session, KeysPressNoButtonAClickCouldNotReach) {
  launch();
  static_cast<UIView*>(session.object("view"))->setHidden(YES);
  static_cast<UIView*>(session.object("orbit"))->setUserInteractionEnabled(NO);
  // Hiding the window puts out of reach even the buttons that are not hidden themselves, such as
  // "map" and "up". Whether a key may press a button thus depends on the views above it as well.
  static_cast<UIView*>(session.object("window"))->setHidden(YES);
  for (PLKey k : {PLKeyM, PLKeyV, PLKeyO, PLKeyU}) session.dispatch(key(k));
  // The message is evaluated only when the check fails, and then the log has an entry, so front()
  // is never called on an empty log.
  EXPECT_TRUE(probeLog().empty()) << probeLog().front();
}

// An object with the id "map" is still there, but it is a label and declares no key. The id alone
// must not make it a target, and a key that nobody takes is not an error.
TEST_F(Session, KeysWithoutTheirButtonsDoNothing) {
  std::string error;
  // Replaces the bundle's interface that SetUp() read, which works because nothing has been
  // launched yet.
  ASSERT_TRUE(PLParseInterface(
      R"({"objects": [{"class": "UIWindow", "frame": [0, 0, 100, 100], "visibleAtLaunch": true,
                       "subviews": [{"id": "map", "class": "UILabel", "frame": [0, 0, 50, 20]}]}]})",
      "t.json", contents, error));
  launch();
  for (PLKey k : {PLKeyM, PLKeyV, PLKeyO, PLKeyU}) session.dispatch(key(k));
  EXPECT_FALSE(session.quitRequested());
}

// A key is offered to the platform and the buttons first, and to the views only if neither takes
// it. The view logs the key's name and its own, hence "key pageup gl". F11, M, H and F1 are taken
// earlier, so the view's log must not mention them.
TEST_F(Session, KeysNoControlTakesGoToTheViewsAndThePlatformKeepsItsOwn) {
  launch();
  for (PLKey k : {PLKeyPageUp, PLKeyLeft, PLKeyF2, PLKeyR, PLKeyPlus}) session.dispatch(key(k));
  EXPECT_EQ(probeLog(),
            (std::vector<std::string>{"key pageup gl", "key left gl", "key f2 gl", "key r gl", "key plus gl"}));
  probeLog().clear();
  session.dispatch(key(PLKeyF11));
  session.dispatch(key(PLKeyM));
  // H and F1 show and hide the help.
  session.dispatch(key(PLKeyH));
  EXPECT_TRUE(session.overlays().helpShown());
  session.dispatch(key(PLKeyF1));
  EXPECT_FALSE(session.overlays().helpShown());
  EXPECT_EQ(probeLog(), std::vector<std::string>{"pushMapButton from button"}) << "none reached the view";
  static_cast<UIView*>(session.object("window"))->setHidden(YES);
  probeLog().clear();
  session.dispatch(key(PLKeyHome));
  EXPECT_TRUE(probeLog().empty()) << "a view a click could not reach gets no keys";
}

// A new button with a key is a change to the interface file alone: the key
// presses it and the state line reports its title.
TEST_F(Session, AButtonTheFileAddsTakesItsKeyAndReportsItsTitle) {
  std::string error;
  ASSERT_TRUE(PLParseInterface(
      R"({"objects": [{"class": "UIWindow", "frame": [0, 0, 200, 200], "visibleAtLaunch": true, "subviews": [
            {"id": "gl", "class": "ProbeGLView", "text": "gl", "frame": [0, 0, 200, 200]},
            {"id": "reset", "class": "UIButton", "key": "home", "stateName": "home", "title": "Home",
             "frame": [0, 150, 50, 40]},
            {"id": "note", "class": "UILabel", "stateName": "note", "text": "hello", "frame": [0, 0, 50, 20]},
            {"id": "zoom", "class": "UIButton", "key": "PageUp", "stateName": "zoom", "title": "+",
             "frame": [60, 150, 50, 40]}]}],
          "actions": [{"from": "reset", "action": "pushUpButton:", "to": "gl"},
                      {"from": "zoom", "action": "pushViewButton:", "to": "gl"}]})",
      "t.json", contents, error))
      << error;
  launch();
  // Home and PageUp go to the view in the bundle's interface; here buttons claim them, and the
  // view gets only M, which no button has. The file's "PageUp" names the same key as "pageup".
  session.dispatch(key(PLKeyHome));
  session.dispatch(key(PLKeyPageUp));
  session.dispatch(key(PLKeyM));
  EXPECT_EQ(probeLog(), (std::vector<std::string>{"pushUpButton", "pushViewButton", "key m gl"}));
  const std::string line = PLStateLine(session);
  // Looks at the raw text rather than parsed JSON, because the order of the fields matters here
  // and nlohmann::json would sort them. A label's text becomes a field of its own, while button
  // titles are gathered under "titles".
  EXPECT_NE(line.find(R"("note":"hello","titles":{"home":"Home","zoom":"+"},"framesDrawn":0,)"), std::string::npos)
      << line;
}

// Runs the test in a folder of its own, as the snapshot key writes to the current one.
class SnapshotKey : public Session {
 protected:
  // The fixture's own set-up comes first, so the interface file is read before the current folder
  // changes. The folder is emptied before use in case an earlier process with the same id left one
  // behind.
  void SetUp() override {
    Session::SetUp();
    previous_ = std::filesystem::current_path();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  // Undoes SetUp() in reverse: the process steps out of the folder before it is deleted, so it is
  // not left in a folder that no longer exists.
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
    Session::TearDown();
  }
  std::filesystem::path previous_;
  // One folder a process: CTest runs these tests side by side.
  std::filesystem::path dir_ =
      std::filesystem::path(testing::TempDir()) / ("pelmira-snapshot-key-" + std::to_string(getpid()));
};

TEST_F(SnapshotKey, SavesTheWindowsPictureUnderANewName) {
  launch();
  // The names this second and the next are taken: the key must not write over them.
  const std::time_t start = std::time(nullptr);
  // Each placeholder holds exactly the four bytes of "keep". The search below tells the new
  // picture from them by its size, and a placeholder that was written over would show up there
  // under a wrong name.
  for (std::time_t t : {start, start + 1}) std::ofstream(PLSnapshotName(t)) << "keep";
  testing::internal::CaptureStderr();
  session.dispatch(key(PLKeyS));
  const std::time_t end = std::time(nullptr);
  const std::string log = testing::internal::GetCapturedStderr();
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    if (entry.file_size() != 4) written.push_back(entry.path().filename().string());
  ASSERT_EQ(written.size(), 1u) << log;
  // The key read the clock between `start` and `end`, however slow the machine:
  // a taken second's name gets "-2", a later one's none.
  bool expected = false;
  // Accepts one name for each second the key may have seen. If `start` were 100, a picture saved
  // at 100 or 101 must end in "-2", as those names are taken, and one saved at 102 must carry the
  // plain name.
  for (std::time_t t = start; t <= end; ++t) expected |= written[0] == PLSnapshotName(t, t <= start + 1 ? 2 : 1);
  EXPECT_TRUE(expected) << written[0];
  EXPECT_NE(log.find("snapshot saved as " + written[0]), std::string::npos) << log;
  PLImage picture;
  ASSERT_TRUE(PLReadPng(written[0], picture, error_)) << error_;
  // The picture has the size of the bundle's window, 200 by 300.
  EXPECT_EQ(picture.width, 200);
  EXPECT_EQ(picture.height, 300);
}

// The real clock stands for a run with a window and the virtual clock for a headless one, which
// shows no notice. A saved picture is announced with its full path, a failure with the file name
// it could not write.
TEST_F(SnapshotKey, TheWindowSaysWhereTheSnapshotWentOrWhyNot) {
  launch();
  struct Case {
    const char* what;
    bool window, folderGone;
    std::string notice;  // how it starts; "" for none
  };
  const std::string here = std::filesystem::current_path().string();
  const Case cases[] = {
      {"saved", true, false, "Snapshot saved as " + here + "/pelmira-"},
      {"the folder gone", true, true, "Snapshot not saved: pelmira-"},
      {"headless", false, false, ""},
  };
  for (const Case& c : cases) {
    // The case before may have deleted the folder. It must be made and entered again, as the
    // process would otherwise stay in the deleted one even when a new folder has the same name.
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    if (c.folderGone) std::filesystem::remove_all(dir_);  // the current folder, deleted under the program
    if (c.window) NSRunLoop::mainRunLoop()->useRealClock();
    else NSRunLoop::mainRunLoop()->useVirtualClock(0);
    testing::internal::CaptureStderr();
    session.dispatch(key(PLKeyS));
    // Ends the capture and drops the log line; this test is only about the notice.
    testing::internal::GetCapturedStderr();
    if (c.notice.empty()) {
      EXPECT_TRUE(session.overlays().notices().empty()) << c.what;
    } else {
      ASSERT_EQ(session.overlays().notices().size(), 1u) << c.what;
      EXPECT_EQ(session.overlays().notices()[0].rfind(c.notice, 0), 0u)
          << c.what << ": " << session.overlays().notices()[0];
    }
    // The next case counts the notices, so the one from this case must be gone before it starts.
    session.dispatch(key(PLKeyEscape));  // closes the notice
  }
  // The run loop is shared by the whole process, so the clock is put back before anything else
  // uses it.
  NSRunLoop::mainRunLoop()->useVirtualClock(0);
}

// All three pictures are given the same fixed second, so only the counter can tell them apart: the
// first name has no number, the second ends in "-2" and the third in "-3".
TEST_F(SnapshotKey, NamesCountUpAndAFailureIsOneLogLine) {
  const std::time_t when = 1766002530;
  // Two by two pixels at four bytes each make the 16 bytes.
  PLImage picture{2, 2, std::vector<uint8_t>(16, 255)};
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    std::string path;
    ASSERT_TRUE(PLWriteNewSnapshot(".", when, picture, path, error_)) << error_;
    paths.push_back(path);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{PLSnapshotName(when), PLSnapshotName(when, 2), PLSnapshotName(when, 3)}));
  // pelmira-YYYYMMDD-HHMMSS-3.png
  const std::string& third = paths[2];
  // The length adds up as 8 for "pelmira-", 8 for the date, 1 for the hyphen, 6 for the time, 2
  // for "-3" and 4 for ".png", which is 29.
  ASSERT_EQ(third.size(), 29u) << third;
  EXPECT_EQ(third.substr(0, 8), "pelmira-");
  EXPECT_EQ(third.substr(23), "-3.png");
  // The date takes positions 8 to 15 and the time 17 to 22; 16 is the hyphen between them. Only
  // their form is checked, not which date and time they give.
  for (size_t i : {8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22}) EXPECT_TRUE(std::isdigit(third[i])) << third;
  std::string path;
  EXPECT_FALSE(PLWriteNewSnapshot("no-such-folder", when, picture, path, error_));
  EXPECT_EQ(error_.rfind("no-such-folder/" + PLSnapshotName(when) + ": cannot write the snapshot", 0), 0u) << error_;
  EXPECT_FALSE(PLWriteNewSnapshot(".", when, PLImage{}, path, error_));
  // Names one to three are taken, so a file left behind by the failed write of an empty picture
  // would have number 4.
  EXPECT_FALSE(std::filesystem::exists(PLSnapshotName(when, 4))) << "a failed write leaves no file";
}

// Sides over 4096 are cut to 4096, each on its own. A size with a zero, negative, NaN or infinite
// side is ignored as a whole: after {4096, 50}, the row {0, 300} does not even take the height.
// The rows share one session and build on each other, so their order matters.
TEST_F(Session, WindowSizesStayWithinWhatAWindowCanBe) {
  launch();
  const struct {
    float width, height;
    CGSize expect;
  } cases[] = {
      {300, 200, {300, 200}}, {100000, 50, {4096, 50}},    {0, 300, {4096, 50}},     {-5, -5, {4096, 50}},
      {NAN, 200, {4096, 50}}, {INFINITY, 200, {4096, 50}}, {250, 5000, {250, 4096}},
  };
  for (const auto& c : cases) {
    session.dispatch(event(PLInputEvent::Resized, c.width, c.height));
    EXPECT_FLOAT_EQ(session.window()->frame().size.width, c.expect.width) << c.width << " x " << c.height;
    EXPECT_FLOAT_EQ(session.window()->frame().size.height, c.expect.height) << c.width << " x " << c.height;
  }
}

// Of the four events two must leave no trace. The touch down at NaN does not count as a tap, so
// `taps` is 1, and the move to infinity does not become the previous position, so "prev" is still
// 100,100.
TEST_F(Session, TouchesWithoutAPlaceAreDropped) {
  launch();
  session.dispatch(event(PLInputEvent::TouchDown, NAN, 100));
  session.dispatch(event(PLInputEvent::TouchDown, 100, 100));
  session.dispatch(event(PLInputEvent::TouchMove, 100, INFINITY));
  session.dispatch(event(PLInputEvent::TouchUp, 100, 100));
  // Must stop the test when it fails, since the second entry is read next.
  ASSERT_EQ(gl()->touchLog.size(), 2u);
  EXPECT_EQ(gl()->touchLog[1], "ended 100,100 prev 100,100 taps 1 mine 1");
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
  // Still two entries, both from the first tap: the tap on the button did not pass through to the
  // view.
  EXPECT_EQ(gl()->touchLog.size(), 2u);
  EXPECT_EQ(probeLog(), std::vector<std::string>{"pushMapButton from button"});
}

// Frames change as soon as the resize is dispatched, layer included, while the view's own layout
// waits for the next layout() call. Launching does not lay the view out either, so the count is 1
// after the first call.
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

// Titles are reported under each button's state name, which may differ from its id: the object
// "orbit" appears as "panOrbit".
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
  // Views are made during launch, so the flag has to be set before it.
  ProbeGLView::failCreation = true;
  launch();
  nlohmann::json s = state();
  EXPECT_FALSE(s.contains("probe_gl"));
  EXPECT_EQ(s["titles"]["up"], "Up");
}

// The virtual clock's zero shows as 12:00, and seconds are cut off, not rounded. After 3600 + 59
// seconds the time is 13:00:59 and still reads "13:00"; one second more makes it "13:01".
TEST_F(Session, StatusBarFollowsTheApplicationAndTheVirtualClock) {
  launch();
  EXPECT_FALSE(session.presenter().statusBar().shown);
  session.application()->setStatusBarStyle(UIStatusBarStyleBlackTranslucent, NO);
  session.application()->setStatusBarHidden(NO, YES);
  PLStatusBar bar = session.presenter().statusBar();
  EXPECT_TRUE(bar.shown);
  EXPECT_EQ(bar.style, UIStatusBarStyleBlackTranslucent);
  EXPECT_EQ(bar.timeText, "12:00");
  NSRunLoop::mainRunLoop()->advance(3600 + 59);
  EXPECT_EQ(session.presenter().statusBar().timeText, "13:00");
  NSRunLoop::mainRunLoop()->advance(1);
  EXPECT_EQ(session.presenter().statusBar().timeText, "13:01");
}

// Asking uses up the answer: pictureChanged() reports a change once and is false until something
// else changes. Each check below therefore also clears the way for the next. One second on the
// clock is no change, because the status bar shows only minutes.
TEST_F(Session, PictureChangesWhenWhatItShowsChanges) {
  launch();
  EXPECT_TRUE(session.presenter().pictureChanged()) << "the first picture";
  EXPECT_FALSE(session.presenter().pictureChanged());
  NSRunLoop::mainRunLoop()->advance(1);
  EXPECT_FALSE(session.presenter().pictureChanged()) << "nothing drew, no minute passed";
  static_cast<UILabel*>(session.object("label"))->setText("Fly");
  EXPECT_TRUE(session.presenter().pictureChanged()) << "a label's text";
  static_cast<UIButton*>(session.object("up"))->setTitle("Down", UIControlStateNormal);
  EXPECT_TRUE(session.presenter().pictureChanged()) << "a button's title";
  session.dispatch(event(PLInputEvent::TouchDown, 30, 265));
  EXPECT_TRUE(session.presenter().pictureChanged()) << "a button's highlight";
  session.dispatch(event(PLInputEvent::TouchCancel));
  EXPECT_TRUE(session.presenter().pictureChanged());
  session.resize({250, 300});
  EXPECT_TRUE(session.presenter().pictureChanged()) << "the window's size";
  session.application()->setStatusBarHidden(NO, NO);
  EXPECT_TRUE(session.presenter().pictureChanged()) << "the status bar";
}

// A view at rest presents the same pixels every frame: the window's picture
// is then not composed again, while any change at all gives a new one that is
// what the compositor makes of the window as it is.
TEST_F(Session, FrameThatComesOutTheSameIsNotComposedAgain) {
  launch();
  // The view's layer is given pictures directly, so the test decides exactly which pixels the view
  // presents without drawing anything.
  auto* layer = static_cast<CAEAGLLayer*>(static_cast<UIView*>(session.object("glView"))->layer());
  PLImage still{200, 300, std::vector<uint8_t>(200 * 300 * 4, 90)};
  // pictureChanged() says yes to every presented frame, even one with the same pixels. Comparing
  // the pixels is left to composeChangedFrame(), which answers null when nothing differs.
  const auto present = [&](const PLImage& picture) {
    layer->setPresentedPictureForTesting(picture);
    EXPECT_TRUE(session.presenter().pictureChanged()) << "a new frame is announced";
  };
  const auto expectNew = [&](const char* what) {
    // The picture is read after compose() has run below, so composing afresh must leave the one
    // behind this pointer as it is.
    const PLImage* picture = session.presenter().composeChangedFrame();
    ASSERT_NE(picture, nullptr) << what;
    const PLImage fresh = session.presenter().compose();
    EXPECT_EQ(picture->width, fresh.width) << what;
    EXPECT_TRUE(picture->rgba == fresh.rgba) << what;
  };
  present(still);
  expectNew("the first frame");
  present(still);
  EXPECT_EQ(session.presenter().composeChangedFrame(), nullptr) << "the same pixels again";
  PLImage moved = still;
  // Row 150, column 100, first channel: (150 * 200 + 100) * 4 = byte 120400. A change from 90 to
  // 91 in that single byte must be enough for a new picture.
  moved.rgba[(150 * 200 + 100) * 4] = 91;  // one channel of one pixel
  present(moved);
  expectNew("one pixel changed");
  present(moved);
  EXPECT_EQ(session.presenter().composeChangedFrame(), nullptr);
  // 300 by 200 needs the same 240000 bytes as 200 by 300, so comparing the bytes alone would not
  // be enough; the width and height have to count as well.
  const PLImage wider{300, 200, std::vector<uint8_t>(300 * 200 * 4, 90)};
  present(wider);
  expectNew("the same bytes in another shape");
  // The layer's pixels stay the same here, so the change has to be noticed from the views around
  // it.
  static_cast<UILabel*>(session.object("label"))->setText("Fly");
  EXPECT_TRUE(session.presenter().pictureChanged());
  expectNew("a label's text over an unchanged layer");
  present(wider);
  EXPECT_EQ(session.presenter().composeChangedFrame(), nullptr);
  static_cast<UIView*>(session.object("label"))->setHidden(YES);
  EXPECT_TRUE(session.presenter().pictureChanged());
  expectNew("a view hidden");
}

TEST_F(Session, TeardownStopsLeftoverTimersAndFreesTheDelegateLast) {
  launch();
  // A timer on the view that nobody stops: teardown still lets it go.
  NSTimer::scheduledTimerWithTimeInterval(
      0.1, gl(), [](NSObject*, NSObject*) {}, nullptr, YES);
  // The fixture tears down once more after the test, which must then find nothing left to do.
  session.teardown();
  ASSERT_FALSE(probeLog().empty());
  EXPECT_EQ(probeLog().front(), "dealloc delegate");
  // The timer repeats and is never stopped by its owner. Had it outlived the session, it would
  // stay on the shared run loop and could fire for a view that is gone.
  EXPECT_EQ(NSRunLoop::mainRunLoop()->scheduledTimerCount(), 0u);
}

// The file parses, since ProbeObject is a known class; that it cannot serve as a delegate only
// comes out at launch. The message still names "t.json", so the parsed interface keeps its file's
// name. TearDown() then checks that the refused launch left nothing alive.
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
  // Names the class to make when the interface has no "applicationDelegate". The log proves that
  // one was made and told of the launch as usual.
  settings.delegateClass = "ProbeDelegate";
  ASSERT_TRUE(session.launch(noDelegate, settings, error)) << error;
  EXPECT_EQ(probeLog(), (std::vector<std::string>{"didFinishLaunching", "didBecomeActive"}));
}

PLInputEvent wheel(float steps, float x, float y) {
  PLInputEvent e = event(PLInputEvent::Wheel, x, y);
  e.steps = steps;
  return e;
}

// The id tells fingers apart; 0 serves for tests with only one touch.
PLInputEvent touch(PLInputEvent::Kind kind, float x, float y, long id = 0) {
  PLInputEvent e = event(kind, x, y);
  e.touchId = id;
  return e;
}

// The wheel starts at the view the pointer hits and may only climb to its superviews. A button
// lies beside the view in the window, so its wheel never gets to the view below it. Zero and NaN
// steps are dropped.
TEST_F(Session, TheWheelGoesToTheViewUnderThePointer) {
  launch();
  session.dispatch(wheel(2, 100, 120));
  session.dispatch(wheel(-0.5f, 5, 5));
  session.dispatch(wheel(1, 20, 260));  // over a button, whose superview is the window: nobody takes it
  session.dispatch(wheel(0, 100, 120));
  session.dispatch(wheel(NAN, 100, 120));
  EXPECT_EQ(probeLog(), (std::vector<std::string>{"wheel 2 at 100,120 gl", "wheel -0.5 at 5,5 gl"}));
}

// A touch belongs to whoever took its start. The one that closes the notices is swallowed until it
// ends, although they are gone by the time it moves; otherwise the view would get a move and an
// end without a beginning.
TEST_F(Session, AClickOnTheNoticesClosesThemAndGoesNoFurther) {
  launch();
  auto* gl = static_cast<ProbeView*>(session.object("glView"));
  session.overlays().addNotice("map1.png: missing");
  const PLPixelRect box = PLNoticeRect(200, 300, session.overlays().overlay());
  // An empty rectangle would put the clicks below in the wrong place, so the test stops here.
  ASSERT_LT(box.x0, box.x1);
  // A click beside the notices reaches the view and leaves them.
  EXPECT_TRUE(session.dispatch(touch(PLInputEvent::TouchDown, 100, float(box.y1 + 5))));
  session.dispatch(touch(PLInputEvent::TouchUp, 100, float(box.y1 + 5)));
  EXPECT_EQ(gl->touchLog.size(), 2u);
  EXPECT_EQ(session.overlays().notices().size(), 1u);
  // One on them closes them; its moves and end go nowhere either.
  const float x = float(box.x0 + 2), y = float(box.y0 + 2);
  EXPECT_FALSE(session.dispatch(touch(PLInputEvent::TouchDown, x, y)));
  EXPECT_TRUE(session.overlays().notices().empty());
  EXPECT_FALSE(session.dispatch(touch(PLInputEvent::TouchMove, 100, 200)));
  EXPECT_FALSE(session.dispatch(touch(PLInputEvent::TouchUp, 100, 200)));
  EXPECT_EQ(gl->touchLog.size(), 2u);
  // The next click is the view's again.
  EXPECT_TRUE(session.dispatch(touch(PLInputEvent::TouchDown, x, y)));
  EXPECT_EQ(gl->touchLog.size(), 3u);
}

TEST_F(Session, HelpShowsTheViewsTextOverThePictureAndGoesAgain) {
  launch();
  static_cast<ProbeView*>(session.object("glView"))->help = "Probe\nDrag\tlog the touch";
  session.layout();
  // The picture without the help, compared at the end to show that closing the help leaves no
  // trace.
  const PLImage before = session.presenter().compose();
  session.dispatch(key(PLKeyH));
  // The view's lines, the keys the interface file gives its buttons, the platform's keys.
  const std::string platformKeys = "S\tsave the picture\nF11\tfull screen\nH, F1\tthis help\nEscape\tquit";
  EXPECT_EQ(session.overlays().overlay().help,
            "Probe\nDrag\tlog the touch\nM\tthe Map button\nV\tthe 3D button\nO\tthe Orbit button\nU\tthe Up button\n" +
                platformKeys);
  // A button's line follows its title, and a hidden one's goes.
  auto* map = static_cast<UIButton*>(session.object("map"));
  map->setTitle("Sat", UIControlStateNormal);
  static_cast<UIView*>(session.object("up"))->setHidden(YES);
  EXPECT_EQ(session.overlays().overlay().help,
            "Probe\nDrag\tlog the touch\nM\tthe Sat button\nV\tthe 3D button\nO\tthe Orbit button\n" + platformKeys);
  // The title and the hidden button are put back so that only the help panel can differ from
  // `before`.
  map->setTitle("Map", UIControlStateNormal);
  static_cast<UIView*>(session.object("up"))->setHidden(NO);
  const PLImage shown = session.presenter().compose();
  ASSERT_EQ(shown.rgba.size(), before.rgba.size());
  size_t changed = 0;
  // Counts bytes, not pixels: one pixel can add up to four.
  for (size_t i = 0; i < shown.rgba.size(); ++i) changed += shown.rgba[i] != before.rgba[i];
  EXPECT_GT(changed, 1000u) << "a panel with three lines, not a speck";
  EXPECT_TRUE(session.presenter().pictureChanged());
  session.dispatch(key(PLKeyF1));
  EXPECT_TRUE(session.overlays().overlay().help.empty());
  EXPECT_EQ(session.presenter().compose().rgba, before.rgba);
}

// The hint stays opaque until one second is left, and then its opacity is the time remaining: at
// 2.5 of 3 seconds that is 0.5. Once it is over the text is empty too, not just invisible.
TEST_F(Session, TheHintFadesOverItsLastSecond) {
  launch();
  NSRunLoop* loop = NSRunLoop::mainRunLoop();
  session.overlays().showHint("H for help", 3);
  const struct {
    double at;
    float opacity;
  } steps[] = {{0, 1}, {1.5, 1}, {2.5, 0.5f}, {3.25, 0}};
  double now = 0;
  for (const auto& s : steps) {
    // `at` is counted from the start while advance() takes a step, so the steps are 0, 1.5, 1 and
    // 0.75 seconds.
    loop->advance(s.at - now);
    now = s.at;
    const PLOverlay o = session.overlays().overlay();
    EXPECT_FLOAT_EQ(o.hintOpacity, s.opacity) << s.at;
    EXPECT_EQ(o.hint, s.opacity > 0 ? "H for help" : "") << s.at;
  }
  // H itself ends the hint at once.
  session.overlays().showHint("H for help", 3);
  session.dispatch(key(PLKeyH));
  EXPECT_EQ(session.overlays().overlay().hint, "");
}

// An input moves the hint's end to one second later. The hint is set for 5 seconds and the input
// comes after 1, so half a second later the opacity is 0.5 and another half second later the text
// is gone. Losing focus or resizing is no input from the user, and leaves the hint at full
// strength.
TEST_F(Session, TheFirstInputStartsTheHintsFade) {
  launch();
  NSRunLoop* loop = NSRunLoop::mainRunLoop();
  PLInputEvent wheel = event(PLInputEvent::Wheel, 100, 100);
  wheel.steps = 1;
  struct Case {
    const char* what;
    PLInputEvent input;
    bool fades;
  };
  const Case cases[] = {
      {"touch", event(PLInputEvent::TouchDown, 150, 200), true},
      {"arrow key", key(PLKeyLeft), true},
      {"wheel", wheel, true},
      {"focus lost", event(PLInputEvent::FocusLost), false},
      {"resize", event(PLInputEvent::Resized, 300, 460), false},
  };
  for (const Case& c : cases) {
    session.overlays().showHint("H for help", 5);
    loop->advance(1);
    session.dispatch(c.input);
    // Ends the touch, so the following cases do not run with a finger still down.
    if (c.input.kind == PLInputEvent::TouchDown) session.dispatch(event(PLInputEvent::TouchUp, 150, 200));
    loop->advance(0.5);
    EXPECT_FLOAT_EQ(session.overlays().overlay().hintOpacity, c.fades ? 0.5f : 1.0f) << c.what;
    loop->advance(0.5);
    EXPECT_EQ(session.overlays().overlay().hint, c.fades ? "" : "H for help") << c.what;
    // Makes the application active again after the case that took the focus away; after the others
    // it changes nothing.
    session.dispatch(event(PLInputEvent::FocusGained));
  }
}

// A drop stops the loop with the same request as a quit. takeOpenRequest() hands the path over
// once and withdraws the request, so the loop must call it to tell a place to open from a real
// quit, where the path is empty.
TEST_F(Session, ADropAsksTheLoopToOpenThePlace) {
  launch();
  PLInputEvent drop = event(PLInputEvent::Drop);
  drop.path = "/somewhere/else";
  session.dispatch(drop);
  EXPECT_TRUE(session.quitRequested());
  EXPECT_EQ(session.takeOpenRequest(), "/somewhere/else");
  EXPECT_FALSE(session.quitRequested());
  EXPECT_EQ(session.takeOpenRequest(), "");
}

// Puts both of its arguments into the messages, so the test can see which folder and which limit
// the check was called with.
std::vector<std::string> TwoProblems(const std::string& dir, int maxTextureSide) {
  return {"a.png: missing (" + dir + ")", "b.txt: limit " + std::to_string(maxTextureSide)};
}

TEST_F(Session, TheBundleCheckGoesToStandardErrorAndToTheNotices) {
  // The registered check is shared by the process, so it is kept here and put back at the end.
  const PLResourceCheck before = PLRegisteredResourceCheck();
  PLRegisterResourceCheck(TwoProblems);
  launch();
  // Headless runs check at once without notices; the window in the background with them.
  for (auto [background, notify] : {std::pair{false, false}, {false, true}, {true, true}}) {
    while (!session.overlays().notices().empty()) {  // close them
      // Worked out anew on each pass, as the rectangle depends on the notices being shown. The
      // click goes just inside its corner.
      const PLPixelRect box = PLNoticeRect(200, 300, session.overlays().overlay());
      session.dispatch(touch(PLInputEvent::TouchDown, float(box.x0 + 1), float(box.y0 + 1), 5));
      session.dispatch(touch(PLInputEvent::TouchUp, float(box.x0 + 1), float(box.y0 + 1), 5));
    }
    // Capturing starts before checkBundle(), because a check that is not in the background may
    // print straight away.
    testing::internal::CaptureStderr();
    session.overlays().checkBundle("/bundle", background, notify);
    // Waits for the background check rather than polling against a deadline.
    session.overlays().collectBundleProblems(background);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Pelmira: /bundle/a.png: missing (/bundle)\nPelmira: /bundle/b.txt: limit 0\n"),
              std::string::npos)
        << err;
    // Every run writes the problems to standard error, with the bundle's path in front. Only runs
    // with `notify` show them in the window too, and there without that path.
    EXPECT_EQ(
        session.overlays().notices(),
        notify ? (std::vector<std::string>{"a.png: missing (/bundle)", "b.txt: limit 0"}) : std::vector<std::string>{});
  }
  PLRegisterResourceCheck(before);
}

}  // namespace
