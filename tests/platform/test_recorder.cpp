// Recording the window: each event's script line, the waits between them, and
// a file that the script reader takes back, put in place only at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Recorder.h"
#include "Script.h"

namespace {

namespace fs = std::filesystem;

PLInputEvent Event(PLInputEvent::Kind kind, float x = 0, float y = 0, double time = 0) {
  PLInputEvent e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  e.timestamp = time;
  return e;
}

TEST(Recorder, EachEventAsAScriptLine) {
  PLInputEvent doubleTap = Event(PLInputEvent::TouchDown, 12.5f, 300);
  doubleTap.tapCount = 2;
  PLInputEvent finger = Event(PLInputEvent::TouchMove, 1, 2);
  finger.touchId = 3;
  PLInputEvent wheel = Event(PLInputEvent::Wheel, 160, 240);
  wheel.steps = -1.5f;
  auto key = [](PLKey k) {
    PLInputEvent e = Event(PLInputEvent::Key);
    e.key = k;
    return e;
  };
  PLInputEvent drop = Event(PLInputEvent::Drop);
  drop.path = "/data/town";
  const struct {
    PLInputEvent event;
    std::string line;
  } cases[] = {
      {doubleTap, "down 12.5 300 2"},
      {Event(PLInputEvent::TouchMove, 13, 290.25f), "move 13 290.25"},
      {Event(PLInputEvent::TouchUp, 13, 290), "up 13 290"},
      {Event(PLInputEvent::TouchCancel), "cancel"},
      {finger, ""},  // the script has one finger: the mouse's
      {wheel, "wheel -1.5 160 240"},
      {key(PLKeyPageUp), "key pageup"},
      {key(PLKeyM), "key m"},
      {key(PLKeyEscape), ""},                         // the end of the session, which `state` stands for
      {key(PLKeyS), "# key s: a picture was saved"},  // a replay saves no pictures
      {Event(PLInputEvent::Resized, 640, 960), "resize 640 960"},
      {Event(PLInputEvent::Resized, 20, 5000), "resize 64 4096"},  // within what a script may ask
      {Event(PLInputEvent::FocusLost), "resign"},
      {Event(PLInputEvent::FocusGained), "activate"},
      {Event(PLInputEvent::Quit), ""},
      {drop, "# a drop opened another place here; a replay stays in its own: /data/town"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PLRecorder::lineFor(c.event), c.line);
    if (c.line.empty() || c.line[0] == '#') continue;
    std::optional<PLScriptCommand> parsed;
    std::string error;
    EXPECT_TRUE(PLParseScriptLine(c.line, parsed, error)) << c.line << ": " << error;
  }
}

class RecorderFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("pelmira-record-" + std::to_string(getpid()));
    fs::create_directories(dir);
    path = (dir / "session.txt").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string text() const {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir;
  std::string path;
};

TEST_F(RecorderFile, WritesWaitsOfTheRealTimeAndEndsWithState) {
  PLRecorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.open(path, 10.0, 320, 480, error)) << error;
  EXPECT_FALSE(fs::exists(path)) << "only the finished script goes in place";
  recorder.record(Event(PLInputEvent::TouchDown, 100, 200, 10.5));
  // Too soon for a wait of its own: the next wait counts from the last one written.
  recorder.record(Event(PLInputEvent::TouchMove, 100, 150, 10.5002));
  recorder.record(Event(PLInputEvent::TouchUp, 100, 150, 12.0));
  recorder.record(Event(PLInputEvent::FocusLost, 0, 0, 3700.0));  // more than a script's longest wait
  ASSERT_TRUE(recorder.finish(3700.25, error)) << error;
  EXPECT_EQ(text(),
            "# Recorded in the window; replay with: Pelmira --script THIS_FILE\n"
            "resize 320 480\n"
            "wait 0.5000\n"
            "down 100 200 1\n"
            "move 100 150\n"
            "wait 1.5000\n"
            "up 100 150\n"
            "wait 3600\n"
            "wait 88.0000\n"
            "resign\n"
            "wait 0.2500\n"
            "state\n");
  std::vector<PLScriptCommand> script;
  EXPECT_TRUE(PLReadScript(path, script, error)) << error;
  EXPECT_EQ(script.back().kind, PLScriptCommand::State);
  for (const auto& entry : fs::directory_iterator(dir)) EXPECT_EQ(entry.path().string(), path) << "no part file left";
}

TEST_F(RecorderFile, AnUnfinishedRecordingLeavesNothingUnderTheName) {
  {
    PLRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.open(path, 0, 320, 480, error)) << error;
    recorder.record(Event(PLInputEvent::TouchDown, 1, 1, 0.5));
  }
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(RecorderFile, AFolderThatCannotBeWrittenIsRefusedInOneLine) {
  PLRecorder recorder;
  std::string error;
  EXPECT_FALSE(recorder.open((dir / "no" / "such.txt").string(), 0, 320, 480, error));
  EXPECT_NE(error.find("--record '"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

}  // namespace
