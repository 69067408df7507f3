/*
 * Finds the resource bundle and reads which interface file it names. The program's folder gives a
 * list of candidate folders, the first one holding an information file wins, and that file's JSON
 * is then resolved to a path inside the bundle. Searching reports failure as an empty string,
 * while reading answers false with a one-line error that starts with the file's path.
 */
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Foundation.h"
#include "ui/Bundle.h"
#include "ui/Json.h"

// Order is priority: folders beside the program come before the two fixed at build time. An
// unknown program folder just leaves its two entries out.
std::vector<std::string> PLBundleCandidates(const std::string& programDir) {
  std::vector<std::string> dirs;
  if (!programDir.empty()) {
    dirs.push_back(programDir + "/Resources");
    dirs.push_back(programDir + "/../share/pelmira");
  }
  dirs.push_back(PELMIRA_DATADIR);
  dirs.push_back(PELMIRA_SOURCE_RESOURCES);
  return dirs;
}

std::string PLFindBundle(const std::vector<std::string>& candidates) {
  for (const std::string& dir : candidates) {
    struct stat st;
    if (stat((dir + "/" + kPLInfoFile).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return dir;
  }
  return "";
}

std::string PLProgramDir() {
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string exe(path, size_t(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "" : exe.substr(0, slash);
}

bool PLReadInfoFile(const std::string& bundleDir, std::string& interfacePath, std::string& error) {
  std::string path = bundleDir + "/" + kPLInfoFile;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot read the information file: " + std::strerror(errno);
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json info;
  std::string problem;
  if (!PLParseJson(text.str(), info, problem)) {
    error = path + ": malformed JSON: " + problem;
    return false;
  }
  if (!info.is_object()) {
    error = path + ": the information file must be a JSON object";
    return false;
  }
  auto name = info.find("mainInterfaceFile");
  if (name == info.end() || !name->is_string()) {
    error = path + ": \"mainInterfaceFile\" must name the main interface file";
    return false;
  }
  // A local bundle object does the lookup, so the function depends on bundleDir alone and not on
  // the main bundle's path.
  NSBundle bundle;
  bundle.setBundlePath(bundleDir);
  std::optional<std::string> found = bundle.pathForResource(name->get<std::string>(), "");
  if (!found) {
    error = path + ": the main interface file \"" + name->get<std::string>() + "\" is not in the bundle";
    return false;
  }
  interfacePath = *found;
  return true;
}
