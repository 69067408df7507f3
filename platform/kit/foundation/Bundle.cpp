// The resource bundle: a folder whose files are the application's resources.
#include <sys/stat.h>

#include <filesystem>

#include "Foundation.h"

NSBundle* NSBundle::mainBundle() {
  static NSBundle bundle;
  return &bundle;
}

std::optional<std::string> NSBundle::pathForResource(std::string_view name, std::string_view type) const {
  // Names are plain file names: anything that could climb out of the bundle is not a resource.
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") return std::nullopt;
  if (path_.empty()) return std::nullopt;
  // A full file-system path, whatever folder the program was started in.
  std::error_code failed;
  std::string folder = path_[0] == '/' ? path_ : std::filesystem::absolute(path_, failed).string();
  if (failed) return std::nullopt;
  std::string path = folder + "/" + std::string(name);
  if (!type.empty()) path += "." + std::string(type);
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return path;
}
