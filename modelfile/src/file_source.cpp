#include "file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "heap.h"

size_t model_data_chunk = size_t{1} << 17;

namespace model_data {
namespace {

// Says on standard error why the file at path is not read, and answers false.
// A directory is refused without a word, as it always was: it can neither
// block nor stream, and the caller says the load failed.
bool Refuse(const char* path, const struct stat& st, bool speak) {
  if (S_ISDIR(st.st_mode) || !speak) return false;
  const char* what = S_ISFIFO(st.st_mode)   ? "a pipe"
                     : S_ISCHR(st.st_mode)  ? "a character device"
                     : S_ISBLK(st.st_mode)  ? "a block device"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "not a regular file";
  std::fprintf(stderr, "model file %s is %s, not read\n", path, what);
  return false;
}

// Where the file's first hole starts; a file system that cannot tell holes
// answers the size. Leaves the file's offset at 0.
int64_t FirstHole(int fd, int64_t size) {
  const off_t hole = lseek(fd, 0, SEEK_HOLE);
  if (hole < 0) return size;
  lseek(fd, 0, SEEK_SET);
  return std::min<int64_t>(hole, size);
}

char* NewText(size_t capacity) {
  char* const block = static_cast<char*>(model_data_alloc(kFront + capacity));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, kFront);
  return block + kFront;
}

void FreeText(char* data) {
  if (data != nullptr) model_data_free(data - kFront);
}

}  // namespace

bool Refill(Source& in, bool grow) {
  if (in.eof || in.failed) return false;
  const size_t unread = static_cast<size_t>(in.end - in.p);
  char* data = in.data;
  size_t capacity = in.capacity;
  if (grow || 2 * unread + 1 >= capacity) {
    capacity *= 2;
    data = NewText(capacity);
    if (data == nullptr) {
      FreeText(data);
      in.failed = true;
      return false;
    }
  }
  std::memmove(data, in.p, unread);
  in.offset += in.p - in.data;
  if (data != in.data) {
    FreeText(in.data);
    in.data = data;
    in.capacity = capacity;
  }
  in.p = data;
  in.end = data + unread;
  for (size_t room = capacity - 1 - unread; room > 0;) {
    const ssize_t got = read(in.fd, in.end, room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) in.failed = true;
    if (got <= 0) {
      in.eof = got == 0;
      break;
    }
    in.end += got;
    room -= static_cast<size_t>(got);
  }
  *in.end = '\0';
  return in.end > in.p + unread || in.eof;
}

bool Open(const char* path, Source& in, bool speak) {
  // Only a regular file is read: a named pipe would block the open and the
  // reads for ever, a device would stream without end. Asked by path first,
  // so that nothing is opened for reading at all; asked again of what was
  // opened, without blocking, in case the path was changed in between.
  struct stat st;
  if (stat(path, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return Refuse(path, st, speak);
  in.fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in.fd < 0) return false;
  bool ok = fstat(in.fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) ok = Refuse(path, st, speak);
  if (ok) {
    in.size = st.st_size;
    in.held = FirstHole(in.fd, in.size);
    ok = lseek(in.fd, 0, SEEK_CUR) == 0;
  }
  if (ok) {
    in.capacity = std::max<size_t>(model_data_chunk, 16);
    in.data = NewText(in.capacity);
    ok = in.data != nullptr;
  }
  if (ok) {
    in.p = in.end = in.data;
    Refill(in, false);
    ok = !in.failed;
  }
  if (!ok) {
    close(in.fd);
    FreeText(in.data);
  }
  return ok;
}

void Close(Source& in) {
  close(in.fd);
  FreeText(in.data);
}

}  // namespace model_data
