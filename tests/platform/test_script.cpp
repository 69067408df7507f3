// Script lines: what each good line means, and the message for each bad one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Script.h"
#include "foundation/TextFile.h"

namespace fs = std::filesystem;

namespace {

using K = PLScriptCommand::Kind;

// Each row lists the whole command its line must become, so fields the command does not use are
// checked too: `taps` stays 1 and the others stay zero or empty. A parser that left a stray number
// in `x` after "press map" would fail here.
TEST(ScriptLine, GoodLines) {
  const struct {
    const char* text;
    K kind;
    double x, y;
    int taps;
    double seconds;
    int width, height;
    const char* argument;
    // The default lets rows for other commands leave the pose out and still require five zeros.
    double pose[5] = {};  // pose, glide: theta, phi, x, y, z
  } cases[] = {
      {"down 10 20", K::Down, 10, 20, 1, 0, 0, 0, ""},
      {"down 10.5 -3 2", K::Down, 10.5, -3, 2, 0, 0, 0, ""},
      {"  down\t1e2 0   3  ", K::Down, 100, 0, 3, 0, 0, 0, ""},
      {"move 160 240", K::Move, 160, 240, 1, 0, 0, 0, ""},
      {"up 0 0", K::Up, 0, 0, 1, 0, 0, 0, ""},
      {"cancel", K::Cancel, 0, 0, 1, 0, 0, 0, ""},
      {"press map", K::Press, 0, 0, 1, 0, 0, 0, "map"},
      {"press orbit", K::Press, 0, 0, 1, 0, 0, 0, "orbit"},
      {"press anyControl7", K::Press, 0, 0, 1, 0, 0, 0, "anyControl7"},
      {"resign", K::Resign, 0, 0, 1, 0, 0, 0, ""},
      {"activate", K::Activate, 0, 0, 1, 0, 0, 0, ""},
      {"wait 0.25", K::Wait, 0, 0, 1, 0.25, 0, 0, ""},
      {"wait 0", K::Wait, 0, 0, 1, 0, 0, 0, ""},
      {"pace 2.5", K::Pace, 0, 0, 1, 2.5, 0, 0, ""},
      {"resize 480 320", K::Resize, 0, 0, 1, 0, 480, 320, ""},
      {"snapshot out/a.png", K::Snapshot, 0, 0, 1, 0, 0, 0, "out/a.png"},
      {"state\r", K::State, 0, 0, 1, 0, 0, 0, ""},
      {"pose -30 45 0.1 -0.2 -0.8", K::Pose, 0, 0, 1, 0, 0, 0, "", {-30, 45, 0.1, -0.2, -0.8}},
      {"glide 2.5 -60 -720 1e-3 0 -1e6", K::Glide, 0, 0, 1, 2.5, 0, 0, "", {-60, -720, 0.001, 0, -1e6}},
      {"glide 0 0 0 0 0 0", K::Glide, 0, 0, 1, 0, 0, 0, "", {0, 0, 0, 0, 0}},
  };
  // `out` and `error` are made anew for each row, so nothing parsed from one line can satisfy the
  // checks of the next.
  for (const auto& c : cases) {
    std::optional<PLScriptCommand> out;
    std::string error;
    ASSERT_TRUE(PLParseScriptLine(c.text, out, error)) << c.text << ": " << error;
    // Success alone does not promise a command, since a blank line also succeeds. The optional
    // must be tested before the lines below read through it.
    ASSERT_TRUE(out) << c.text;
    EXPECT_EQ(out->kind, c.kind) << c.text;
    EXPECT_DOUBLE_EQ(out->x, c.x) << c.text;
    EXPECT_DOUBLE_EQ(out->y, c.y) << c.text;
    EXPECT_EQ(out->taps, c.taps) << c.text;
    EXPECT_DOUBLE_EQ(out->seconds, c.seconds) << c.text;
    EXPECT_EQ(out->width, c.width) << c.text;
    EXPECT_EQ(out->height, c.height) << c.text;
    EXPECT_EQ(out->argument, c.argument) << c.text;
    // The comparison allows only a few units in the last place of a double. A 0.1 that had passed
    // through a float would come back as about 0.1000000015 and fail.
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(out->pose[i], c.pose[i]) << c.text << " value " << i;
  }
}

// The wheel and two fingers: an amount, and a point or none.
TEST(ScriptLine, WheelPinchAndTwistLines) {
  // One `value` column serves three commands that store their amount in different fields; `kind`
  // decides which field it is compared with.
  const struct {
    const char* text;
    K kind;
    double value;  // steps, scale or degrees
    // Tells a missing point from a point at the origin, as `x` and `y` are 0 in both cases.
    bool atPoint;
    double x, y;
  } cases[] = {
      {"wheel 1", K::Wheel, 1, false, 0, 0},
      {"wheel -3", K::Wheel, -3, false, 0, 0},
      {"wheel 0.25 10 470", K::Wheel, 0.25, true, 10, 470},
      {"wheel -1000 -5 1e6", K::Wheel, -1000, true, -5, 1e6},
      {"pinch 2", K::Pinch, 2, false, 0, 0},
      {"pinch 0.5 10 470", K::Pinch, 0.5, true, 10, 470},
      {"pinch 0.001", K::Pinch, 0.001, false, 0, 0},
      {"pinch 1000 -5 1e6", K::Pinch, 1000, true, -5, 1e6},
      {"twist -90", K::Twist, -90, false, 0, 0},
      {"twist 3600 160.5 0", K::Twist, 3600, true, 160.5, 0},
      {"twist 0", K::Twist, 0, false, 0, 0},
  };
  for (const auto& c : cases) {
    std::optional<PLScriptCommand> out;
    std::string error;
    ASSERT_TRUE(PLParseScriptLine(c.text, out, error)) << c.text << ": " << error;
    ASSERT_TRUE(out) << c.text;
    EXPECT_EQ(out->kind, c.kind) << c.text;
    // Any kind that is neither Wheel nor Pinch is compared with `degrees`, so a row for a further
    // command needs its own branch here.
    EXPECT_DOUBLE_EQ(c.kind == K::Wheel   ? out->steps
                     : c.kind == K::Pinch ? out->scale
                                          : out->degrees,
                     c.value)
        << c.text;
    EXPECT_EQ(out->atPoint, c.atPoint) << c.text;
    EXPECT_DOUBLE_EQ(out->x, c.x) << c.text;
    EXPECT_DOUBLE_EQ(out->y, c.y) << c.text;
  }
}

// Every key's name reads back as that key: the names scripts and interface
// files use are one table.
TEST(KeyNames, EachNameReadsBackAsItsKey) {
  // Walks the codes instead of a list of keys, so a key added below 512 is covered without
  // touching the test. Two keys that shared a name would fail, because the name can read back as
  // only one of them.
  for (int code = 0; code < 512; ++code) {
    std::string_view name = PLKeyName(PLKey(code));
    // Codes without a key have an empty name, which reads back as PLKeyNone, so the round trip
    // below cannot hold for them.
    if (name.empty()) continue;
    EXPECT_EQ(PLKeyNamed(name), PLKey(code)) << name;
  }
  // The loop would also pass if no code had a name at all, so one real name is pinned here, then
  // the empty and the unknown ones.
  EXPECT_EQ(PLKeyName(PLKeyPageUp), "pageup");
  EXPECT_EQ(PLKeyName(PLKeyNone), "");
  EXPECT_EQ(PLKeyNamed(""), PLKeyNone);
  EXPECT_EQ(PLKeyNamed("!"), PLKeyNone);
}

// Key names are matched without regard to case, so "f11" and "F11" are one key, as are "pagedown"
// and "PageDown". Command words are stricter: BadLines has "Down 1 2" refused.
TEST(ScriptLine, KeysByName) {
  const struct {
    const char* text;
    PLKey key;
  } cases[] = {
      {"key m", PLKeyM},
      {"key v", PLKeyV},
      {"key o", PLKeyO},
      {"key u", PLKeyU},
      {"key s", PLKeyS},
      {"key f11", PLKeyF11},
      {"key escape", PLKeyEscape},
      {"key F11", PLKeyF11},
      {"key Escape", PLKeyEscape},
      {"key a", PLKeyA},
      {"key Z", PLKeyZ},
      {"key 0", PLKey0},
      {"key 9", PLKey9},
      {"key f1", PLKeyF1},
      {"key F12", PLKeyF12},
      {"key left", PLKeyLeft},
      {"key right", PLKeyRight},
      {"key up", PLKeyUp},
      {"key down", PLKeyDown},
      {"key home", PLKeyHome},
      {"key end", PLKeyEnd},
      {"key pageup", PLKeyPageUp},
      {"key PageDown", PLKeyPageDown},
      {"key plus", PLKeyPlus},
      {"key minus", PLKeyMinus},
      {"key space", PLKeySpace},
  };
  for (const auto& c : cases) {
    std::optional<PLScriptCommand> out;
    std::string error;
    ASSERT_TRUE(PLParseScriptLine(c.text, out, error)) << c.text << ": " << error;
    ASSERT_TRUE(out) << c.text;
    EXPECT_EQ(out->kind, K::Key) << c.text;
    EXPECT_EQ(out->key, c.key) << c.text;
  }
}

// An error message quotes the line, and the line may be a megabyte long. Quoted words must be cut
// and arguments counted rather than listed, so that the message stays under 200 bytes.
TEST(ScriptLine, MessagesStayShortWhateverTheLineHolds) {
  const std::string longWord(1 << 20, 'w');
  // The megabyte of blanks is one separator, so the line holds "state" and two arguments: a
  // thousand x's, and y. The expected count of 2 follows from that.
  const std::string manyWords = "state" + std::string(1 << 20, ' ') + std::string(1000, 'x') + " y";
  std::string manyArguments = "wait";
  // The message must still give the true count, 100000, although it cannot show the arguments.
  for (int i = 0; i < 100000; ++i) manyArguments += " 1";
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {longWord, "unknown command 'wwww"},
      {"key " + longWord, "unknown key 'wwww"},
      {manyWords, "'state' takes no arguments (got 2)"},
      {manyArguments, "(got 100000)"},
  };
  for (const auto& c : cases) {
    std::optional<PLScriptCommand> out;
    std::string error;
    // The line is not printed when this fails, unlike in the other tests, because it may be a
    // megabyte; for the same reason the next check prints only the first 200 bytes of the error.
    EXPECT_FALSE(PLParseScriptLine(c.text, out, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error.substr(0, 200);
    EXPECT_LT(error.size(), 200u);
  }
}

// A line has three outcomes: a command, an error, or success with `out` left empty. Callers must
// therefore look at `out` as well as the result. The "#" needs no blank after it, so "#state" is a
// comment and not a command.
TEST(ScriptLine, CommentsAndBlankLinesAreNoCommands) {
  for (const char* text : {"", "   ", "# a comment", "   # indented comment", "#state"}) {
    std::optional<PLScriptCommand> out;
    std::string error;
    EXPECT_TRUE(PLParseScriptLine(text, out, error)) << text;
    EXPECT_FALSE(out) << text;
  }
}

TEST(Script, ABadGestureLineIsNamedWithItsLine) {
  std::vector<PLScriptCommand> out;
  std::string error;
  EXPECT_FALSE(PLParseScript("pinch 2\n# spread\ntwist 45 10 10\npinch 0\nstate\n", "g.txt", out, error));
  EXPECT_EQ(error, "g.txt:4: 'pinch': SCALE must be from 0.001 to 1000, not '0'");
  EXPECT_FALSE(PLParseScript("state\ntwist -inf\n", "g.txt", out, error));
  EXPECT_EQ(error, "g.txt:2: 'twist': DEGREES must be a number, not '-inf'");
}

// The rows also fix which complaint wins: a wrong count of arguments is reported before their
// values, and a value that is no number before its range. Numbers are quoted as typed, so "-0"
// appears as '-0' although it equals 0. In "up 1e39 0" the value is finite as a double but too
// large for a float, and must be reported as out of range.
TEST(ScriptLine, BadLines) {
  const struct {
    const char* text;
    // Only a part of the message, so a row can hold just the words that matter to it. Bytes that
    // cannot be printed are expected as visible escapes: the doubled backslash in a row stands for
    // a real backslash in the message. In the PNG row the "\r" ends the word, so only '\x89PNG' is
    // quoted.
    const char* message;
  } cases[] = {
      {"jump 1 2", "unknown command 'jump'"},
      {"Down 1 2", "unknown command 'Down'"},
      {"down 1", "expected 'down X Y [TAPS]' (got 1)"},
      {"down 1 2 3 4", "(got 4)"},
      {"down x 2", "'down': X must be a number, not 'x'"},
      {"down 1 nan", "Y must be a number"},
      {"down 1 2 0", "TAPS must be a whole number of at least 1"},
      {"down 1 2 1.5", "TAPS must be a whole number"},
      {"move 1", "expected 'move X Y'"},
      {"up", "expected 'up X Y'"},
      {"cancel now", "'cancel' takes no arguments (got 1)"},
      {"state 1", "'state' takes no arguments"},
      {"press", "expected 'press NAME'"},
      {"wait", "expected 'wait SECONDS'"},
      {"wait -1", "SECONDS must not be negative"},
      {"wait soon", "SECONDS must be a number"},
      {"wait inf", "SECONDS must be a number"},
      {"pace", "expected 'pace SECONDS'"},
      {"pace -0.5", "'pace': SECONDS must not be negative"},
      {"pace 3600.5", "'pace': SECONDS must be at most 3600"},
      {"pose -30 45 0 0", "expected 'pose THETA PHI X Y Z' (got 4)"},
      {"pose -30 45 0 0 z", "'pose': Z must be a number, not 'z'"},
      {"pose -30 45 0 0 -2e6", "'pose': Z must be from -1e6 to 1e6"},
      {"glide 2 -30 45 0 0", "expected 'glide SECONDS THETA PHI X Y Z [linear]' (got 5)"},
      {"glide 2 -30 45 0 0 -1 eased", "'glide': the last word may only be 'linear', not 'eased'"},
      {"glide -1 -30 45 0 0 -0.8", "'glide': SECONDS must be from 0 to 3600"},
      {"glide 3601 -30 45 0 0 -0.8", "'glide': SECONDS must be from 0 to 3600"},
      {"glide 1 nan 45 0 0 -0.8", "'glide': THETA must be a number"},
      {"resize 480", "expected 'resize W H'"},
      {"resize 10 10", "W must be a whole number of points from 64 to 4096"},
      {"resize 480 320.5", "H must be a whole number"},
      {"snapshot", "expected 'snapshot FILE'"},
      {"snapshot a b", "(got 2)"},
      {"key", "expected 'key NAME'"},
      {"key qq", "'key': unknown key 'qq' (a letter, a digit, f1 to f12, or a name such as escape"},
      {"key m v", "(got 2)"},
      {"key f13", "unknown key 'f13'"},
      {"key f0", "unknown key 'f0'"},
      {"key page-up", "unknown key 'page-up'"},
      {"wheel", "expected 'wheel STEPS [X Y]' (got 0)"},
      {"wheel 1 2", "'wheel': give both X and Y, or neither"},
      {"wheel 1 2 3 4", "(got 4)"},
      {"wheel up", "'wheel': STEPS must be a number, not 'up'"},
      {"wheel nan", "STEPS must be a number"},
      {"wheel 1001", "'wheel': STEPS must be from -1000 to 1000, not '1001'"},
      {"wheel 1 x 3", "'wheel': X must be a number, not 'x'"},
      {"wheel 1 3 2e6", "'wheel': X and Y must be from -1000000 to 1000000 points"},
      {"pinch", "expected 'pinch SCALE [X Y]' (got 0)"},
      {"pinch 2 1", "'pinch': give both X and Y, or neither"},
      {"pinch 2 1 2 3", "(got 4)"},
      {"pinch wide", "'pinch': SCALE must be a number, not 'wide'"},
      {"pinch nan", "'pinch': SCALE must be a number"},
      {"pinch inf", "'pinch': SCALE must be a number"},
      {"pinch 0", "'pinch': SCALE must be from 0.001 to 1000, not '0'"},
      {"pinch -0", "'pinch': SCALE must be from 0.001 to 1000, not '-0'"},
      {"pinch -2", "'pinch': SCALE must be from 0.001 to 1000, not '-2'"},
      {"pinch 0.0009", "'pinch': SCALE must be from 0.001 to 1000"},
      {"pinch 1000.5", "'pinch': SCALE must be from 0.001 to 1000"},
      {"pinch 2 x 3", "'pinch': X must be a number, not 'x'"},
      {"pinch 2 3 -2e6", "'pinch': X and Y must be from -1000000 to 1000000 points"},
      {"twist", "expected 'twist DEGREES [X Y]' (got 0)"},
      {"twist 90 1", "'twist': give both X and Y, or neither"},
      {"twist left", "'twist': DEGREES must be a number, not 'left'"},
      {"twist -nan", "'twist': DEGREES must be a number"},
      {"twist 3600.5", "'twist': DEGREES must be from -3600 to 3600, not '3600.5'"},
      {"twist -1e300", "'twist': DEGREES must be from -3600 to 3600"},
      {"twist 90 1 y", "'twist': Y must be a number, not 'y'"},
      {"wait 3600.5", "SECONDS must be at most 3600"},
      {"wait 1e308", "SECONDS must be at most 3600"},
      {"down 1e7 0", "'down': X and Y must be from -1000000 to 1000000 points"},
      {"move 0 -2e6", "'move': X and Y must be from"},
      {"up 1e39 0", "'up': X and Y must be from"},
      {"pick 1", "expected 'pick X Y'"},
      {"pick 1 y", "'pick': Y must be a number, not 'y'"},
      {"pick 1e7 0", "'pick': points must be from -1000000 to 1000000 points"},
      {"measure 1 2 3", "expected 'measure X1 Y1 X2 Y2'"},
      {"measure 1 2 x 4", "'measure': X2 must be a number, not 'x'"},
      {"measure 1 2 3 -2e6", "'measure': points must be from"},
      {"\x89PNG\r\x1a", "unknown command '\\x89PNG'"},
      {"key \x1b[2J", "unknown key '\\x1b[2J'"},
  };
  for (const auto& c : cases) {
    std::optional<PLScriptCommand> out;
    std::string error;
    EXPECT_FALSE(PLParseScriptLine(c.text, out, error)) << c.text;
    // Searches anywhere in the message, since many rows leave out its beginning.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(Script, NumbersLinesAndSkipsComments) {
  std::vector<PLScriptCommand> out;
  std::string error;
  ASSERT_TRUE(PLParseScript("# drag\n\ndown 1 2\nmove 3 4\nup 3 4\nstate\n", "s.txt", out, error)) << error;
  // Must stop the test on failure, because `out[3]` is read below.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].line, 3);
  EXPECT_EQ(out[3].line, 6);
  EXPECT_EQ(out[3].kind, K::State);
}

// These rules span several lines, so they belong to PLParseScript and cannot be seen by parsing
// one line. There is one touch at a time: "down" begins it, and "up" or "cancel" ends it. Pressing
// the control named "up" in the second row does not end it, so the real "up" after it is still
// accepted. That row also ends without a newline.
TEST(Script, TouchMustBeDownToMoveEndOrCancel) {
  const struct {
    const char* text;
    const char* message;  // empty: the script is fine
  } cases[] = {
      {"down 1 1\nmove 2 2\nup 2 2\ndown 1 1\ncancel\n", ""},
      {"press map\ndown 1 1\npress up\nup 1 1", ""},
      {"move 1 1", "s.txt:1: 'move' without a touch down"},
      {"down 1 1\nup 1 1\nup 1 1", "s.txt:3: 'up' without a touch down"},
      {"down 1 1\ncancel\ncancel", "s.txt:3: 'cancel' without a touch down"},
      {"down 1 1\ndown 2 2", "s.txt:2: 'down' while a touch is already down"},
      {"state\n\n# x\nfly", "s.txt:4: unknown command 'fly'"},
  };
  for (const auto& c : cases) {
    std::vector<PLScriptCommand> out;
    std::string error;
    bool ok = PLParseScript(c.text, "s.txt", out, error);
    // An empty message starts with its terminating zero, so the script is expected to succeed
    // exactly when the row has no message.
    EXPECT_EQ(ok, *c.message == 0) << c.text << " -> " << error;
    if (*c.message) {
      // A search that may only match at position 0, which makes it a "starts with" test: the file
      // name and line number must open the message.
      EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.text << " -> " << error;
    }
  }
}

// Script files of the test's own, removed afterwards.
class ScriptFile : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so no files stay behind. Removing a folder that was never
  // made is not an error.
  void TearDown() override { fs::remove_all(dir_); }
  // Makes the folder on first use, so a test can call this inside its table of cases. Binary mode
  // keeps "\r\n" and the other bytes as given. The stream is a temporary that closes at the end of
  // its statement, so the file is complete when the path is returned, and writing the same name
  // again replaces the old contents.
  std::string write(const std::string& name, const std::string& text) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  // One folder a process: CTest runs these tests side by side.
  fs::path dir_ = fs::path(testing::TempDir()) / ("pelmira-script-files-" + std::to_string(getpid()));
};

TEST_F(ScriptFile, FilesThatCannotBeScriptsAreNamedWithTheirProblem) {
  const std::string sparse = write("huge.script", "");
  // The `LL` matters, as 5 << 30 does not fit in an int. The size is 5368709120 bytes, past what
  // 32 bits hold, and the message must quote it in full.
  fs::resize_file(sparse, 5LL << 30);  // a hole: nothing is written to disk
  const std::string justOver = write("over.script", "");
  // One byte over the limit, so the refusal is tested right at its edge and not only far beyond
  // it.
  fs::resize_file(justOver, kPLMaxScriptFile + 1);
  fs::create_directories(dir_ / "folder.script");
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {"/no/such/file.script", "/no/such/file.script: no such script file"},
      {sparse, sparse + ": the script file is too large (5368709120 bytes; at most 16777216)"},
      {justOver, justOver + ": the script file is too large"},
      {(dir_ / "folder.script").string(), (dir_ / "folder.script").string() + ": is a folder, not a script file"},
      {"/dev/null", "/dev/null: is not a regular file"},
      {write("bad.script", "state\n\x89PNG\r\n\x1a\n"), ":2: unknown command '\\x89PNG'"},
  };
  for (const auto& c : cases) {
    std::vector<PLScriptCommand> out;
    std::string error;
    EXPECT_FALSE(PLReadScript(c.path, out, error)) << c.path;
    // Searched for anywhere, because the row for bad.script gives only the end of its message,
    // without the path.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// An empty file is a valid script of no commands. A byte order mark before the first command must
// be skipped, or "state" would be read as an unknown word that begins with three odd bytes. The
// "\r" of a Windows line end counts as a blank, and the last line needs no newline.
TEST_F(ScriptFile, EmptyFilesAndByteOrderMarksAreFine) {
  const struct {
    std::string text;
    size_t commands;
  } cases[] = {
      {"", 0},
      {"\xEF\xBB\xBFstate\r\nwait 1\r\n", 2},
      {"state", 1},
  };
  for (const auto& c : cases) {
    std::vector<PLScriptCommand> out;
    std::string error;
    // Each row writes the same file again. The old text is cut off first, so a shorter script
    // keeps no tail of a longer one.
    EXPECT_TRUE(PLReadScript(write("s.script", c.text), out, error)) << error;
    EXPECT_EQ(out.size(), c.commands);
  }
}

}  // namespace
