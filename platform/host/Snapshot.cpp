#include "Snapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "UIKit.h"
#include "image/Png.h"

namespace {

// Enough for a burst of presses within one second.
constexpr int kMaxCopies = 1000;

}  // namespace

std::string PLSnapshotName(std::time_t when, int copy) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string name = PLIdentity().fileStem + "-" + stamp;
  if (copy > 1) name += "-" + std::to_string(copy);
  return name + ".png";
}

bool PLWriteNewSnapshot(const std::string& folder, std::time_t when, const PLImage& picture, std::string& path,
                        std::string& error) {
  for (int copy = 1; copy <= kMaxCopies; ++copy) {
    path = (folder.empty() || folder == "." ? "" : folder + "/") + PLSnapshotName(when, copy);
    // Creating the file exclusively claims the name, so two presses (or two
    // programs) never write to the same file.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      error = path + ": cannot write the snapshot: " + std::strerror(errno);
      return false;
    }
    close(fd);
    if (PLWritePng(path, picture, error)) return true;
    unlink(path.c_str());
    return false;
  }
  error = (folder.empty() ? std::string(".") : folder) + ": no free snapshot name for this second";
  return false;
}
