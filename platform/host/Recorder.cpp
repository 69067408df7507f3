#include "Recorder.h"
#include "UIKit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <filesystem>

#include "Script.h"
#include "foundation/Limits.h"

namespace {

// Waits shorter than this are left out: they would change nothing a replay shows.
constexpr double kShortestWait = 0.0005;
// The script's longest wait; longer pauses are written as several.
constexpr double kLongestWait = 3600;
// The script drives one finger: the mouse's.
constexpr long kMouse = 0;

std::string format(const char* fmt, double a, double b = 0, double c = 0) {
  char buf[96];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

// A path as the shell takes it back: in single quotes.
std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string absolute(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

int side(float points) { return std::clamp(static_cast<int>(std::lround(points)), kPLMinWindowSide, kPLMaxWindowSide); }

}  // namespace

PLRecorder::~PLRecorder() {
  if (!file_) return;
  std::fclose(file_);
  if (!direct_) unlink(partPath_.c_str());
}

std::string PLRecorder::lineFor(const PLInputEvent& e) {
  const bool mouse = e.touchId == kMouse;
  switch (e.kind) {
    case PLInputEvent::TouchDown:
      return mouse ? format("down %.9g %.9g %.0f", e.x, e.y, std::max(e.tapCount, 1)) : "";
    case PLInputEvent::TouchMove:
      return mouse ? format("move %.9g %.9g", e.x, e.y) : "";
    case PLInputEvent::TouchUp:
      return mouse ? format("up %.9g %.9g", e.x, e.y) : "";
    case PLInputEvent::TouchCancel:
      return mouse ? "cancel" : "";
    case PLInputEvent::FocusGained:
      return "activate";
    case PLInputEvent::FocusLost:
      return "resign";
    case PLInputEvent::Resized:
      return "resize " + std::to_string(side(e.x)) + " " + std::to_string(side(e.y));
    case PLInputEvent::Wheel:
      return format("wheel %.9g %.9g %.9g", e.steps, e.x, e.y);
    case PLInputEvent::Pinch:
      return format("pinch %.9g %.9g %.9g", e.scale, e.x, e.y);
    case PLInputEvent::Twist:
      return format("twist %.9g %.9g %.9g", e.degrees, e.x, e.y);
    case PLInputEvent::Key: {
      const std::string name(PLKeyName(e.key));
      // Escape ends the session, which the closing `state` line stands for;
      // a replay that saved pictures in the current folder would surprise.
      if (name.empty() || e.key == PLKeyEscape) return "";
      if (e.key == PLKeyS) return "# key s: a picture was saved";
      return "key " + name;
    }
    case PLInputEvent::Drop:
      return "# a drop opened another place here; a replay stays in its own: " + e.path;
    case PLInputEvent::Quit:
    case PLInputEvent::PointerMove:  // the pointer's readout changes nothing a replay checks
      return "";
  }
  return "";
}

bool PLRecorder::open(const std::string& path, double now, int width, int height, const std::string& bundle,
                      std::string& error) {
  path_ = path;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A device or a FIFO is written as it is; renaming over it would put a
    // plain file in its place. Without a reader a FIFO refuses at once
    // instead of blocking the start.
    if (S_ISDIR(st.st_mode)) {
      error = "--record '" + path + "': is a folder; name a file";
      return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      error = "--record '" + path +
              "': cannot write to it: " + (errno == ENXIO ? std::string("no one reads from it") : std::strerror(errno));
      return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file_ = fdopen(fd, "w");
    direct_ = true;
    partPath_ = path;
  } else {
    partPath_ = path + ".part-" + std::to_string(getpid());
    file_ = std::fopen(partPath_.c_str(), "w");
  }
  if (!file_) {
    error = "--record '" + path + "': cannot write '" + partPath_ + "': " + std::strerror(errno);
    return false;
  }
  last_ = now;
  const std::string place = absolute(bundle);
  write("# Recorded in the window; replay with: " + PLIdentity().name + " --bundle " + shellQuoted(place) +
        " --script " + shellQuoted(absolute(path)));
  write(PLScriptBundleComment(place));
  // The window's size when the recording began, so the replay starts alike.
  PLInputEvent size;
  size.kind = PLInputEvent::Resized;
  size.x = static_cast<float>(width);
  size.y = static_cast<float>(height);
  write(lineFor(size));
  return true;
}

void PLRecorder::record(const PLInputEvent& event) {
  const std::string line = lineFor(event);
  if (line.empty() || !file_) return;
  if (event.timestamp > 0) waitUntil(event.timestamp);
  write(line);
}

void PLRecorder::waitUntil(double time) {
  double gap = time - last_;
  if (!(gap >= kShortestWait)) return;
  last_ = time;
  for (; gap > kLongestWait; gap -= kLongestWait) write(format("wait %.0f", kLongestWait));
  write(format("wait %.4f", gap));
}

void PLRecorder::write(const std::string& line) {
  if (!file_ || line.empty()) return;
  // Flushed a line at a time, so what was done survives a crash in the part file.
  if (std::fprintf(file_, "%s\n", line.c_str()) < 0 || std::fflush(file_) != 0) failed_ = true;
}

bool PLRecorder::finish(double now, std::string& error) {
  if (!file_) return false;
  waitUntil(now);
  write("state");
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (failed_ || !closed) {
    error = "--record: writing '" + partPath_ + "' failed: " + std::strerror(errno);
    if (!direct_) unlink(partPath_.c_str());
    return false;
  }
  if (direct_) return true;
  if (std::rename(partPath_.c_str(), path_.c_str()) != 0) {
    error = "--record: cannot put the script in place as '" + path_ + "': " + std::strerror(errno);
    unlink(partPath_.c_str());
    return false;
  }
  return true;
}
