/*
 * Feeds a reader from a file through a text buffer in which p to end is unread and a zero byte
 * follows end. Open makes the buffer and fills it, Refill moves the unread bytes to the front and
 * reads more, and Close releases both file and buffer.
 */
#include "data/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data/heap.h"

size_t model_data_chunk = size_t{1} << 17;

namespace model_data {
namespace {

// A file that is not a regular file (a pipe, a device) is read whole, as the
// counts are checked against its length; past this much it is refused.
constexpr size_t kStreamLimit = size_t{1} << 30;

// Puts kFront zero bytes before the returned pointer, so the block must be freed through FreeText.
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
  // Doubles the buffer once about half is unread: at capacity 16, 7 unread bytes stay and 8 move
  // to 32.
  if (grow || 2 * unread + 1 >= capacity) {
    capacity *= 2;
    data = NewText(capacity);
    if (data == nullptr || (!in.regular && capacity > kStreamLimit)) {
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
  // One byte is held back for the closing zero.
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

bool Open(const char* path, Source& in) {
  in.fd = open(path, O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) return false;
  struct stat st;
  bool ok = fstat(in.fd, &st) == 0 && !S_ISDIR(st.st_mode);
  if (ok) {
    in.regular = S_ISREG(st.st_mode);
    in.size = st.st_size;
    in.capacity = std::max<size_t>(model_data_chunk, 16);
    in.data = NewText(in.capacity);
    ok = in.data != nullptr;
  }
  if (ok) {
    in.p = in.end = in.data;
    Refill(in, false);
    while (!in.regular && !in.eof && !in.failed) Refill(in, true);
    ok = !in.failed;
  }
  // A failed Open cleans up after itself, so Close belongs only after a successful one.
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
