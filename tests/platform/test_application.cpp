// UIApplicationMain end to end on the test bundle: command line, bundle and
// file errors with their exit status, headless scripts, the window's loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "AppSession.h"
#include "HeadlessBackend.h"
#include "WindowLoop.h"
#include "image/Png.h"
#include "probes.h"

namespace fs = std::filesystem;

namespace {

// Runs UIApplicationMain inside the test process with made-up arguments and compares its exit
// status and captured output with what is expected. Small bundles and scripts are written to
// temporary folders, while the probe classes record callbacks in a shared log and count their live
// objects, so a test can also see what a run did and freed. Two tests bypass the command line and
// drive PLRunWindowLoop over a headless back-end with queued events. The log, the live counts and
// the main run loop are shared by the whole process, so the fixture empties the log before each
// test and checks the counts and timers after it.
const std::string kBundle = PL_TEST_BUNDLE;

struct MainRun {
  int status;
  std::string out, err;
};

// Puts the program's name in front as argv[0]. args is taken by value, so its strings are writable
// and outlive the call. The call must return rather than end the process, or the captured text
// would be lost with it.
MainRun runMain(std::vector<std::string> args) {
  args.insert(args.begin(), "Pelmira");
  // argv points into the strings of args, so args must not grow or change from here on.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // The closing null is not counted in argc: for {"--version"} argc is 2 and argv has three
  // entries.
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = UIApplicationMain(int(args.size()), argv.data(), nullptr, nullptr);
  // Fetching the captured text also ends the capture, so both streams are fetched even when a test
  // looks at only one.
  MainRun r{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
  return r;
}

// A folder of the test's own with the given files.
class TempBundle {
 public:
  // One folder a process: other runs of these tests may be going on beside this one.
  explicit TempBundle(const std::string& name)
      : dir_(fs::path(testing::TempDir()) / ("pelmira-" + name + "-" + std::to_string(getpid()))) {
    // Two folders of the same name in one process, or a process id used again, would otherwise
    // bring in stale files.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~TempBundle() { fs::remove_all(dir_); }
  // A file of the same name is overwritten, and the returned reference lets calls chain. The
  // temporary stream closes at the end of its statement, so the text is on disk before a run reads
  // it.
  TempBundle& file(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return *this;
  }
  // With no name this is the folder itself, as --bundle takes it. A named file need not exist yet,
  // which lets tests name the pictures a run is to write.
  std::string path(const std::string& name = "") const { return name.empty() ? dir_.string() : (dir_ / name).string(); }

 private:
  fs::path dir_;
};

class Application : public ::testing::Test {
 protected:
  void SetUp() override {
    // Emptied here and not in runMain, so a test that wants the entries of a single run has to
    // make only one.
    probeLog().clear();
    ProbeGLView::failCreation = false;
  }
  void TearDown() override {
    EXPECT_EQ(ProbeView::alive, 0);
    EXPECT_EQ(ProbeDelegate::alive, 0);
    // The main run loop outlives a run, so a timer left on it could still fire during a later
    // test.
    EXPECT_EQ(NSRunLoop::mainRunLoop()->scheduledTimerCount(), 0u);
  }
};

TEST_F(Application, VersionAndHelp) {
  MainRun v = runMain({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "Pelmira 1.0.0\n");
  MainRun h = runMain({"--help"});
  EXPECT_EQ(h.status, 0);
  // Only one option is looked for, so the help text can grow without breaking this.
  EXPECT_NE(h.out.find("--snapshot FILE"), std::string::npos);
}

TEST_F(Application, BadCommandLineIsOneLineAndStatusTwo) {
  MainRun r = runMain({"--zoom", "12"});
  EXPECT_EQ(r.status, 2);
  // The whole text is compared: the option, the value as it was given and the range that 12 falls
  // outside.
  EXPECT_EQ(r.err, "Pelmira: --zoom '12': give a whole number from 1 to 8\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(Application, HeadlessScriptPrintsStateLinesOnly) {
  MainRun r = runMain({"--headless", "--bundle", kBundle, "--script", kBundle + "/walk.script"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Exactly one line must be there before the parse, because json::parse throws on empty input and
  // on a second value after the first.
  ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  nlohmann::json s = nlohmann::json::parse(r.out);
  EXPECT_EQ(s["probe_gl"], 4) << "down, two moves and up reached the view";
  EXPECT_EQ(s["time"], 0.5);
  EXPECT_EQ(s["label"], "Walk");
  EXPECT_EQ(probeLog().front(), "didFinishLaunching");
  EXPECT_NE(std::find(probeLog().begin(), probeLog().end(), "pushMapButton from button"), probeLog().end());
}

TEST_F(Application, ScriptLinesRunInOrderWithLayoutBetween) {
  TempBundle t("order");
  // The state lines bracket the changes: active is 1 at the first, 0 after resign and 1 again
  // after activate, and wait 1 has moved the time to 1 by the third.
  t.file("s.script", "state\nresign\nstate\nactivate\nresize 300 200\nwait 1\nstate\n");
  MainRun r = runMain({"--bundle", kBundle, "--script", t.path("s.script")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::vector<nlohmann::json> states;
  while (std::getline(lines, line)) states.push_back(nlohmann::json::parse(line));
  // Stops here if a line is missing, as the checks below index the vector.
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[0]["active"], 1);
  EXPECT_EQ(states[1]["active"], 0);
  EXPECT_EQ(states[2]["active"], 1);
  // The JSON library compares numbers by value, so 1 and 1.0 both pass.
  EXPECT_EQ(states[2]["time"], 1);
  // The whole log is compared, so an additional callback fails as well as a missing one. The end
  // of the run frees the delegate before the drawing view.
  EXPECT_EQ(probeLog(), (std::vector<std::string>{"didFinishLaunching", "didBecomeActive", "willResignActive",
                                                  "didBecomeActive", "dealloc delegate", "dealloc gl"}));
}

TEST_F(Application, ScriptKeysTakeTheWindowsPathAndEscapeEndsTheScript) {
  TempBundle t("keys");
  t.file("s.script", "key m\nkey F11\nstate\nkey escape\nstate\nkey fly\n");
  MainRun r = runMain({"--bundle", kBundle, "--script", t.path("s.script"), "--snapshot", t.path("end.png")});
  ASSERT_EQ(r.status, 2) << "a bad line after the escape is still refused before the run";
  EXPECT_NE(r.err.find("s.script:6: 'key': unknown key 'fly'"), std::string::npos) << r.err;

  t.file("s.script", "key m\nkey F11\nstate\nkey escape\nstate\n");
  r = runMain({"--bundle", kBundle, "--script", t.path("s.script"), "--snapshot", t.path("end.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The one line comes from the state before the escape.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "nothing ran after the escape: " << r.out;
  // The script holds no press command, so this entry can only come from the key m.
  EXPECT_NE(std::find(probeLog().begin(), probeLog().end(), "pushMapButton from button"), probeLog().end());
  EXPECT_TRUE(fs::exists(t.path("end.png"))) << "the end of the script came as usual";
}

TEST_F(Application, RefusalsNameTheFileAndTheProblem) {
  TempBundle noInfo("noinfo");
  TempBundle badInfo("badinfo");
  // The key is there but holds a number, where a file name belongs.
  badInfo.file("Info.json", "{\"mainInterfaceFile\": 7}");
  TempBundle missing("missing");
  missing.file("Info.json", "{\"mainInterfaceFile\": \"Gone.json\"}");
  TempBundle malformed("malformed");
  malformed.file("Info.json", "{\"mainInterfaceFile\": \"I.json\"}").file("I.json", "{\"objects\": [}");
  TempBundle unknown("unknown");
  unknown.file("Info.json", "{\"mainInterfaceFile\": \"I.json\"}")
      .file("I.json", R"({"objects": [{"id": "d", "class": "NoSuchDelegate"}]})");
  TempBundle script("script");
  script.file("s.script", "state\nwait 1\nfly away\n");
  TempBundle infoFolder("infofolder");
  // A folder takes the name of the file, so a check that the path merely exists would not be
  // enough.
  fs::create_directories(infoFolder.path("Info.json"));
  TempBundle bigWindow("bigwindow");
  // The width of 5000 is over the limit of 4096 while the height of 100 is within it, so one side
  // alone is enough for a refusal.
  bigWindow.file("Info.json", "{\"mainInterfaceFile\": \"I.json\"}")
      .file("I.json", R"({"objects": [{"class": "UIWindow", "frame": [0, 0, 5000, 100], "visibleAtLaunch": true}]})");
  TempBundle interfaceFolder("interfacefolder");
  interfaceFolder.file("Info.json", "{\"mainInterfaceFile\": \"I.json\"}");
  fs::create_directories(interfaceFolder.path("I.json"));
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--headless", "--bundle", noInfo.path()}, noInfo.path() + ": not a resource bundle (it holds no Info.json)"},
      {{"--headless", "--bundle", badInfo.path()}, badInfo.path("Info.json") + ": \"mainInterfaceFile\" must name"},
      {{"--headless", "--bundle", missing.path()},
       missing.path("Info.json") + ": the main interface file \"Gone.json\" is not in the bundle"},
      {{"--headless", "--bundle", malformed.path()}, malformed.path("I.json") + ": malformed JSON: parse error"},
      {{"--headless", "--bundle", unknown.path()},
       unknown.path("I.json") + ": object 'd': unknown class 'NoSuchDelegate'"},
      {{"--bundle", kBundle, "--script", script.path("s.script")},
       script.path("s.script") + ":3: unknown command 'fly'"},
      {{"--headless", "--bundle", infoFolder.path()},
       infoFolder.path("Info.json") + ": is a folder, not the information file"},
      {{"--headless", "--bundle", bigWindow.path()},
       bigWindow.path("I.json") + ": the window's frame is 5000 x 100 points; a window may be at most 4096 a side"},
      {{"--headless", "--bundle", interfaceFolder.path()},
       interfaceFolder.path("I.json") + ": is a folder, not the interface file"},
  };
  for (const auto& c : cases) {
    MainRun r = runMain(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    // rfind with position 0 can match only at the very start, so this is a prefix test; the
    // message may go on after the part given in the table.
    EXPECT_EQ(r.err.rfind("Pelmira: " + c.message, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "") << "nothing runs before the files are checked";
  }
}

TEST_F(Application, AScriptStopsAtACommandThatCannotRun) {
  TempBundle t("nobutton");
  t.file("Info.json", "{\"mainInterfaceFile\": \"I.json\"}")
      .file("I.json", R"({"objects": [{"class": "UIWindow", "frame": [0, 0, 100, 100], "visibleAtLaunch": true}]})")
      .file("s.script", "state\npress up\nstate\n");
  MainRun r = runMain({"--bundle", t.path(), "--script", t.path("s.script")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Pelmira: " + t.path("s.script") + ":2: there is no control 'up' in the interface\n");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "the first state line was printed";
}

TEST_F(Application, AScriptFromStandardInputAndTheBundleARecordingNames) {
  TempBundle t("stdin-script");
  const std::string body = "wait 0.5\nstate\n";
  t.file("plain.script", body);
  // The run from a file gives the output that the runs from standard input have to match.
  MainRun fromFile = runMain({"--bundle", kBundle, "--script", t.path("plain.script")});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  // The notice prints the bundle's absolute, normalised path, whatever form kBundle has.
  const std::string here = fs::absolute(kBundle).lexically_normal().string();
  struct Case {
    const char* what;
    std::string header;
    std::string err;  // a line standard error must hold; "" for none about the bundle
  };
  // The header is a comment line in front of the same body, so it may change what standard error
  // says but not the state lines.
  const Case cases[] = {
      {"no recording", "", ""},
      {"recorded here", "# bundle: " + here + "\n", ""},
      {"recorded elsewhere", "# bundle: /elsewhere/town\n",
       "Pelmira: the script was recorded with the bundle /elsewhere/town; it runs with " + here + "\n"},
  };
  for (const Case& c : cases) {
    t.file("in.script", c.header + body);
    // Points the process's standard input at the file. It is reopened for each case, so that the
    // run reads the newly written text from its first byte.
    ASSERT_NE(std::freopen(t.path("in.script").c_str(), "r", stdin), nullptr);
    MainRun r = runMain({"--bundle", kBundle, "--script", "-"});
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, fromFile.out) << c.what << ": the state lines are those of the same script from a file";
    // Only the notice is ruled out here, so other lines on standard error do not fail the case.
    if (c.err.empty()) EXPECT_EQ(r.err.find("was recorded with"), std::string::npos) << c.what << ": " << r.err;
    else EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << ": " << r.err;
  }
  // A bad line names standard input.
  t.file("in.script", "jump\n");
  ASSERT_NE(std::freopen(t.path("in.script").c_str(), "r", stdin), nullptr);
  MainRun bad = runMain({"--bundle", kBundle, "--script", "-"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err.rfind("Pelmira: standard input:1: ", 0), 0u) << bad.err;
  // Leaves later tests an empty input instead of a file that goes away with the folder.
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
}

TEST_F(Application, SnapshotWritesTheComposedPicture) {
  TempBundle t("snapshot");
  // One run takes a picture both ways, by the script's command and by the option at the end of the
  // script, and both must have the size given by --size.
  t.file("s.script", "snapshot " + t.path("first.png") + "\n");
  MainRun r = runMain(
      {"--size", "240x360", "--bundle", kBundle, "--script", t.path("s.script"), "--snapshot", t.path("last.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"first.png", "last.png"}) {
    PLImage image;
    std::string error;
    ASSERT_TRUE(PLReadPng(t.path(name), image, error)) << error;
    EXPECT_EQ(image.width, 240) << name;
    EXPECT_EQ(image.height, 360) << name;
  }
}

TEST_F(Application, WindowLoopDeliversEventsShowsThePictureAndQuits) {
  PLInterfaceFile contents;
  std::string error;
  ASSERT_TRUE(PLReadInterfaceFile(kBundle + "/Interface.json", contents, error)) << error;
  PLHeadlessBackend backend;
  ASSERT_TRUE(backend.open(200, 300, 1, error));
  {
    // The session works through a pointer to the back-end, so it lives in an inner block and is
    // gone first. The back-end stays and can be asked what was shown.
    PLAppSession session(&backend);
    ASSERT_TRUE(session.launch(contents, PLLaunchSettings(), error)) << error;
    PLInputEvent e;
    // This point lies on the map button, whose top edge is at 250 in a window 300 high.
    e.x = 30, e.y = 265;
    // Down and up make a tap on the button. Escape comes last because it ends the loop.
    for (auto kind : {PLInputEvent::TouchDown, PLInputEvent::TouchUp, PLInputEvent::Key}) {
      e.kind = kind;
      e.key = PLKeyEscape;
      backend.queue(e);
    }
    EXPECT_EQ(PLRunWindowLoop(session, backend), 0);
  }
  EXPECT_GE(backend.showCount(), 1);
  EXPECT_EQ(backend.lastShown().width, 200);
  EXPECT_NE(std::find(probeLog().begin(), probeLog().end(), "pushMapButton from button"), probeLog().end());
}

// Work the first picture does not need (the bundle check) waits until a
// picture is on screen, and runs once.
TEST_F(Application, WindowLoopRunsTheLaterWorkOnceAfterTheFirstPictureIsShown) {
  PLInterfaceFile contents;
  std::string error;
  ASSERT_TRUE(PLReadInterfaceFile(kBundle + "/Interface.json", contents, error)) << error;
  PLHeadlessBackend backend;
  ASSERT_TRUE(backend.open(200, 300, 1, error));
  // Takes the number of pictures shown at each call of the later work: its length tells how often
  // the work ran, its values how early.
  std::vector<int> showsAtCall;
  {
    PLAppSession session(&backend);
    ASSERT_TRUE(session.launch(contents, PLLaunchSettings(), error)) << error;
    PLInputEvent e;
    e.kind = PLInputEvent::Key;
    e.key = PLKeyEscape;
    // The escape is waiting before the loop starts, so the work has to run even when the loop is
    // asked to end straight away.
    backend.queue(e);
    EXPECT_EQ(PLRunWindowLoop(session, backend, nullptr, [&] { showsAtCall.push_back(backend.showCount()); }), 0);
  }
  ASSERT_EQ(showsAtCall.size(), 1u);
  // A 0 would mean that the work ran before a picture was on screen.
  EXPECT_EQ(showsAtCall[0], 1);
}

TEST_F(Application, NoDisplayPointsToTheHeadlessRun) {
  // Without a display to reach the window back-end cannot open.
  std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  // The values are copied into strings because unsetenv may invalidate what getenv returned.
  std::string wayland = getenv("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY") : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  MainRun r = runMain({"--bundle", kBundle});
  // A variable that was not set was read as empty and stays unset.
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  if (!wayland.empty()) setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Pelmira --headless --snapshot out.png"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
