/*
 * Turns script text into a list of PLScriptCommand values, checking each line as it goes.
 * PLReadScript fetches the text and hands it to PLParseScript, which cuts it into lines, has
 * PLParseScriptLine read each one and follows the touch from line to line. PLParseScriptLine looks
 * up the first word in kCommands, checks the number of arguments against that row and lets
 * readArguments fill the fields. The first problem ends the parse and gains the path and line
 * number on its way up.
 */
#include "Script.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/Limits.h"
#include "foundation/Quote.h"
#include "foundation/TextFile.h"

namespace {

// A longer wait is a mistake, not a test: it would draw frames for hours.
constexpr double kMaxWait = 3600;
// Far beyond any place's angles and distances, still exact in a float's range.
constexpr double kMaxPoseValue = 1e6;
// More notches than any wheel turns at once: a typing slip, not a test.
constexpr double kMaxWheelSteps = 1000;
// Likewise for two fingers: a thousandfold spread, ten turns.
constexpr double kMaxPinchScale = 1000;
constexpr double kMaxTwistDegrees = 3600;

// The words of a line. Only the first few are kept (no command takes more),
// so a line of millions of words costs no memory; `count` counts them all.
struct Words {
  std::vector<std::string> kept;
  size_t count = 0;
};
// Must cover the longest command: glide's name and its 7 arguments make 8 words. With a smaller
// value, a line could pass the count check while readArguments indexes past the words kept.
constexpr size_t kKeptWords = 8;

// A carriage return counts as blank, so lines ending in CR LF split like others. The casts matter
// because isspace is undefined for negative char values.
Words split(std::string_view text) {
  Words words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // Only blanks were left, so there is no word to add.
    if (i == start) continue;
    // Compares the count before raising it: the first 8 words are kept and later ones only
    // counted. A line of 10 words keeps 8 but reports 10, so the error can tell how many were
    // given.
    if (words.count++ < kKeptWords) words.kept.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// The whole word must be a finite number: "1.5x" stops at the 'x' and is refused, and "inf" and
// "nan", which the conversion itself accepts, fail isfinite.
bool parseNumber(const std::string& word, double& out) {
  const char* end = word.data() + word.size();
#ifdef __EMSCRIPTEN__
  // The page's C++ library converts no floating point with from_chars:
  // strtod, kept to from_chars's spellings (no blank, '+' or hexadecimal).
  if (word.empty() || word[0] == '+' || std::isspace(static_cast<unsigned char>(word[0])) ||
      word.find_first_of("xX") != std::string::npos)
    return false;
  char* ptr = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an older value would
  // look like a failure.
  errno = 0;
  out = std::strtod(word.c_str(), &ptr);
  return errno == 0 && ptr == end && std::isfinite(out);
#else
  auto [ptr, ec] = std::from_chars(word.data(), end, out);
  return ec == std::errc() && ptr == end && std::isfinite(out);
#endif
}

bool parseInt(const std::string& word, int& out) {
  const char* end = word.data() + word.size();
  // An empty word is an error to from_chars, and "12.5" stops at the point, so both are refused.
  auto [ptr, ec] = std::from_chars(word.data(), end, out);
  return ec == std::errc() && ptr == end;
}

// One command's row. The counts cover the words after the name; `usage` is quoted when a line does
// not fit them.
struct Syntax {
  const char* name;
  PLScriptCommand::Kind kind;
  size_t minArgs, maxArgs;
  const char* usage;
};

// Searched from the top by exact name, so case matters. A new command with arguments also needs a
// case in readArguments, whose default would accept them unread.
const Syntax kCommands[] = {
    {"down", PLScriptCommand::Down, 2, 3, "down X Y [TAPS]"},
    {"move", PLScriptCommand::Move, 2, 2, "move X Y"},
    {"up", PLScriptCommand::Up, 2, 2, "up X Y"},
    {"cancel", PLScriptCommand::Cancel, 0, 0, "cancel"},
    {"press", PLScriptCommand::Press, 1, 1, "press NAME"},
    {"key", PLScriptCommand::Key, 1, 1, "key NAME"},
    {"wheel", PLScriptCommand::Wheel, 1, 3, "wheel STEPS [X Y]"},
    {"pinch", PLScriptCommand::Pinch, 1, 3, "pinch SCALE [X Y]"},
    {"twist", PLScriptCommand::Twist, 1, 3, "twist DEGREES [X Y]"},
    {"resign", PLScriptCommand::Resign, 0, 0, "resign"},
    {"activate", PLScriptCommand::Activate, 0, 0, "activate"},
    {"wait", PLScriptCommand::Wait, 1, 1, "wait SECONDS"},
    {"pace", PLScriptCommand::Pace, 1, 1, "pace SECONDS"},
    {"resize", PLScriptCommand::Resize, 2, 2, "resize W H"},
    {"snapshot", PLScriptCommand::Snapshot, 1, 1, "snapshot FILE"},
    {"state", PLScriptCommand::State, 0, 0, "state"},
    {"pick", PLScriptCommand::Pick, 2, 2, "pick X Y"},
    {"measure", PLScriptCommand::Measure, 4, 4, "measure X1 Y1 X2 Y2"},
    {"pose", PLScriptCommand::Pose, 5, 5, "pose THETA PHI X Y Z"},
    {"glide", PLScriptCommand::Glide, 6, 7, "glide SECONDS THETA PHI X Y Z [linear]"},
    {"hover", PLScriptCommand::Hover, 2, 2, "hover X Y"},
    {"overlay", PLScriptCommand::Overlay, 0, 0, "overlay"},
};

// Reads the arguments of a known command; answers the problem or "".
std::string readArguments(const Syntax& syntax, const std::vector<std::string>& args, PLScriptCommand& c) {
  // Reads argument `i` into `out` and answers the problem or "". It does not check `i`: the caller
  // has already held the count against the table's limits.
  auto number = [&](size_t i, const char* what, double& out) -> std::string {
    if (!parseNumber(args[i], out))
      return std::string("'") + syntax.name + "': " + what + " must be a number, not '" + PLQuote(args[i]) + "'";
    return "";
  };
  std::string problem;
  switch (syntax.kind) {
    case PLScriptCommand::Down:
      // TAPS is optional; without it c.taps keeps its default. It is checked before the
      // fall-through because the shared case below reads only X and Y.
      if (args.size() == 3 && (!parseInt(args[2], c.taps) || c.taps < 1))
        return "'down': TAPS must be a whole number of at least 1, not '" + PLQuote(args[2]) + "'";
      [[fallthrough]];
    case PLScriptCommand::Move:
    case PLScriptCommand::Up:
    case PLScriptCommand::Hover:
      if (!(problem = number(0, "X", c.x)).empty() || !(problem = number(1, "Y", c.y)).empty()) return problem;
      if (std::fabs(c.x) > kPLMaxCoordinate || std::fabs(c.y) > kPLMaxCoordinate)
        return std::string("'") + syntax.name + "': X and Y must be from -" + std::to_string(long(kPLMaxCoordinate)) +
               " to " + std::to_string(long(kPLMaxCoordinate)) + " points";
      return "";
    case PLScriptCommand::Pick:
    case PLScriptCommand::Measure:
      for (size_t i = 0; i < args.size(); ++i) {
        static const char* const kPoint[] = {"X", "Y"};
        static const char* const kSpan[] = {"X1", "Y1", "X2", "Y2"};
        // The arguments go in order to x, y, x2 and y2. The table allows pick exactly two, so the
        // loop ends before it could run past kPoint.
        double& out = i == 0 ? c.x : i == 1 ? c.y : i == 2 ? c.x2 : c.y2;
        if (!(problem = number(i, syntax.kind == PLScriptCommand::Pick ? kPoint[i] : kSpan[i], out)).empty())
          return problem;
        if (std::fabs(out) > kPLMaxCoordinate)
          return std::string("'") + syntax.name + "': points must be from -" + std::to_string(long(kPLMaxCoordinate)) +
                 " to " + std::to_string(long(kPLMaxCoordinate)) + " points";
      }
      return "";
    case PLScriptCommand::Press:
      c.argument = args[0];  // checked against the interface when it runs
      return "";
    case PLScriptCommand::Key:
      // Looked up while parsing, so a misspelt key fails before the script runs, unlike the name
      // given to 'press'.
      c.key = PLKeyNamed(args[0]);
      if (c.key == PLKeyNone)
        return "'key': unknown key '" + PLQuote(args[0]) +
               "' (a letter, a digit, f1 to f12, or a name such as escape, left, home, pageup, plus)";
      return "";
    case PLScriptCommand::Wheel:
    case PLScriptCommand::Pinch:
    case PLScriptCommand::Twist: {
      const std::string name = std::string("'") + syntax.name + "': ";
      // The table can only say 1 to 3 arguments, so a lone X, as in "wheel 3 100", has to be
      // refused here.
      if (args.size() == 2) return name + "give both X and Y, or neither";
      if (syntax.kind == PLScriptCommand::Wheel) {
        if (!(problem = number(0, "STEPS", c.steps)).empty()) return problem;
        if (std::fabs(c.steps) > kMaxWheelSteps)
          return "'wheel': STEPS must be from -1000 to 1000, not '" + PLQuote(args[0]) + "'";
      } else if (syntax.kind == PLScriptCommand::Pinch) {
        if (!(problem = number(0, "SCALE", c.scale)).empty()) return problem;
        // The limits mirror each other, 1/1000 to 1000, so zero and negative scales are refused as
        // well.
        if (!(c.scale >= 1 / kMaxPinchScale && c.scale <= kMaxPinchScale))
          return "'pinch': SCALE must be from 0.001 to 1000, not '" + PLQuote(args[0]) + "'";
      } else {
        if (!(problem = number(0, "DEGREES", c.degrees)).empty()) return problem;
        if (std::fabs(c.degrees) > kMaxTwistDegrees)
          return "'twist': DEGREES must be from -3600 to 3600, not '" + PLQuote(args[0]) + "'";
      }
      if (args.size() == 1) return "";
      // Tells a point that was given from one left out; without it c.x and c.y hold only their
      // defaults, which could pass for a real point.
      c.atPoint = true;
      if (!(problem = number(1, "X", c.x)).empty() || !(problem = number(2, "Y", c.y)).empty()) return problem;
      if (std::fabs(c.x) > kPLMaxCoordinate || std::fabs(c.y) > kPLMaxCoordinate)
        return name + "X and Y must be from -" + std::to_string(long(kPLMaxCoordinate)) + " to " +
               std::to_string(long(kPLMaxCoordinate)) + " points";
      return "";
    }
    case PLScriptCommand::Wait:
    case PLScriptCommand::Pace:
      if (!(problem = number(0, "SECONDS", c.seconds)).empty()) return problem;
      if (c.seconds < 0)
        return std::string("'") + syntax.name + "': SECONDS must not be negative, not '" + PLQuote(args[0]) + "'";
      if (c.seconds > kMaxWait)
        return std::string("'") + syntax.name + "': SECONDS must be at most 3600, not '" + PLQuote(args[0]) + "'";
      return "";
    case PLScriptCommand::Resize:
      for (size_t i = 0; i < 2; ++i) {
        // parseInt writes straight into the command, even a number that is then refused. That does
        // no harm, because PLParseScriptLine hands out the command only when no problem was found.
        int& side = i == 0 ? c.width : c.height;
        if (!parseInt(args[i], side) || side < kPLMinWindowSide || side > kPLMaxWindowSide)
          return std::string("'resize': ") + (i == 0 ? "W" : "H") + " must be a whole number of points from " +
                 std::to_string(kPLMinWindowSide) + " to " + std::to_string(kPLMaxWindowSide) + ", not '" +
                 PLQuote(args[i]) + "'";
      }
      return "";
    case PLScriptCommand::Snapshot:
      c.argument = args[0];
      return "";
    case PLScriptCommand::Glide:
    case PLScriptCommand::Pose: {
      // Index of THETA: glide has SECONDS before it, pose does not. In "glide 2 10 20 0 0 5" the 2
      // is the time and pose[4] comes from args[5], the 5.
      const size_t first = syntax.kind == PLScriptCommand::Glide ? 1 : 0;
      if (first == 1) {
        if (!(problem = number(0, "SECONDS", c.seconds)).empty()) return problem;
        if (!(c.seconds >= 0 && c.seconds <= kMaxWait))
          return "'glide': SECONDS must be from 0 to 3600, not '" + PLQuote(args[0]) + "'";
      }
      const char* names[] = {"THETA", "PHI", "X", "Y", "Z"};
      for (size_t i = 0; i < 5; ++i) {
        if (!(problem = number(first + i, names[i], c.pose[i])).empty()) return problem;
        if (std::fabs(c.pose[i]) > kMaxPoseValue)
          return std::string("'") + syntax.name + "': " + names[i] + " must be from -1e6 to 1e6, not '" +
                 PLQuote(args[first + i]) + "'";
      }
      // Only glide can get here with seven arguments, as the table stops pose at five.
      if (args.size() == 7) {
        if (args[6] != "linear") return "'glide': the last word may only be 'linear', not '" + PLQuote(args[6]) + "'";
        c.linear = true;
      }
      return "";
    }
    // The commands left take no arguments, so there is nothing to read.
    default:
      return "";
  }
}

}  // namespace

bool PLParseScriptLine(std::string_view text, std::optional<PLScriptCommand>& out, std::string& error) {
  // An empty `out` together with true means a blank or comment line, so callers must test both.
  out.reset();
  Words line = split(text);
  const std::vector<std::string>& words = line.kept;
  // '#' starts a comment only as the first character of the first word. In "wait 1 # pause" the
  // '#' and "pause" count as arguments and the line is refused.
  if (words.empty() || words[0][0] == '#') return true;
  for (const Syntax& syntax : kCommands) {
    if (words[0] != syntax.name) continue;
    // Uses the full count rather than kept.size(), so words beyond those kept still make the line
    // too long.
    const size_t given = line.count - 1;
    if (given < syntax.minArgs || given > syntax.maxArgs) {
      error = syntax.maxArgs == 0 ? "'" + words[0] + "' takes no arguments (got " + std::to_string(given) + ")"
                                  : "wrong number of arguments, expected '" + std::string(syntax.usage) + "' (got " +
                                        std::to_string(given) + ")";
      return false;
    }
    std::vector<std::string> args(words.begin() + 1, words.end());
    PLScriptCommand c;
    c.kind = syntax.kind;
    error = readArguments(syntax, args, c);
    if (!error.empty()) return false;
    out = c;
    return true;
  }
  error = "unknown command '" + PLQuote(words[0]) + "'";
  return false;
}

bool PLParseScript(std::string_view text, const std::string& path, std::vector<PLScriptCommand>& out,
                   std::string& error) {
  out.clear();
  bool touchDown = false;
  int lineNumber = 0;
  size_t pos = 0;
  // With `<=`, text ending in a newline gives one more, empty line, which parses to nothing. The
  // last line sets `pos` to size + 1, which ends the loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    std::optional<PLScriptCommand> c;
    std::string problem;
    // A line that failed leaves `c` empty and its message in `problem`, so the touch rules below
    // apply only to a command that was read.
    if (PLParseScriptLine(line, c, problem) && c) {
      bool needsTouch =
          c->kind == PLScriptCommand::Move || c->kind == PLScriptCommand::Up || c->kind == PLScriptCommand::Cancel;
      // Both checks come before `touchDown` changes: an 'up' must see the touch it ends, and a
      // 'down' must not see its own.
      if (needsTouch && !touchDown) problem = "'" + split(line).kept[0] + "' without a touch down";
      if (c->kind == PLScriptCommand::Down && touchDown)
        problem = "'down' while a touch is already down (end it with 'up' or 'cancel')";
      if (c->kind == PLScriptCommand::Down) touchDown = true;
      if (c->kind == PLScriptCommand::Up || c->kind == PLScriptCommand::Cancel) touchDown = false;
    }
    if (!problem.empty()) {
      // Gives messages such as "tour.txt:12: unknown command 'foo'", with lines counted from 1,
      // blank and comment lines included.
      error = path + ":" + std::to_string(lineNumber) + ": " + problem;
      return false;
    }
    if (c) {
      // The line parser sees one line alone and cannot know its number.
      c->line = lineNumber;
      out.push_back(*c);
    }
  }
  return true;
}

// The leading '#' makes the parser skip this line, while PLReadScript finds it by the same prefix.
// Building both from this one function keeps writer and reader in step.
std::string PLScriptBundleComment(const std::string& bundle) { return "# bundle: " + bundle; }

namespace {

// Standard input, up to `limit` bytes.
bool readStandardInput(size_t limit, std::string& text, std::string& error) {
  char buf[65536];
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof buf, stdin);
    text.append(buf, n);
    // Checked after each block, so endless input is stopped at most one buffer beyond the limit.
    if (text.size() > limit) {
      error = "standard input: the script is larger than " + std::to_string(limit) + " bytes";
      return false;
    }
    // A short read means the end or an error; ferror below tells which.
    if (n < sizeof buf) break;
  }
  if (std::ferror(stdin)) {
    error = std::string("standard input: cannot read the script: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool PLReadScript(const std::string& path, std::vector<PLScriptCommand>& out, std::string& error,
                  std::string* recordedBundle) {
  std::string text;
  if (path == "-" ? !readStandardInput(kPLMaxScriptFile, text, error)
                  : !PLReadTextFile(path, "script file", kPLMaxScriptFile, text, error))
    return false;
  // Some editors start UTF-8 files with a byte-order mark.
  std::string_view body(text);
  // Left in place, the mark would become part of the first word and turn it into an unknown
  // command, or hide a leading '#'.
  if (body.rfind("\xEF\xBB\xBF", 0) == 0) body.remove_prefix(3);
  if (recordedBundle) {
    recordedBundle->clear();
    // With an empty name the comment is just its prefix, "# bundle: ", and what follows it on a
    // line is the folder.
    const std::string mark = PLScriptBundleComment("");
    // The first line that starts with the prefix wins. This runs before the parse, so the folder
    // is filled in even when the script then proves faulty, and stays empty when no line names
    // one.
    for (size_t at = 0; at < body.size();) {
      size_t end = body.find('\n', at);
      if (end == std::string_view::npos) end = body.size();
      const std::string_view line = body.substr(at, end - at);
      if (line.rfind(mark, 0) == 0) {
        *recordedBundle = std::string(line.substr(mark.size()));
        break;
      }
      at = end + 1;
    }
  }
  return PLParseScript(body, path == "-" ? "standard input" : path, out, error);
}
