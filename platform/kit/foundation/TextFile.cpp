/*
 * Checks and reads whole files, turning each failure into a short phrase for the user.
 * PLFileProblem looks only at the path, while PLReadTextFile opens the file first and judges the
 * open descriptor, so the file that was checked is the one that gets read. Both share kindProblem,
 * where an empty string means no problem.
 */
#include "foundation/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

std::string kindProblem(const struct stat& st, const char* what) {
  if (S_ISDIR(st.st_mode)) return std::string("is a folder, not a ") + what;
  if (!S_ISREG(st.st_mode)) return std::string("is not a regular file, so it cannot be the ") + what;
  return "";
}

std::string tooLarge(off_t size, const char* what, size_t limit) {
  return std::string("the ") + what + " is too large (" + std::to_string(size) + " bytes; at most " +
         std::to_string(limit) + ")";
}

}  // namespace

std::string PLFileProblem(const std::string& path, const char* what) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return errno == ENOENT ? "no such file" : std::string("cannot reach it: ") + std::strerror(errno);
  std::string problem = kindProblem(st, what);
  if (problem.empty() && access(path.c_str(), R_OK) != 0)
    problem = std::string("cannot read it: ") + std::strerror(errno);
  return problem;
}

// Go by the result: error is written only on failure and keeps its old value on success, while
// text ends up empty on failure.
bool PLReadTextFile(const std::string& path, const char* what, size_t limit, std::string& text, std::string& error) {
  text.clear();
  auto fail = [&](const std::string& problem) {
    error = path + ": " + problem;
    text.clear();
    return false;
  };
  // Not blocking: opening a pipe with no writer would wait for one forever.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return fail(std::string("no such ") + what);
    return fail(std::string("cannot read the ") + what + ": " + std::strerror(errno));
  }
  struct stat st;
  std::string problem = fstat(fd, &st) != 0 ? std::string("cannot read the ") + what + ": " + std::strerror(errno)
                                            : kindProblem(st, what);
  if (problem.empty() && size_t(st.st_size) > limit) problem = tooLarge(st.st_size, what, limit);
  if (problem.empty()) {
    // Room for one byte past the size it had: a file that grows meanwhile
    // (or claims no size, as /proc files do) is read on, but never past the limit.
    text.resize(size_t(st.st_size) + 1);
    // text is longer than got at every read, so a return of 0 means the end of the file and not a
    // full buffer.
    size_t got = 0;
    for (;;) {
      ssize_t n = read(fd, &text[got], text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        problem = std::string("cannot read the ") + what + ": " + std::strerror(errno);
        break;
      }
      if (n == 0) break;
      got += size_t(n);
      if (got > limit) {
        problem = tooLarge(off_t(got), what, limit);
        break;
      }
      // Growth stops at limit + 1, the one extra byte that proves the file too large. A file
      // claiming size 0 starts with room for 1 byte, then gets 4098 (2 * 1 + 4096) if the limit
      // allows.
      if (got == text.size()) text.resize(std::min(limit + 1, 2 * got + 4096));
    }
    text.resize(got);
  }
  close(fd);
  if (!problem.empty()) return fail(problem);
  return true;
}
