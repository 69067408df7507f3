/*
 * Runs the caller's work in a forked child and carries its answer back through a pipe, which the
 * child writes once, when the work has ended. Meanwhile the parent polls in short slices, so that
 * between reads it can check the clock and the child's resident size and kill the child when it
 * passes a limit. After reaping the child it settles the ending in a fixed order: its own kills,
 * then a signal, then a bad exit or cut-off message, and last the kind byte.
 */
#include "Contain.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <utility>

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer by a macro, Clang through __has_feature. Its shadow memory
// reserves so much address space that childMain must leave RLIMIT_AS alone.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// What the child sends back: a kind, the reason's length, the reason, then the result.
enum : char { kDone = 'D', kFailed = 'F', kNoMemory = 'M' };

// Address space and resident size of a process, from /proc (0 when unknown).
void memoryOf(pid_t pid, uint64_t& virtualBytes, uint64_t& residentBytes) {
  // Zeroed first, so a process whose statm cannot be read counts as using nothing and is not
  // killed for memory.
  virtualBytes = residentBytes = 0;
  std::ifstream statm("/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/statm");
  uint64_t size = 0, resident = 0;
  if (statm >> size >> resident) {
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    virtualBytes = size * page;
    residentBytes = resident * page;
  }
}

// A pipe may take a large result in pieces, so the rest is offered again until it is all gone; an
// interrupted write is simply repeated.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Filled by the work's thread and read by childMain only after the join, so it needs no lock.
struct ChildWork {
  const std::function<bool(std::string&, std::string&)>* work;
  char kind = kFailed;
  std::string result, reason;
};

// An exception leaving a thread's start function would end the process, so it becomes a kind here.
// bad_alloc is caught ahead of its base std::exception; the other way round, running out of memory
// would be reported as Failed.
void* runWork(void* arg) {
  auto* w = static_cast<ChildWork*>(arg);
  try {
    w->kind = (*w->work)(w->result, w->reason) ? kDone : kFailed;
  } catch (const std::bad_alloc&) {
    w->kind = kNoMemory;
    w->result.clear();
  } catch (const std::exception& e) {
    w->kind = kFailed;
    w->reason = e.what();
  }
  return nullptr;
}

// Never returns: the child must not run on into the caller's code as a second copy of the tool.
[[noreturn]] void childMain(const PLContainLimits& limits, uint64_t baseVirtual,
                            const std::function<bool(std::string&, std::string&)>& work, int out) {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  // One malloc arena: each thread's own arena reserves 64 MiB of address space.
  mallopt(M_ARENA_MAX, 1);
  // With 1 GiB of memory and a 512 MiB stack the ceiling is 1024 + 512 + 64 = 1600 MiB above the
  // size measured before the fork. Past it mappings fail, operator new throws, and runWork answers
  // kNoMemory.
  if (limits.memoryBytes && !kSanitized) {
    // The address space at the fork plus the work's stack and memory, and
    // room for the libraries' lazily mapped pieces.
    const uint64_t room = baseVirtual + limits.stackBytes + limits.memoryBytes + (64u << 20);
    struct rlimit as = {room, room};
    setrlimit(RLIMIT_AS, &as);
  }
  ChildWork w;
  w.work = &work;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, limits.stackBytes);
  pthread_t thread;
  // The thread's stack is mapped under the limit just set, so failing to start is put down to
  // memory.
  if (pthread_create(&thread, &attr, runWork, &w) != 0) {
    w.kind = kNoMemory;
  } else {
    pthread_join(thread, nullptr);
  }
  uint64_t length = w.reason.size();
  // Exit status 0 vouches for the whole message; with any other the parent discards what arrived.
  const bool sent = writeAll(out, &w.kind, 1) && writeAll(out, reinterpret_cast<const char*>(&length), sizeof length) &&
                    writeAll(out, w.reason.data(), w.reason.size()) && writeAll(out, w.result.data(), w.result.size());
  // _exit skips the exit handlers and static destructors inherited from the parent, which belong
  // to its copy.
  _exit(sent ? 0 : 3);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Rounds up, so 1 byte is 1 MiB and 1048577 bytes are 2 MiB.
std::string mebibytes(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

}  // namespace

PLContainResult PLRunContained(const PLContainLimits& limits,
                               const std::function<bool(std::string& result, std::string& reason)>& work) {
  PLContainResult r;
  int fds[2];
  // Close-on-exec keeps the write end out of any program started meanwhile, which could otherwise
  // hold off the end of file awaited below.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    r.end = PLContainEnd::Failed;
    r.reason = std::string("cannot start the reader: ") + std::strerror(errno);
    return r;
  }
  uint64_t baseVirtual = 0, baseResident = 0;
  // Taken before the fork, so that what the child inherits is not charged to the work.
  memoryOf(0, baseVirtual, baseResident);
  std::fflush(nullptr);  // what is buffered would be written twice
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    r.end = PLContainEnd::Failed;
    r.reason = std::string("cannot start the reader: ") + std::strerror(errno);
    return r;
  }
  if (pid == 0) {
    close(fds[0]);
    childMain(limits, baseVirtual, work, fds[1]);
  }
  // While the parent held its own write end, read would never report end of file.
  close(fds[1]);

  // The resident size is watched too: under the sanitizers the address space
  // cannot be limited, and it catches what grows outside malloc.
  const uint64_t residentLimit =
      limits.memoryBytes ? baseResident + limits.memoryBytes * (kSanitized ? 3 : 1) + limits.stackBytes / 8 : 0;
  const auto start = std::chrono::steady_clock::now();
  std::string received;
  bool killedForMemory = false, killedForTime = false;
  for (;;) {
    // Waking every 20 ms keeps the memory check going while the work computes and sends nothing.
    int timeoutMs = 20;
    if (limits.seconds > 0) {
      const double left = limits.seconds - secondsSince(start);
      if (left <= 0) {
        killedForTime = true;
        break;
      }
      // The added 1 keeps a remainder under a millisecond from becoming a zero timeout and a busy
      // loop.
      timeoutMs = std::min(timeoutMs, int(left * 1000) + 1);
    }
    struct pollfd p = {fds[0], POLLIN, 0};
    int ready = poll(&p, 1, timeoutMs);
    if (ready > 0) {
      char buf[1 << 16];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n > 0) received.append(buf, size_t(n));
      else if (n == 0) break;  // the child closed its end: it is done
      else if (errno != EINTR && errno != EAGAIN) break;
    }
    if (residentLimit) {
      uint64_t v = 0, resident = 0;
      memoryOf(pid, v, resident);
      if (resident > residentLimit) {
        killedForMemory = true;
        break;
      }
    }
  }
  // The kill must precede the wait, which would otherwise last as long as the work. The child is
  // not yet reaped, so its pid cannot have passed to another process.
  if (killedForMemory || killedForTime) kill(pid, SIGKILL);
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  // Judged before the wait status, where the parent's own SIGKILL would look like a crash.
  if (killedForMemory) {
    r.end = PLContainEnd::OutOfMemory;
    return r;
  }
  if (killedForTime) {
    r.end = PLContainEnd::TimedOut;
    return r;
  }
  const size_t header = 1 + sizeof(uint64_t);
  if (WIFSIGNALED(status)) {
    r.end = PLContainEnd::Crashed;
    r.signal = WTERMSIG(status);
    return r;
  }
  uint64_t length = 0;
  // The size test comes before the memcpy, which needs all 9 header bytes. A length of 5 needs at
  // least 14 bytes received; exactly 14 means an empty result.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || received.size() < header ||
      (std::memcpy(&length, received.data() + 1, sizeof length), received.size() - header < length)) {
    r.end = PLContainEnd::Crashed;
    return r;
  }
  r.reason = received.substr(header, length);
  switch (received[0]) {
    case kDone:
      r.end = PLContainEnd::Done;
      r.result = received.substr(header + length);
      break;
    case kNoMemory:
      r.end = PLContainEnd::OutOfMemory;
      break;
    default:
      r.end = PLContainEnd::Failed;
      break;
  }
  return r;
}

std::string PLContainProblem(const PLContainResult& r, const std::string& file, const PLContainLimits& limits,
                             const std::string& memoryOption, const std::string& timeOption) {
  switch (r.end) {
    case PLContainEnd::Done:
      return "";
    case PLContainEnd::Failed:
      return file + ": " + (r.reason.empty() ? std::string("cannot be read") : r.reason);
    case PLContainEnd::OutOfMemory: {
      std::string line = file + ": reading it needs more than " + mebibytes(limits.memoryBytes) + " of memory";
      return memoryOption.empty() ? line : line + " (" + memoryOption + " raises the limit)";
    }
    case PLContainEnd::TimedOut: {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%g", limits.seconds);
      std::string line = file + ": reading it takes longer than " + seconds + " s";
      return timeOption.empty() ? line : line + " (" + timeOption + " raises the limit)";
    }
    case PLContainEnd::Crashed:
      break;
  }
  // Signal 0 covers a non-zero exit and a message too short to use.
  std::string how = r.signal ? std::string(strsignal(r.signal)) : std::string("it ended without an answer");
  return file + ": the reader failed on this file (" + how + "); it is damaged or not of the kind its name says";
}

uint64_t PLContainMemoryFor(uint64_t inputBytes, uint64_t floorBytes, uint64_t perByte) {
  // Dividing first finds the overflow without causing it, and a zero perByte skips the division. A
  // 10 MiB input with a 1 GiB floor and 16 per byte gives 1024 + 160 = 1184 MiB.
  if (perByte && inputBytes > (UINT64_MAX - floorBytes) / perByte) return UINT64_MAX;
  return floorBytes + inputBytes * perByte;
}
