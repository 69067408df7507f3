/*
 * Locates the resource folder and reads what its information file says. PLBundleCandidates lists
 * folders from the program's own place and the configured ones, and PLFindBundle picks among them.
 * PLReadInfoFile then parses the file in that folder, checks its fields and resolves the interface
 * file through NSBundle. PLBundleProblem serves the other route, where the user named the folder
 * and needs a reason.
 */
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include "Bundle.h"
#include "Foundation.h"
#include "UIKit.h"
#include "foundation/Json.h"
#include "foundation/Quote.h"
#include "foundation/TextFile.h"

std::vector<std::string> PLBundleCandidates(const std::string& programDir) {
  std::vector<std::string> dirs;
  // PLProgramDir answers "" when the link cannot be read. Without this test that would put
  // "/Resources", at the file system's root, on the list.
  if (!programDir.empty()) {
    dirs.push_back(programDir + "/Resources");
    dirs.push_back(programDir + "/../share/" + PLIdentity().fileStem);
  }
  for (const std::string& dir : PLIdentity().dataFolders) dirs.push_back(dir);
  return dirs;
}

std::string PLFindBundle(const std::vector<std::string>& candidates) {
  for (const std::string& dir : candidates) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts; a folder with the file's
    // name does not.
    if (stat((dir + "/" + kPLInfoFile).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return dir;
  }
  return "";
}

std::string PLBundleProblem(const std::string& dir) {
  const std::string info = dir + "/" + kPLInfoFile;
  struct stat st;
  if (stat(info.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return info + ": is a folder, not the information file";
    return "";
  }
  // errno is still the one stat set above, so no call that may change it belongs in between.
  // ENOENT also covers a folder that does not exist; other causes, such as denied access, are
  // given in the system's words.
  if (errno == ENOENT) return dir + ": not a resource bundle (it holds no " + kPLInfoFile + ")";
  return dir + ": cannot look into the folder: " + std::strerror(errno);
}

std::string PLProgramDir() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  // readlink writes no terminating null, so the string takes its length from `n`.
  std::string exe(path, size_t(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "" : exe.substr(0, slash);
}

namespace {

// The interface file `name` names in the bundle; `infoPath` is for messages.
bool findInterfaceFile(const std::string& bundleDir, const std::string& name, const std::string& infoPath,
                       std::string& interfacePath, std::string& error) {
  NSBundle bundle;
  bundle.setBundlePath(bundleDir);
  std::optional<std::string> found = bundle.pathForResource(name, "");
  if (found) {
    interfacePath = *found;
    return true;
  }
  struct stat st;
  const std::string named = bundleDir + "/" + name;
  // Only a plain name gets the folder message; a name with a slash in it falls to the general one.
  if (name.find('/') == std::string::npos && stat(named.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    error = named + ": is a folder, not the interface file";
  else error = infoPath + ": the main interface file \"" + PLQuote(name) + "\" is not in the bundle";
  return false;
}

}  // namespace

// Forwards to the fuller overload and leaves `interfacePath` as it was on failure.
bool PLReadInfoFile(const std::string& bundleDir, std::string& interfacePath, std::string& error) {
  PLBundleInfo info;
  if (!PLReadInfoFile(bundleDir, info, error)) return false;
  interfacePath = info.interfacePath;
  return true;
}

bool PLReadInfoFile(const std::string& bundleDir, PLBundleInfo& out, std::string& error) {
  // Clears what an earlier read left in `out`. A failure to find the interface file comes after
  // the image list is filled, so go by the return value and not by the contents.
  out = PLBundleInfo();
  std::string path = bundleDir + "/" + kPLInfoFile;
  std::string text;
  if (!PLReadTextFile(path, "information file", kPLMaxJsonFile, text, error)) return false;
  nlohmann::json info;
  std::string problem;
  if (!PLParseJson(text, info, problem)) {
    error = path + ": " + problem;
    return false;
  }
  if (!info.is_object()) {
    error = path + ": the information file must be a JSON object";
    return false;
  }
  auto name = info.find("mainInterfaceFile");
  // The order matters: the type is tested before get(), which throws on a value that is not a
  // string.
  if (name == info.end() || !name->is_string() || name->get<std::string>().empty()) {
    error = path + ": \"mainInterfaceFile\" must name the main interface file";
    return false;
  }
  auto prefetch = info.find("prefetchImages");
  if (prefetch != info.end()) {
    bool names = prefetch->is_array();
    // A value that is no array is replaced by an empty one, so the loop does not run and `names`
    // stays false. After one bad entry the && skips the rest. Thus ["a.png", 3] is refused whole,
    // before anything is copied, while [] passes.
    for (const auto& n : names ? *prefetch : nlohmann::json::array())
      names = names && n.is_string() && !n.get_ref<const std::string&>().empty();
    if (!names) {
      error = path + ": \"prefetchImages\" must be a list of image file names";
      return false;
    }
    for (const auto& n : *prefetch) out.prefetchImages.push_back(n.get<std::string>());
  }
  return findInterfaceFile(bundleDir, name->get<std::string>(), path, out.interfacePath, error);
}
