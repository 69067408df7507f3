// The model file in memory, a large chunk at a time, for the conversions to
// read: refilled from the file as they go.
#pragma once

#include <cstddef>
#include <cstdint>

// How much of a file is read at a time; tests make it small to put the
// seams between reads everywhere.
extern size_t model_data_chunk;

namespace model_data {

// The part of the file in memory, which the conversions read, refilled from
// the file as they go.
struct Source {
  int fd = -1;
  int64_t size = 0;      // of the file; a hole reads as NUL bytes, as read() gives them
  int64_t held = 0;      // where the file's first hole starts, or its size: no number lies past it
  char* data = nullptr;  // capacity bytes, the last for a NUL after end (see NewText)
  size_t capacity = 0;
  char* p = nullptr;    // the next byte the C library's stream would hand out
  char* end = nullptr;  // the end of what is in memory; *end is NUL
  int64_t offset = 0;   // where data[0] is in the file
  bool eof = false;     // end is the end of the file
  bool failed = false;  // a read or an allocation failed
  // How many bytes of the file lie after p, and how many of them before its first hole.
  int64_t Rest() const { return size - offset - (p - data); }
  int64_t HeldRest() const { return held - offset - (p - data); }
};

// Sixteen bytes before the text are readable too, so that the fast scan can
// load the eight or sixteen bytes that end a number wherever it lies; it
// masks off what is not the number's.
constexpr size_t kFront = 16;

// Moves the unread bytes to the front and reads more after them, in a
// larger buffer when grow says so or the unread bytes fill half of it. False
// when nothing more can be had: at the end of the file, or on a failure.
bool Refill(Source& in, bool grow);

// Opens the file and reads its first part. False, with nothing left open or
// allocated, when the file cannot be opened or read; a path that is not a
// regular file is refused, with one line on standard error when `speak`.
bool Open(const char* path, Source& in, bool speak);
void Close(Source& in);

}  // namespace model_data
