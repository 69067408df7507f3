// Recording the window: each event's script line, the waits between them, and
// a file that the script reader takes back, put in place only at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Recorder.h"
#include "Script.h"

namespace {

namespace fs = std::filesystem;

// Feeds made-up events to PLRecorder and checks the script that results. Event builds them, with a
// time in seconds that the test chooses, so the waits come out exact. One test asks lineFor for
// single lines; the RecorderFile tests take a recorder through open, record and finish in a folder
// of their own. The script is also read back with PLParseScriptLine and PLReadScript, which holds
// the recorder and the reader to one format. Regular files, devices and FIFOs are told apart by
// what is left on disk afterwards.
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
  // The tap count becomes the third number of the down line; a plain tap writes 1 there.
  doubleTap.tapCount = 2;
  PLInputEvent finger = Event(PLInputEvent::TouchMove, 1, 2);
  // The other touches here keep the default id, which is the one that gets recorded.
  finger.touchId = 3;
  PLInputEvent wheel = Event(PLInputEvent::Wheel, 160, 240);
  wheel.steps = -1.5f;
  auto key = [](PLKey k) {
    PLInputEvent e = Event(PLInputEvent::Key);
    e.key = k;
    return e;
  };
  PLInputEvent pinch = Event(PLInputEvent::Pinch, 160, 240);
  pinch.scale = 1.5f;
  PLInputEvent twist = Event(PLInputEvent::Twist, 10, 20.5f);
  twist.degrees = -12.25f;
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
      {pinch, "pinch 1.5 160 240"},
      {twist, "twist -12.25 10 20.5"},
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
    // Called on the class, so the wording of a line is tested without opening a file.
    EXPECT_EQ(PLRecorder::lineFor(c.event), c.line);
    // An empty line stands for an event that is left out, and a # line is a comment, so neither
    // holds a command to parse.
    if (c.line.empty() || c.line[0] == '#') continue;
    std::optional<PLScriptCommand> parsed;
    std::string error;
    // Matching text is not enough: the script reader must take each command too, so a change of
    // format has to be made on both sides.
    EXPECT_TRUE(PLParseScriptLine(c.line, parsed, error)) << c.line << ": " << error;
  }
}

// Gives each test its own folder, so that listing it shows whatever the recorder left beside the
// finished script.
class RecorderFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's folder.
    dir = fs::temp_directory_path() / ("pelmira-record-" + std::to_string(getpid()));
    fs::create_directories(dir);
    path = (dir / "session.txt").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  // A file that is not there reads as empty text, so a missing script shows up as a failed
  // comparison.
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
  // 10.0 is the time the recording starts, from which the first wait counts: the touch at 10.5
  // gives "wait 0.5000".
  ASSERT_TRUE(recorder.open(path, 10.0, 320, 480, "/places/old town/", error)) << error;
  EXPECT_FALSE(fs::exists(path)) << "only the finished script goes in place";
  recorder.record(Event(PLInputEvent::TouchDown, 100, 200, 10.5));
  // Too soon for a wait of its own: the next wait counts from the last one written.
  recorder.record(Event(PLInputEvent::TouchMove, 100, 150, 10.5002));
  // The move at 10.5002 wrote no wait, so this one counts from 10.5: 12.0 - 10.5 gives 1.5000, not
  // 1.4998. Small gaps are thus carried over rather than lost.
  recorder.record(Event(PLInputEvent::TouchUp, 100, 150, 12.0));
  // 3700 - 12 is 3688 seconds, which is written as two waits, 3600 and 88.
  recorder.record(Event(PLInputEvent::FocusLost, 0, 0, 3700.0));  // more than a script's longest wait
  // The time up to the end is kept as well: 3700.25 - 3700 gives the last wait of 0.25 before
  // "state".
  ASSERT_TRUE(recorder.finish(3700.25, error)) << error;
  // The path in the replay command is quoted because of the space in "old town", and the slash at
  // its end is kept.
  EXPECT_EQ(text(), "# Recorded in the window; replay with: Pelmira --bundle '/places/old town/' --script '" + path +
                        "'\n"
                        "# bundle: /places/old town/\n"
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
  std::string bundle;
  EXPECT_TRUE(PLReadScript(path, script, error, &bundle)) << error;
  EXPECT_EQ(script.back().kind, PLScriptCommand::State);
  EXPECT_EQ(bundle, "/places/old town/") << "the reader finds the bundle the header names";
  for (const auto& entry : fs::directory_iterator(dir)) EXPECT_EQ(entry.path().string(), path) << "no part file left";
}

TEST_F(RecorderFile, AnUnfinishedRecordingLeavesNothingUnderTheName) {
  {
    // The inner block destroys the recorder without finish, and the folder is looked at only after
    // that.
    PLRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.open(path, 0, 320, 480, "/places/town", error)) << error;
    recorder.record(Event(PLInputEvent::TouchDown, 1, 1, 0.5));
  }
  // An empty folder rules out a leftover part file as well as a script under the final name.
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(RecorderFile, AFolderThatCannotBeWrittenIsRefusedInOneLine) {
  PLRecorder recorder;
  std::string error;
  // The folder "no" does not exist, and that must come out when the recording is opened, not after
  // a whole session at finish.
  EXPECT_FALSE(recorder.open((dir / "no" / "such.txt").string(), 0, 320, 480, "/places/town", error));
  EXPECT_NE(error.find("--record '"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

// Devices and FIFOs are written in place: renaming a finished file over one
// would leave a plain file where the device or the pipe was.
TEST_F(RecorderFile, ADeviceOrAPipeIsWrittenDirectlyAndStaysWhatItWas) {
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string path;
    bool reader;  // a FIFO: someone reads it
    bool opens;
    std::string problem;
  };
  // The order matters for the FIFO: it is used first with a reader, and again once that reader has
  // closed its end.
  const Case cases[] = {
      {"/dev/null", "/dev/null", false, true, ""},
      {"a FIFO being read", fifo.string(), true, true, ""},
      {"a FIFO no one reads", fifo.string(), false, false, "no one reads from it"},
      {"a folder", dir.string(), false, false, "is a folder"},
  };
  for (const Case& c : cases) {
    std::string got;
    int readEnd = -1;
    if (c.reader) {
      // Without O_NONBLOCK, opening a FIFO for reading waits for a writer, and the writer is
      // opened later in this same thread.
      readEnd = ::open(c.path.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(readEnd, 0);
    }
    {
      // The recorder lives only in this block, so its end of the FIFO is closed before the text is
      // read. Nothing reads while it writes, so the script has to be short enough for the pipe's
      // buffer.
      PLRecorder recorder;
      std::string error;
      ASSERT_EQ(recorder.open(c.path, 0, 320, 480, "/places/town", error), c.opens) << c.what << ": " << error;
      if (c.opens) {
        // One second after the start and one before the end, so a wait of 1.0000 comes on each
        // side of "resign".
        recorder.record(Event(PLInputEvent::FocusLost, 0, 0, 1.0));
        EXPECT_TRUE(recorder.finish(2.0, error)) << c.what << ": " << error;
      } else {
        EXPECT_NE(error.find(c.problem), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
      }
    }
    if (readEnd >= 0) {
      char buf[4096];
      ssize_t n;
      while ((n = read(readEnd, buf, sizeof buf)) > 0) got.append(buf, size_t(n));
      // Closing this end is also what leaves the next row with a FIFO that no one reads.
      close(readEnd);
      // Only the tail is compared, as the header before it holds paths that differ from run to
      // run.
      EXPECT_NE(got.find("resign\nwait 1.0000\nstate\n"), std::string::npos) << c.what << ": " << got;
    }
  }
  struct stat st;
  // Had a finished file been renamed over it, the name would now lead to a regular file instead of
  // a character device.
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null is no longer a device";
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path(), fifo) << "a part file was left beside the FIFO";
  // /dev holds many other entries, so only names that start like a part file of /dev/null are
  // looked for.
  for (const auto& entry : fs::directory_iterator("/dev"))
    EXPECT_EQ(entry.path().string().find("/dev/null.part"), std::string::npos) << entry.path();
}

}  // namespace
