/*
 * Puts a finished bundle in place of a target folder by renaming, so the target is not filled file
 * by file. CheckBundleTarget comes first, since its `exists` tells PartFolder::Swap whether to
 * exchange or just move. PartFolder::Make creates and locks a hidden folder beside the target, and
 * once that is filled Swap moves it into place. The destructor removes whatever path_ still names:
 * an unused part or the earlier bundle. RemoveOnSignals hands the part's path and the worker's pid
 * to a signal handler through two globals, so an interrupted run also cleans up.
 */
#include "BundleFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A new kind of bundle file must be added here: Swap deletes names that are not listed, and
// CheckBundleTarget refuses a folder that holds them.
const char* const kBundleFiles[] = {"Info.json", "MainWindow.json", "map1.txt",  "map2c.txt",
                                    "map1.png",  "map2.png",        "place.json"};

bool IsBundleFile(const std::string& name) {
  for (const char* f : kBundleFiles)
    if (name == f) return true;
  return false;
}

// A trailing slash leaves the path without a file name, so it is cut off: "out/town/" becomes
// "out/town", and its base name is "town" and not empty.
fs::path Normal(const std::string& dir) {
  fs::path p = fs::path(dir).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  return p;
}

std::string Parent(const std::string& dir) {
  const fs::path parent = Normal(dir).parent_path();
  // A bare name such as "town" has an empty parent, which open and opendir would not accept.
  return parent.empty() ? "." : parent.string();
}

std::string BaseName(const std::string& dir) { return Normal(dir).filename().string(); }

// A part of this target's, or the ".old-" of an earlier release's two-step swap.
bool IsPartOf(const std::string& name, const std::string& base) {
  const std::string stem = "." + base + ".";
  if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) return false;
  const std::string rest = name.substr(stem.size());
  // mkdtemp fills in six characters, so "part-" gives 11 and "old-" gives 10. The exact length
  // keeps out longer names that merely begin alike.
  return (rest.size() == 11 && rest.compare(0, 5, "part-") == 0) ||
         (rest.size() == 10 && rest.compare(0, 4, "old-") == 0);
}

// Held by a running build: its folder is locked by the run (and its child).
bool Held(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // A folder that cannot be opened counts as held, and so does a symbolic link because of
  // O_NOFOLLOW; either way it is left alone.
  if (fd < 0) return true;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  // If the lock was gained it was only a probe, and closing gives it up again.
  close(fd);
  return held;
}

void RemoveStaleParts(const std::string& parent, const std::string& base) {
  DIR* d = opendir(parent.c_str());
  if (!d) return;
  // Paths are collected first and removed after closedir, because deleting entries during readdir
  // can disturb the listing.
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (IsPartOf(name, base) && !Held(parent + "/" + name)) stale.push_back(parent + "/" + name);
  }
  closedir(d);
  for (const std::string& path : stale) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
}

// --- removal from a signal handler: system calls only ---

struct Dirent64 {
  // The fields follow the record layout of getdents64, so their order and widths must stay: 8 + 8
  // + 2 + 1 bytes put the name at byte 19.
  ino64_t ino;
  off64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[];
};

// Empties the folder open as `fd`, `depth` levels of folders down.
void EmptyAt(int fd, int depth) {
  alignas(8) char buffer[4096];
  // Deleting while reading can make the kernel skip entries, so the folder is read again from the
  // start until a pass removes nothing. The limit of 64 keeps the handler from looping on.
  for (int pass = 0; pass < 64; ++pass) {
    lseek(fd, 0, SEEK_SET);
    bool removed = false;
    long n;
    while ((n = syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0) {
      for (long at = 0; at < n;) {
        const Dirent64* e = reinterpret_cast<const Dirent64*>(buffer + at);
        at += e->reclen;
        if (!strcmp(e->name, ".") || !strcmp(e->name, "..")) continue;
        if (unlinkat(fd, e->name, 0) == 0) {
          removed = true;
        } else if (errno == EISDIR && depth > 0) {
          const int sub = openat(fd, e->name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (sub >= 0) {
            EmptyAt(sub, depth - 1);
            close(sub);
          }
          // The call stands before `|| removed` so that the folder is tried even when something
          // was removed earlier.
          removed = unlinkat(fd, e->name, AT_REMOVEDIR) == 0 || removed;
        }
      }
    }
    if (!removed) return;
  }
}

void RemoveFolderNow(const char* path) {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // Depth 4 allows five nested calls, each with a 4096-byte buffer, so about 20 KB of stack.
  EmptyAt(fd, 4);
  close(fd);
  rmdir(path);
}

// A fixed array, so the handler needs no allocation; an empty string means there is nothing to
// remove.
char g_part[PATH_MAX];
volatile int* g_worker = nullptr;

void OnSignal(int sig) {
  const int saved = errno;
  // The pid must be above 0: kill with 0 would reach the whole process group, and with -1 nearly
  // every process.
  if (g_worker && *g_worker > 0) {
    // The worker first, so that it writes nothing more into the folder.
    const pid_t pid = *g_worker;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (g_part[0]) RemoveFolderNow(g_part);
  // The signal is blocked while its handler runs, so the raised one waits until the return. Then
  // the default action ends the process, and its parent sees the true cause.
  signal(sig, SIG_DFL);
  errno = saved;
  raise(sig);
}

}  // namespace

bool CheckBundleTarget(const std::string& dir, bool& exists, std::string& error) {
  exists = false;
  const std::string base = BaseName(dir);
  // "/" and an empty string give an empty base, while "." and ".." give no name of the folder's
  // own to build a part's name from.
  if (base.empty() || base == "." || base == "..") {
    error = dir + ": name the bundle's folder itself (e.g. ../" + (base.empty() ? "bundle" : "NAME") + ")";
    return false;
  }
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    error = dir + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    const fs::path to = fs::read_symlink(dir, ec);
    error = dir + ": is a symbolic link (to " + to.string() +
            "); it is not replaced: give the folder it leads to, or another name";
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = dir + ": exists and is not a folder";
    return false;
  }
  // Read-only means "keep this": even root, who could write, does not replace it.
  if ((st.st_mode & 0222) == 0) {
    error = dir + ": the folder is read-only; it is not replaced (make it writable to replace it)";
    return false;
  }
  exists = true;
  DIR* d = opendir(dir.c_str());
  if (!d) {
    error = dir + ": cannot look into the folder: " + std::strerror(errno);
    return false;
  }
  // A foreign file ends the scan and is reported ahead of a read-only one.
  std::string other, readOnly;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!IsBundleFile(name)) {
      other = name;
      break;
    }
    struct stat f;
    if (readOnly.empty() && lstat((dir + "/" + name).c_str(), &f) == 0 && (f.st_mode & 0222) == 0) readOnly = name;
  }
  closedir(d);
  if (!other.empty()) {
    error = dir + ": the folder holds other files (" + other + "); give a new or empty folder, or an earlier bundle";
    return false;
  }
  if (!readOnly.empty()) {
    error = dir + ": " + readOnly + " in it is read-only; the bundle is not replaced (make it writable to replace it)";
    return false;
  }
  return true;
}

bool PartFolder::Make(const std::string& target, std::string& error) {
  const std::string parent = Parent(target), base = BaseName(target);
  // Looking for stale parts and making a new one under the parent's lock: a
  // run starting beside this one cannot take the new part for a stale one.
  const int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd >= 0) flock(parentFd, LOCK_EX);
  RemoveStaleParts(parent, base);
  std::string pattern = parent + "/." + base + ".part-XXXXXX";
  const bool made = mkdtemp(pattern.data()) != nullptr;
  // The open, flock and close calls below may change errno before the message is built.
  const int saved = errno;
  if (made) {
    path_ = pattern;
    lock_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock_ >= 0) flock(lock_, LOCK_EX);
  }
  if (parentFd >= 0) close(parentFd);
  if (!made) {
    error = target + ": cannot write there: " + std::strerror(saved);
    return false;
  }
  // mkdtemp makes it private; the bundle gets a folder's usual mode.
  const mode_t mask = umask(0);
  umask(mask);
  // With a umask of 022 the mode becomes 0755. The umask can only be read by setting it, hence the
  // two calls above.
  chmod(path_.c_str(), 0777 & ~mask);
  return true;
}

// On failure path_ still names the part, so the destructor clears it away.
bool PartFolder::Swap(const std::string& target, bool exists, std::string& error) {
  // Whatever else ended up in the folder (a library's scratch file) stays out
  // of the bundle.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(path_, ec))
    if (!IsBundleFile(e.path().filename().string())) fs::remove_all(e.path(), ec);
  if (exists) {
    if (renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      // path_ now names the earlier bundle; the destructor removes it.
      return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
      error = target + ": cannot replace the folder: " + std::strerror(errno);
      return false;
    }
    // A file system without the exchange: the earlier one steps aside first.
    std::string old = Parent(target) + "/." + BaseName(target) + ".old-XXXXXX";
    // mkdtemp serves to find a free name, and rmdir gives the name up for the rename.
    if (!mkdtemp(old.data()) || rmdir(old.c_str()) != 0 || rename(target.c_str(), old.c_str()) != 0) {
      error = target + ": cannot replace the folder: " + std::strerror(errno);
      return false;
    }
    if (rename(path_.c_str(), target.c_str()) != 0) {
      error = target + ": cannot move the bundle into place: " + std::strerror(errno);
      // Puts the earlier bundle back, after the message is built because this call may change
      // errno.
      rename(old.c_str(), target.c_str());
      return false;
    }
    path_ = old;
    return true;
  }
  int done = renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  // Plain rename may replace an empty folder but fails with ENOTEMPTY on a filled one, so both
  // that and EEXIST mean that a target has appeared.
  if (done != 0 && (errno == EINVAL || errno == ENOSYS)) done = rename(path_.c_str(), target.c_str());
  if (done != 0) {
    error = target + (errno == EEXIST || errno == ENOTEMPTY
                          ? ": appeared while the bundle was made; it is not replaced"
                          : ": cannot move the bundle into place: " + std::string(std::strerror(errno)));
    return false;
  }
  path_.clear();
  return true;
}

PartFolder::~PartFolder() {
  if (!path_.empty()) {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // The lock goes last, so another run cannot take the folder for a stale one during its removal.
  if (lock_ >= 0) close(lock_);
}

void RemoveOnSignals(const std::string& part, volatile int* worker) {
  // Taken out of the handler's sight while the name changes.
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, sig);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  // An empty part switches the clean-up off, and so does a path too long for g_part with its
  // closing zero.
  const bool on = !part.empty() && part.size() < sizeof g_part;
  std::memset(g_part, 0, sizeof g_part);
  if (on) std::memcpy(g_part, part.data(), part.size());
  g_worker = worker;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on ? OnSignal : SIG_DFL;
  // Blocks other signals during the handler, so a second one cannot start another clean-up inside
  // the first.
  sigfillset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous;
    // A signal the caller's parent set to be ignored stays ignored.
    if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}
