/*
 * Turns the argument list into a PLOptions, or into one line saying what is wrong with it.
 * PLParseOptions walks the arguments once, sets the plain flags itself and passes the other names
 * with their values to applyValue, which checks a value before storing it. Paths for the bundle,
 * script and output files are looked at during this walk, before anything runs. Rules that join
 * several options come after the walk, since the options may stand in any order.
 */
#include "Options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "UIKit.h"
#include "foundation/Limits.h"
#include "foundation/Quote.h"
#include "foundation/TextFile.h"

namespace {

constexpr int kMinZoom = 1;
constexpr int kMaxFps = 240;

// The whole text must be a number: "12a" stops at the 'a' and is refused, as are blanks, a leading
// '+' and values too big for an int. `out` may already hold the 12 by then, so callers parse into
// a local.
bool parseInt(const std::string& text, int& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && !text.empty();
}

bool parseSize(const std::string& text, int& w, int& h) {
  // Splits at the first 'x': "320x480" gives 320 and 480, while "320x480x2" leaves "480x2" for the
  // height, which parseInt refuses.
  size_t x = text.find('x');
  return x != std::string::npos && parseInt(text.substr(0, x), w) && parseInt(text.substr(x + 1), h);
}

// Why `path` is no folder, or "" when it is one.
std::string folderProblem(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a folder counts as a folder.
  if (stat(path.c_str(), &st) != 0)
    return errno == ENOENT ? "no such folder" : std::string("cannot reach it: ") + std::strerror(errno);
  return S_ISDIR(st.st_mode) ? "" : "not a folder";
}

// Why a snapshot cannot be written at `path`, or "". Checked before the run,
// so that a long script does not run for a picture that cannot be saved.
std::string outputProblem(const std::string& path, const char* what) {
  if (path.empty()) return std::string("give the name of the ") + what + " to write";
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return std::string("is a folder; give the name of the ") + what + " to write";
  size_t slash = path.rfind('/');
  // The folder part of the path: "a.png" gives ".", "/a.png" gives "/" and "out/a.png" gives
  // "out".
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "no folder '" + PLQuote(dir) + "' to write it in";
  if (access(dir.c_str(), W_OK) != 0) return "cannot write in '" + PLQuote(dir) + "': " + std::strerror(errno);
  return "";
}

// Checks one option's value; answers the problem or "" when it is fine.
std::string applyValue(const std::string& name, const std::string& value, PLOptions& o) {
  // Opens each message with the option and the value as given, as in "--zoom 'abc': give a whole
  // number...".
  const std::string quoted = name + " '" + PLQuote(value) + "': ";
  std::string problem;
  if (name == "--size") {
    // Parsed into locals, so a refused size leaves the options as they were; width and height are
    // stored together once both sides pass.
    int w = 0, h = 0;
    if (!parseSize(value, w, h)) return quoted + "give WIDTHxHEIGHT in points, e.g. 320x480";
    if (w < kPLMinWindowSide || w > kPLMaxWindowSide || h < kPLMinWindowSide || h > kPLMaxWindowSide)
      return quoted + "each side must be from " + std::to_string(kPLMinWindowSide) + " to " +
             std::to_string(kPLMaxWindowSide) + " points";
    o.width = w;
    o.height = h;
  } else if (name == "--zoom") {
    int z = 0;
    if (!parseInt(value, z) || z < kMinZoom || z > kPLMaxZoom)
      return quoted + "give a whole number from 1 to " + std::to_string(kPLMaxZoom);
    o.zoom = z;
  } else if (name == "--bundle") {
    if (!(problem = folderProblem(value)).empty()) return quoted + problem;
    o.bundle = value;
  } else if (name == "--script") {  // "-": standard input
    // "-" names no file, so the file check is skipped for it.
    if (value != "-" && !(problem = PLFileProblem(value, "script file")).empty()) return quoted + problem;
    o.script = value;
  } else if (name == "--snapshot") {
    if (!(problem = outputProblem(value, "PNG file")).empty()) return quoted + problem;
    o.snapshot = value;
  } else if (name == "--record") {
    if (!(problem = outputProblem(value, "script file")).empty()) return quoted + problem;
    o.record = value;
  } else if (name == "--backend") {
    // Only an empty name is refused here; whether such a back-end exists is not checked at this
    // point.
    if (value.empty()) return quoted + "give a back-end's name (--backend list names them)";
    o.backend = value;
  } else if (name == "--video") {
    if (!(problem = outputProblem(value, "video file")).empty()) return quoted + problem;
    o.video = value;
  } else if (name == "--fps") {
    int fps = 0;
    if (!parseInt(value, fps) || fps < 1 || fps > kMaxFps)
      return quoted + "give a whole number from 1 to " + std::to_string(kMaxFps);
    o.fps = fps;
  }
  // Also reached by a name that no branch above handles, so takesValue has to keep such names out.
  return "";
}

// Must list the same options as the branches of applyValue: one missing here is refused as
// unknown, one missing there would be accepted and its value dropped.
bool takesValue(const std::string& name) {
  return name == "--size" || name == "--zoom" || name == "--bundle" || name == "--script" || name == "--snapshot" ||
         name == "--record" || name == "--backend" || name == "--video" || name == "--fps";
}

}  // namespace

bool PLParseOptions(const std::vector<std::string>& args, PLOptions& out, std::string& error) {
  // Starts from the defaults, so nothing from an earlier call with the same object remains.
  out = PLOptions();
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool inlineValue = false;
    if (name.rfind("--", 0) == 0 && name.find('=') != std::string::npos) {
      // Cut at the first '=', so a value may hold more of them: "--record=a=b" gives "--record"
      // and "a=b". The value is taken first because the next line shortens `name`.
      value = name.substr(name.find('=') + 1);
      name = name.substr(0, name.find('='));
      inlineValue = true;
    }
    if (name == "--headless" || name == "--help" || name == "--version" || name == "--clean") {
      // Asks the flag rather than the value, so "--help=" with nothing after the sign is refused
      // too.
      if (inlineValue) {
        error = name + " takes no value";
        return false;
      }
      if (name == "--headless") out.headless = true;
      if (name == "--help") out.help = true;
      if (name == "--version") out.version = true;
      if (name == "--clean") out.clean = true;
      continue;
    }
    // A plain folder name opens that bundle, as --bundle does.
    if (name.rfind("-", 0) != 0 && out.bundle.empty()) {
      // Reached only while no bundle is set; a second plain name falls through to "unexpected
      // argument". Order matters: "DIR --bundle OTHER" opens OTHER, while "--bundle OTHER DIR"
      // fails.
      std::string problem = folderProblem(name);
      if (!problem.empty()) {
        error = "bundle folder '" + PLQuote(name) + "': " + problem;
        return false;
      }
      out.bundle = name;
      continue;
    }
    if (!takesValue(name)) {
      // Quotes args[i] instead of `name`, so the message shows an inline value as it was typed.
      error = (name.rfind("-", 0) == 0 ? "unknown option '" : "unexpected argument '") + PLQuote(args[i]) +
              "' (see --help)";
      return false;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value (see --help)";
        return false;
      }
      // The next word is taken whatever it looks like: "--snapshot --clean" names a file
      // "--clean". Advancing `i` keeps the loop from reading that word again as an option.
      value = args[++i];
    }
    // applyValue answers "" on success, which also leaves `error` empty after a good value.
    error = applyValue(name, value, out);
    if (!error.empty()) return false;
  }
  // runsHeadless() is also true for a script, a snapshot or a video, so a recording is refused
  // beside any of these even without --headless.
  if (!out.record.empty() && out.runsHeadless()) {
    error = "--record writes down what is done in the window; it does not go with --headless, --script or --snapshot";
    return false;
  }
  // The 30 repeats the default of PLOptions::fps and must change with it, or a command line
  // without --fps would fail here. When both options are given, the message names --clean.
  if (out.video.empty() && (out.clean || out.fps != 30)) {
    error = std::string(out.clean ? "--clean" : "--fps") + " shapes a video; give --video FILE too";
    return false;
  }
  // A script read from standard input satisfies this as well, since "-" is not empty.
  if (!out.video.empty() && out.script.empty()) {
    error = "--video FILE renders a tour; give it with --script FILE";
    return false;
  }
  return true;
}

std::string PLOptionsHelp() {
  // The limits for size and zoom come from the constants that applyValue checks, so they stay in
  // step. The defaults (zoom 1, 30 frames a second) and the list of script commands are plain text
  // and must be edited by hand.
  return std::string("Usage: " + PLIdentity().name +
                     " [options] [DIR]\n"
                     "  DIR                the resource folder to open, as --bundle DIR\n"
                     "  --headless         run without a window, on a virtual clock that starts at 0\n") +
         "  --size WxH         size of the window in points (" + std::to_string(kPLMinWindowSide) + ".." +
         std::to_string(kPLMaxWindowSide) +
         " a side; default: the last run's window,\n"
         "                     else two thirds of the screen's height; headless: the interface file's)\n"
         "  --zoom N           window pixels per point, 1.." +
         std::to_string(kPLMaxZoom) +
         " (default 1)\n"
         "  --bundle DIR       the resource folder, holding Info.json and the files the program reads\n"
         "                     (default: Resources/ next to the program, then the installed data)\n"
         "  --script FILE      run FILE's commands (- : standard input's) headless, one a line: down, move, up,\n"
         "                     cancel, press, key, resign, activate, wheel, wait, pace, resize, snapshot, state,\n"
         "                     pick, measure, pose, glide (the camera of the view that has one)\n"
         "  --snapshot FILE    run headless, let 0.1 s of frames draw (after the script, if any), write the picture as "
         "PNG, quit\n"
         "  --record FILE      write what is done in the window to FILE as a script for --script; at the end print\n"
         "                     the last state line, which the script's run ends with too\n"
         "  --backend NAME     show the run through that back-end; --backend list names them\n"
         "                     (default: the window where there is a display, else headless)\n"
         "  --video FILE       with --script: every frame of the tour on its clock, as .webm (VP9), .y4m\n"
         "                     or .mp4 (H.264, through the ffmpeg program)\n"
         "  --fps N            the video's frames a second (default 30)\n"
         "  --clean            the video shows the 3-D view alone, filling the frame\n"
         "  --help             show this list and quit\n"
         "  --version          show the version and quit\n"
         "Keys in the window:\n"
         "  (a key the interface file gives to a control presses it; the others:)\n"
         "  S                  save the window's picture as " +
         PLIdentity().fileStem +
         "-DATE-TIME.png in the current folder\n"
         "  F11                full screen on or off\n"
         "  H, F1              help on or off: what the mouse, the wheel and the keys do now\n"
         "  Escape             close the notices or the help, else quit (as does closing the window)\n"
         "The window keeps no settings: it opens at a size that suits the screen (or --size) every time.\n";
}
