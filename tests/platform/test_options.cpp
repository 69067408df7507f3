// The command line: every good form gives the expected settings, every bad
// one is refused with a line that names the problem.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "Options.h"

namespace {

// Runs PLParseOptions over tables of command lines and compares what comes out. Good pairs an
// argument list with the settings it should give, and make builds those settings from the
// defaults, so a row states just what differs from them. The good table is compared field by
// field; the bad one looks for a part of the error line and checks that line's shape. The other
// tests cover parsing into the same PLOptions again, a folder given alone, an unreadable script
// and the help text. Paths are checked on disk during parsing, so PL_TEST_SCRIPT has to name an
// existing regular file.
struct Good {
  std::vector<std::string> args;
  PLOptions expect;
};

// Hands the callback a default PLOptions to change, so a new default reaches the expected values
// without touching the table.
PLOptions make(std::function<void(PLOptions&)> set) {
  PLOptions o;
  set(o);
  return o;
}

TEST(Options, GoodCommandLines) {
  const std::string script = PL_TEST_SCRIPT;  // an existing file
  const Good cases[] = {
      {{}, PLOptions()},
      {{"--headless"}, make([](PLOptions& o) { o.headless = true; })},
      {{"--size", "640x480"}, make([](PLOptions& o) {
         o.width = 640;
         o.height = 480;
       })},
      {{"--size=64x4096"}, make([](PLOptions& o) {
         // 64 and 4096 are the two ends of the accepted range, so both must pass; the bad table
         // has 63 and 4097 just outside it.
         o.width = 64;
         o.height = 4096;
       })},
      {{"--zoom", "8"}, make([](PLOptions& o) { o.zoom = 8; })},
      {{"--zoom=1"}, make([](PLOptions& o) { o.zoom = 1; })},
      {{"--bundle", "/"}, make([](PLOptions& o) { o.bundle = "/"; })},
      {{"--script", script}, make([&](PLOptions& o) { o.script = script; })},
      {{"--snapshot", "out.png"}, make([](PLOptions& o) { o.snapshot = "out.png"; })},
      {{"--help"}, make([](PLOptions& o) { o.help = true; })},
      {{"--version"}, make([](PLOptions& o) { o.version = true; })},
      {{"--backend", "list"}, make([](PLOptions& o) { o.backend = "list"; })},
      {{"--video", "tour.webm", "--script", script, "--fps", "60", "--clean"}, make([&](PLOptions& o) {
         // These four go together: --video is refused without --script, and --fps and --clean are
         // refused without --video.
         o.video = "tour.webm";
         o.script = script;
         o.fps = 60;
         o.clean = true;
       })},
      {{"--size", "100x100", "--size", "200x300"}, make([](PLOptions& o) {
         // The later --size wins: 100x100 is read first, then 200x300 replaces it.
         o.width = 200;
         o.height = 300;
       })},
  };
  for (const Good& c : cases) {
    // Fresh settings for each row, so that nothing set by an earlier command line can make a later
    // one look right.
    PLOptions o;
    std::string error;
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    // A refused line ends the test here, since comparing the fields after a failed parse would say
    // nothing.
    ASSERT_TRUE(PLParseOptions(c.args, o, error)) << line << ": " << error;
    // One line for each field, so that a failure names the setting. A field added to PLOptions
    // needs its own line here, or a wrong value in it goes unnoticed.
    EXPECT_EQ(o.headless, c.expect.headless) << line;
    EXPECT_EQ(o.width, c.expect.width) << line;
    EXPECT_EQ(o.height, c.expect.height) << line;
    EXPECT_EQ(o.zoom, c.expect.zoom) << line;
    EXPECT_EQ(o.bundle, c.expect.bundle) << line;
    EXPECT_EQ(o.script, c.expect.script) << line;
    EXPECT_EQ(o.snapshot, c.expect.snapshot) << line;
    EXPECT_EQ(o.help, c.expect.help) << line;
    EXPECT_EQ(o.version, c.expect.version) << line;
    EXPECT_EQ(o.backend, c.expect.backend) << line;
    EXPECT_EQ(o.video, c.expect.video) << line;
    EXPECT_EQ(o.fps, c.expect.fps) << line;
    EXPECT_EQ(o.clean, c.expect.clean) << line;
    // Both sides work this out from their own settings, so this shows only that they agree; the
    // next test pins the answer itself.
    EXPECT_EQ(o.runsHeadless(), c.expect.runsHeadless()) << line;
  }
}

TEST(Options, ScriptAndSnapshotRunHeadless) {
  // The same settings go through all three parses on purpose: each parse has to start again from
  // the defaults.
  PLOptions o;
  std::string error;
  ASSERT_TRUE(PLParseOptions({"--snapshot", "x.png"}, o, error));
  EXPECT_TRUE(o.runsHeadless());
  ASSERT_TRUE(PLParseOptions({"--script", PL_TEST_SCRIPT}, o, error));
  EXPECT_TRUE(o.runsHeadless());
  // If the snapshot or script of the calls before were still set, this would run headless; --zoom
  // 2 alone must not.
  ASSERT_TRUE(PLParseOptions({"--zoom", "2"}, o, error));
  EXPECT_FALSE(o.runsHeadless());
}

TEST(Options, BadCommandLines) {
  const struct {
    std::vector<std::string> args;
    // Found anywhere in the error, so a row may give just the tail, as "': not a folder" does
    // where the path before it depends on PL_TEST_SCRIPT.
    const char* message;  // part of the error line
  } cases[] = {
      {{"--fullscreen"}, "unknown option '--fullscreen'"},
      {{"-h"}, "unknown option '-h'"},
      // A plain argument names the bundle's folder.
      {{"picture.png"}, "bundle folder 'picture.png': no such folder"},
      {{PL_TEST_SCRIPT}, "': not a folder"},
      {{"/", "/tmp"}, "unexpected argument '/tmp'"},
      {{"--record", "/"}, "--record '/': is a folder; give the name of the script file to write"},
      {{"--record", "/no/such/folder/x.txt"}, "no folder '/no/such/folder' to write it in"},
      {{"--record", "x.txt", "--headless"}, "--record writes down what is done in the window"},
      {{"--snapshot", "x.png", "--record", "x.txt"}, "does not go with --headless, --script or --snapshot"},
      {{"--size"}, "--size needs a value"},
      {{"--size", "320"}, "--size '320'"},
      {{"--size", "320x"}, "--size '320x'"},
      {{"--size", "63x480"}, "from 64 to 4096"},
      {{"--size", "320x4097"}, "from 64 to 4096"},
      {{"--size", "-320x480"}, "--size '-320x480'"},
      {{"--size", "320x480x2"}, "--size '320x480x2'"},
      {{"--zoom", "0"}, "--zoom '0': give a whole number from 1 to 8"},
      {{"--zoom", "9"}, "from 1 to 8"},
      {{"--zoom", "1.5"}, "--zoom '1.5'"},
      {{"--zoom"}, "--zoom needs a value"},
      {{"--bundle", "/no/such/folder"}, "--bundle '/no/such/folder': no such folder"},
      {{"--bundle", PL_TEST_SCRIPT}, "': not a folder"},
      {{"--script", "/no/such/script.txt"}, "--script '/no/such/script.txt': no such file"},
      {{"--script", "/"}, "--script '/': is a folder, not a script file"},
      {{"--script", "/dev/null"}, "is not a regular file"},
      {{"--snapshot", ""}, "--snapshot '': give the name of the PNG file to write"},
      {{"--snapshot", "/"}, "--snapshot '/': is a folder"},
      {{"--snapshot", "/no/such/folder/out.png"}, "no folder '/no/such/folder' to write it in"},
      {{"--size", "320\nx480"}, "--size '320\\x0ax480'"},
      {{"--bogus\n--more"}, "unknown option '--bogus\\x0a--more'"},
      {{std::string(100000, 'z')}, "bundle folder 'zzzz"},
      {{"/", std::string(100000, 'z')}, "unexpected argument 'zzzz"},
      {{"--headless=yes"}, "--headless takes no value"},
      {{"--headless", "--size", "10x10"}, "from 64 to 4096"},
      {{"--backend", ""}, "--backend '': give a back-end's name"},
      {{"--video", "/", "--script", PL_TEST_SCRIPT}, "--video '/': is a folder; give the name of the video file"},
      {{"--video", "/no/such/folder/t.webm", "--script", PL_TEST_SCRIPT}, "no folder '/no/such/folder'"},
      {{"--video", "t.webm"}, "--video FILE renders a tour; give it with --script FILE"},
      {{"--fps", "0"}, "--fps '0': give a whole number from 1 to 240"},
      {{"--fps", "241"}, "from 1 to 240"},
      {{"--fps", "29.97"}, "--fps '29.97'"},
      {{"--fps", "60"}, "--fps shapes a video; give --video FILE too"},
      {{"--clean", "--script", PL_TEST_SCRIPT}, "--clean shapes a video"},
      {{"--clean=yes"}, "--clean takes no value"},
  };
  for (const auto& c : cases) {
    PLOptions o;
    std::string error;
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_FALSE(PLParseOptions(c.args, o, error)) << line;
    EXPECT_NE(error.find(c.message), std::string::npos) << line << " -> " << error;
    // User text is quoted in the error, so a newline in it must be escaped: "320\nx480" comes out
    // as 320\x0ax480.
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    // The rows with 100000 letters z test this: the error may repeat only the start of such an
    // argument.
    EXPECT_LT(error.size(), 200u) << "user text is cut short";
  }
}

TEST(Options, AFolderAloneOpensThatBundleAndRecordTakesAFile) {
  PLOptions o;
  std::string error;
  // The plain argument fills the same field as --bundle. The folders have to exist, but the script
  // file to record need not.
  ASSERT_TRUE(PLParseOptions({"/tmp", "--record", "/tmp/session.txt"}, o, error)) << error;
  EXPECT_EQ(o.bundle, "/tmp");
  EXPECT_EQ(o.record, "/tmp/session.txt");
  EXPECT_FALSE(o.runsHeadless());
}

TEST(Options, AScriptThatCannotBeReadIsRefused) {
  // Mode 0 does not keep root from opening the file, so the parse below would not fail as
  // expected.
  if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  std::string path = testing::TempDir() + "pelmira-unreadable.script";
  // The unnamed stream is closed at the end of this statement, so the file is complete before its
  // mode changes.
  std::ofstream(path) << "state\n";
  // The file still exists and is a regular one, so only the check that it can be read is left to
  // refuse it.
  chmod(path.c_str(), 0);
  PLOptions o;
  std::string error;
  EXPECT_FALSE(PLParseOptions({"--script", path}, o, error));
  EXPECT_NE(error.find("cannot read it: Permission denied"), std::string::npos) << error;
  // Removing a file takes write permission on its folder, not on the file, so this works in spite
  // of mode 0.
  unlink(path.c_str());
}

TEST(Options, HelpListsEveryOptionAndKeyOnItsOwnLine) {
  std::string help = PLOptionsHelp();
  // The space after the short names, as in "S ", keeps them from matching the start of a longer
  // word.
  for (const char* option :
       {"--headless", "--size", "--zoom", "--bundle", "--script", "--snapshot", "--help", "--version", "--record",
        "--backend", "--video", "--fps", "--clean", "DIR ", "S ", "F11 ", "H, F1 ", "Escape "}) {
    // The search includes the two spaces of the indent, so the match begins at the first of them
    // and the character before it must end the previous line. Some text has to come before the
    // first entry, or there would be no such character.
    size_t at = help.find(std::string("  ") + option);
    ASSERT_NE(at, std::string::npos) << option;
    EXPECT_EQ(help[at - 1], '\n') << option << " starts a line";
  }
}

}  // namespace
