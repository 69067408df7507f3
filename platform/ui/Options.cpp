/*
 * Turns the command line into a PLOptions and supplies the help text. The parser walks the
 * arguments once, accepts a value either after '=' or as the next argument, and passes it to a
 * checker that stores it if it is valid. Parsing stops at the first problem, with options read
 * before it already stored in the result, so callers should use that result just on success.
 */
#include "ui/Options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

namespace {

constexpr int kMinSide = 64, kMaxSide = 4096, kMinZoom = 1, kMaxZoom = 8;

// The whole text must be one decimal number: "2x", "+2", " 2" and an empty string fail, and so
// does a number too large for int.
bool parseInt(const std::string& text, int& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && !text.empty();
}

bool parseSize(const std::string& text, int& w, int& h) {
  // Splits at the first 'x': "320x480" gives 320 and 480, while "320x480x2" fails because "480x2"
  // is not a number.
  size_t x = text.find('x');
  return x != std::string::npos && parseInt(text.substr(0, x), w) && parseInt(text.substr(x + 1), h);
}

bool isReadableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

bool isFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Checks one option's value; answers the problem or "" when it is fine.
std::string applyValue(const std::string& name, const std::string& value, PLOptions& o) {
  if (name == "--size") {
    // Parsed into locals first, so a refused size leaves the options as they were.
    int w = 0, h = 0;
    if (!parseSize(value, w, h)) return "--size '" + value + "': give WIDTHxHEIGHT in points, e.g. 320x480";
    if (w < kMinSide || w > kMaxSide || h < kMinSide || h > kMaxSide)
      return "--size '" + value + "': each side must be from 64 to 4096 points";
    o.width = w;
    o.height = h;
  } else if (name == "--zoom") {
    int z = 0;
    if (!parseInt(value, z) || z < kMinZoom || z > kMaxZoom)
      return "--zoom '" + value + "': give a whole number from 1 to 8";
    o.zoom = z;
  } else if (name == "--bundle") {
    if (!isFolder(value)) return "--bundle '" + value + "': no such folder";
    o.bundle = value;
  } else if (name == "--script") {
    if (!isReadableFile(value)) return "--script '" + value + "': no such readable file";
    o.script = value;
  } else if (name == "--snapshot") {
    // Just an empty name is refused here; whether the file can be written is not tried.
    if (value.empty()) return "--snapshot: give the name of the PNG file to write";
    o.snapshot = value;
  }
  return "";
}

// Must list the same names as applyValue. A name missing here is reported as unknown before its
// value is looked at.
bool takesValue(const std::string& name) {
  return name == "--size" || name == "--zoom" || name == "--bundle" || name == "--script" || name == "--snapshot";
}

}  // namespace

bool PLParseOptions(const std::vector<std::string>& args, PLOptions& out, std::string& error) {
  // Starts from the defaults, so nothing from an earlier parse survives. When an option is
  // repeated, the last value wins.
  out = PLOptions();
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool inlineValue = false;
    // Splits at the first '=', so the value may hold more of them: "--script=a=b" names the file
    // "a=b".
    if (name.rfind("--", 0) == 0 && name.find('=') != std::string::npos) {
      value = name.substr(name.find('=') + 1);
      name = name.substr(0, name.find('='));
      inlineValue = true;
    }
    if (name == "--headless" || name == "--help" || name == "--version") {
      if (inlineValue) {
        error = name + " takes no value";
        return false;
      }
      if (name == "--headless") out.headless = true;
      if (name == "--help") out.help = true;
      if (name == "--version") out.version = true;
      continue;
    }
    if (!takesValue(name)) {
      error = (name.rfind("-", 0) == 0 ? "unknown option '" : "unexpected argument '") + args[i] +
              "' (see --help)";
      return false;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value (see --help)";
        return false;
      }
      // The next argument is taken whatever it looks like: "--script --help" looks for a file
      // called "--help". The increment keeps the loop from reading it again as an option.
      value = args[++i];
    }
    // An empty answer means success, so error also ends up empty after a valid value.
    error = applyValue(name, value, out);
    if (!error.empty()) return false;
  }
  return true;
}

std::string PLOptionsHelp() {
  return "Usage: Pelmira [options]\n"
         "  --headless         run without a window, on a virtual clock that starts at 0\n"
         "  --size WxH         size of the window in points (64..4096 a side; default: the interface file's)\n"
         "  --zoom N           window pixels per point, 1..8 (default 1)\n"
         "  --bundle DIR       the resource folder (default: Resources/ next to the program, then the installed data)\n"
         "  --script FILE      run FILE's commands headless, one a line: down, move, up, cancel, press, resign, activate, wait, resize, snapshot, state\n"
         "  --snapshot FILE    run headless, let 0.1 s of frames draw (after the script, if any), write the picture as PNG, quit\n"
         "  --help             show this list and quit\n"
         "  --version          show the version and quit\n";
}
