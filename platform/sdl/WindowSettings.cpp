/*
 * Finds, reads and writes the window's geometry as a small JSON file. Reading checks the file's
 * kind and size, then its syntax, then the range of each number before answering a geometry.
 * Writing makes the folders, fills a temporary file and renames it over the target. Problems
 * travel back to the caller as text, and an empty text means there was none.
 */
#include "WindowSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "UIKit.h"
#include "foundation/Limits.h"

namespace {

// Larger files are no settings of ours; they are not read whole.
constexpr std::streamoff kMaxFileBytes = 4096;
// Coordinates beyond this are refused as nonsense, and sides beyond the
// largest picture.
constexpr int kMaxSide = kPLMaxPictureSide;
constexpr int kMaxCoordinate = 1 << 20;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Cuts at the last slash: "/a/b" gives "/a", "/a" gives "/" and "a" gives ".". Both "/" and "."
// answer themselves, which is what ends the recursion in makeFolders.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p; answers "" or the problem.
std::string makeFolders(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? "" : "'" + folder + "' is not a folder";
  const std::string parent = folderOf(folder);
  if (parent != folder) {
    std::string problem = makeFolders(parent);
    if (!problem.empty()) return problem;
  }
  // The parent exists by now. Another process may make the folder after the stat above, so EEXIST
  // counts as success.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return "cannot make the folder '" + folder + "': " + std::strerror(errno);
  return "";
}

// The named whole number of the object, within [low, high]; "" or the problem.
std::string readInt(const nlohmann::json& doc, const char* key, int low, int high, int& out) {
  auto it = doc.find(key);
  if (it == doc.end()) return std::string("no \"") + key + "\"";
  if (!it->is_number_integer()) return std::string("\"") + key + "\" is not a whole number";
  // Compared while still wide, so 4294967297 is refused instead of being narrowed to 1. On any
  // problem `out` keeps its old value.
  const long long value = it->get<long long>();
  if (value < low || value > high)
    return std::string("\"") + key + "\" is " + std::to_string(value) + ", not within " + std::to_string(low) + ".." +
           std::to_string(high);
  out = static_cast<int>(value);
  return "";
}

}  // namespace

std::string PLWindowSettingsPath() {
  std::string base = environment("XDG_CONFIG_HOME");
  // The XDG rules ignore a relative path here.
  if (base.empty() || base[0] != '/') {
    const std::string home = environment("HOME");
    if (home.empty()) return "";
    base = home + "/.config";
  }
  return base + "/" + PLIdentity().fileStem + "/window.json";
}

std::optional<PLWindowGeometry> PLReadWindowSettings(const std::string& path, std::string& problem) {
  problem.clear();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) problem = std::string("cannot read it: ") + std::strerror(errno);
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in || !S_ISREG(st.st_mode)) {
    problem = S_ISDIR(st.st_mode) ? "is a folder" : "cannot read it";
    return std::nullopt;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size > kMaxFileBytes) {
    problem = "larger than " + std::to_string(kMaxFileBytes) + " bytes";
    return std::nullopt;
  }
  in.seekg(0);
  std::ostringstream text;
  text << in.rdbuf();
  // The false turns exceptions off: bad syntax yields a discarded value, which the next test
  // catches.
  const nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    problem = "not a JSON object";
    return std::nullopt;
  }
  PLWindowGeometry g;
  // All four reads run before the loop starts, in the order written, so with several bad values
  // the first in that order is reported.
  for (const std::string& p :
       {readInt(doc, "x", -kMaxCoordinate, kMaxCoordinate, g.x),
        readInt(doc, "y", -kMaxCoordinate, kMaxCoordinate, g.y), readInt(doc, "width", 1, kMaxSide, g.width),
        readInt(doc, "height", 1, kMaxSide, g.height)}) {
    if (!p.empty()) {
      problem = p;
      return std::nullopt;
    }
  }
  return g;
}

bool PLWriteWindowSettings(const std::string& path, const PLWindowGeometry& g, std::string& error) {
  error = makeFolders(folderOf(path));
  if (!error.empty()) return false;
  const std::string text =
      nlohmann::json{{"x", g.x}, {"y", g.y}, {"width", g.width}, {"height", g.height}}.dump(2) + "\n";
  // It sits beside the target because a rename cannot cross file systems; the process id keeps two
  // running copies off each other's temporary file.
  const std::string temporary = path + ".tmp-" + std::to_string(getpid());
  std::FILE* f = std::fopen(temporary.c_str(), "w");
  if (!f) {
    error = "cannot write '" + temporary + "': " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Buffered bytes may reach the disk only on closing, so a full disk can show up here first. The
  // file is closed even after a short write.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    // Removed only after the message is built, since this call may change errno.
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}
