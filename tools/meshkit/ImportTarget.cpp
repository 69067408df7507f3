/*
 * Settles where a model file goes and then puts it there, in two steps joined by an ImportTarget.
 * The choosing step resolves a link, refuses unsuitable destinations and marks a character device
 * or pipe as direct; the writing step repeats none of those checks, so it needs a target that was
 * chosen successfully. An ordinary path goes straight to WriteModelFile. A direct target gets the
 * same text by way of a scratch file, read back into memory and copied through a file descriptor.
 */
#include "ImportTarget.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Read-only by its mode, whoever runs: root may write anything, but a file
// marked read-only is not meant to be replaced.
bool ReadOnly(const std::string& path, const struct stat& st) {
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path.c_str(), W_OK) != 0;
}

std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // "model.txt" gives ".", "/model.txt" gives "/" and "out/model.txt" gives "out".
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A pipe may take only part of the text at a time, so each round goes on from `done`. A write of 0
// bytes counts as failure, or the loop could spin for ever.
bool WriteAllTo(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += size_t(wrote);
  }
  return true;
}

}  // namespace

bool ChooseImportTarget(const std::string& in, const std::string& out, bool followLink, ImportTarget& target,
                        std::string& error) {
  target = ImportTarget{out, false};
  struct stat st;
  if (lstat(out.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (!followLink) {
      error = out + ": is a symbolic link; give --follow-link to write to what it points to";
      return false;
    }
    char* real = realpath(out.c_str(), nullptr);
    if (real == nullptr) {
      error = out + ": is a symbolic link to nothing that can be written (" + std::strerror(errno) + ")";
      return false;
    }
    target.path = real;
    free(real);
  }
  struct stat source;
  const bool exists = stat(target.path.c_str(), &st) == 0;
  // Device and inode together identify a file, so a hard link to the input or another spelling of
  // its path is caught too.
  if (exists && stat(in.c_str(), &source) == 0 && source.st_dev == st.st_dev && source.st_ino == st.st_ino) {
    error = out + ": is the input itself; give another name";
    return false;
  }
  if (exists) {
    if (S_ISDIR(st.st_mode)) {
      error = out + ": is a folder; give a file name";
      return false;
    }
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
      target.direct = true;
      return true;
    }
    if (!S_ISREG(st.st_mode)) {
      error = out + ": is neither a regular file, a character device nor a pipe";
      return false;
    }
    if (ReadOnly(target.path, st)) {
      error = out + ": is read-only; not replaced";
      return false;
    }
  }
  const std::string folder = Folder(target.path);
  struct stat dir;
  if (stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
    error = out + ": its folder " + folder + " is not there";
    return false;
  }
  // Renaming a file into place changes the folder, so a writable file is not enough.
  if (ReadOnly(folder, dir)) {
    error = out + ": its folder " + folder + " is read-only";
    return false;
  }
  return true;
}

bool WriteImportTarget(const Mesh& mesh, const ImportTarget& target, std::string& error) {
  if (!target.direct) return WriteModelFile(mesh, target.path, error);
  // The model file's text is made by the writer in a private folder, then
  // copied into the device or pipe, which is never renamed over.
  std::string scratch = (std::filesystem::temp_directory_path() / "pelmira-model-XXXXXX").string();
  if (mkdtemp(scratch.data()) == nullptr) {
    error = target.path + ": cannot make a scratch folder: " + std::strerror(errno);
    return false;
  }
  const std::string file = scratch + "/model.txt";
  bool ok = WriteModelFile(mesh, file, error);
  std::string text;
  if (ok) {
    std::ifstream read(file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(read), {});
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  if (!ok) {
    // The scratch file is gone by now and its name would mean nothing to the user, so OUT's name
    // takes its place.
    if (error.rfind(file + ": ", 0) == 0) error = error.substr(file.size() + 2);
    error = target.path + ": " + error;
    return false;
  }
  // A pipe nobody reads would keep the tool waiting: refused at once.
  const int fd = open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = target.path + (errno == ENXIO ? ": is a pipe that nothing reads" : ": cannot write: ") +
            (errno == ENXIO ? "" : std::strerror(errno));
    return false;
  }
  // Blocking again before the copy: with O_NONBLOCK left on, a full pipe would fail with EAGAIN,
  // which WriteAllTo takes for an error.
  ok = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 && WriteAllTo(fd, text);
  const int failure = errno;
  if (close(fd) != 0 && ok) ok = false;
  if (!ok) error = target.path + ": cannot write: " + std::strerror(failure);
  return ok;
}
