// Script lines: what each good line means, and the message for each bad one.
#include <gtest/gtest.h>

#include "ui/Script.h"

namespace {

using K = PLScriptCommand::Kind;

TEST(ScriptLine, GoodLines) {
  const struct {
    const char* text;
    K kind;
    double x, y;
    int taps;
    double seconds;
    int width, height;
    const char* argument;
  } cases[] = {
      {"down 10 20", K::Down, 10, 20, 1, 0, 0, 0, ""},
      {"down 10.5 -3 2", K::Down, 10.5, -3, 2, 0, 0, 0, ""},
      {"  down\t1e2 0   3  ", K::Down, 100, 0, 3, 0, 0, 0, ""},
      {"move 160 240", K::Move, 160, 240, 1, 0, 0, 0, ""},
      {"up 0 0", K::Up, 0, 0, 1, 0, 0, 0, ""},
      {"cancel", K::Cancel, 0, 0, 1, 0, 0, 0, ""},
      {"press map", K::Press, 0, 0, 1, 0, 0, 0, "map"},
      {"press orbit", K::Press, 0, 0, 1, 0, 0, 0, "orbit"},
      {"resign", K::Resign, 0, 0, 1, 0, 0, 0, ""},
      {"activate", K::Activate, 0, 0, 1, 0, 0, 0, ""},
      {"wait 0.25", K::Wait, 0, 0, 1, 0.25, 0, 0, ""},
      {"wait 0", K::Wait, 0, 0, 1, 0, 0, 0, ""},
      {"resize 480 320", K::Resize, 0, 0, 1, 0, 480, 320, ""},
      {"snapshot out/a.png", K::Snapshot, 0, 0, 1, 0, 0, 0, "out/a.png"},
      {"state\r", K::State, 0, 0, 1, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    std::optional<PLScriptCommand> out;
    std::string error;
    ASSERT_TRUE(PLParseScriptLine(c.text, out, error)) << c.text << ": " << error;
    ASSERT_TRUE(out) << c.text;
    EXPECT_EQ(out->kind, c.kind) << c.text;
    EXPECT_DOUBLE_EQ(out->x, c.x) << c.text;
    EXPECT_DOUBLE_EQ(out->y, c.y) << c.text;
    EXPECT_EQ(out->taps, c.taps) << c.text;
    EXPECT_DOUBLE_EQ(out->seconds, c.seconds) << c.text;
    EXPECT_EQ(out->width, c.width) << c.text;
    EXPECT_EQ(out->height, c.height) << c.text;
    EXPECT_EQ(out->argument, c.argument) << c.text;
  }
}

TEST(ScriptLine, CommentsAndBlankLinesAreNoCommands) {
  for (const char* text : {"", "   ", "# a comment", "   # indented comment", "#state"}) {
    std::optional<PLScriptCommand> out;
    std::string error;
    EXPECT_TRUE(PLParseScriptLine(text, out, error)) << text;
    EXPECT_FALSE(out) << text;
  }
}

TEST(ScriptLine, BadLines) {
  const struct {
    const char* text;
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
      {"press sat", "unknown button 'sat'"},
      {"wait", "expected 'wait SECONDS'"},
      {"wait -1", "SECONDS must not be negative"},
      {"wait soon", "SECONDS must be a number"},
      {"wait inf", "SECONDS must be a number"},
      {"resize 480", "expected 'resize W H'"},
      {"resize 10 10", "W must be a whole number of points from 64 to 4096"},
      {"resize 480 320.5", "H must be a whole number"},
      {"snapshot", "expected 'snapshot FILE'"},
      {"snapshot a b", "(got 2)"},
  };
  for (const auto& c : cases) {
    std::optional<PLScriptCommand> out;
    std::string error;
    EXPECT_FALSE(PLParseScriptLine(c.text, out, error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(Script, NumbersLinesAndSkipsComments) {
  std::vector<PLScriptCommand> out;
  std::string error;
  ASSERT_TRUE(PLParseScript("# drag\n\ndown 1 2\nmove 3 4\nup 3 4\nstate\n", "s.txt", out, error)) << error;
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].line, 3);
  EXPECT_EQ(out[3].line, 6);
  EXPECT_EQ(out[3].kind, K::State);
}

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
    EXPECT_EQ(ok, *c.message == 0) << c.text << " -> " << error;
    if (*c.message) {
      EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.text << " -> " << error;
    }
  }
}

TEST(Script, UnreadableFileIsNamed) {
  std::vector<PLScriptCommand> out;
  std::string error;
  EXPECT_FALSE(PLReadScript("/no/such/file.script", out, error));
  EXPECT_NE(error.find("/no/such/file.script"), std::string::npos) << error;
}

}  // namespace
