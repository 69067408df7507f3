// Runs work that reads foreign files (model importers, raster drivers) in a
// child process under limits, so that whatever goes wrong inside a library
// (a crash, an abort, runaway memory or time) becomes one line and an exit
// status instead of taking the tool down with it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct PLContainLimits {
  uint64_t memoryBytes = 0;        // the child's memory (address space, and its resident size watched); 0: none
  double seconds = 0;              // wall-clock limit; 0: none
  size_t stackBytes = 512u << 20;  // the work runs on a thread with this stack
};

enum class PLContainEnd { Done, Failed, OutOfMemory, TimedOut, Crashed };

struct PLContainResult {
  PLContainEnd end = PLContainEnd::Crashed;
  int signal = 0;      // Crashed: the signal that ended the child (0: it exited without answering)
  std::string result;  // Done: what the work put in `result`
  std::string reason;  // Failed: what the work put in `reason` (one line)
};

// Runs `work` in a forked child under `limits`; the child sends back `result`
// (any bytes) and `reason`; the work answers true on success. Call it while
// the process has one thread: a fork copies only the calling one.
PLContainResult PLRunContained(const PLContainLimits& limits,
                               const std::function<bool(std::string& result, std::string& reason)>& work);

// One line for a result that is not Done, naming `file`; for OutOfMemory and
// TimedOut it names the option that raises the limit (when not empty).
std::string PLContainProblem(const PLContainResult& r, const std::string& file, const PLContainLimits& limits,
                             const std::string& memoryOption, const std::string& timeOption);

// floor + perByte * inputBytes, saturating at the largest value.
uint64_t PLContainMemoryFor(uint64_t inputBytes, uint64_t floorBytes, uint64_t perByte);
