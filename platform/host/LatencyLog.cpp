/*
 * Writes timing lines for frames and the input they answer. handled() collects event times; the
 * next frame() writes a latency line for each and empties the list, so no event is counted twice.
 * All times must be seconds on one clock, since they are subtracted from each other.
 */
#include "LatencyLog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Foundation.h"
#include "UIKit.h"

std::unique_ptr<PLLatencyLog> PLLatencyLog::fromEnvironment() {
  const char* path = std::getenv((PLIdentity().environmentPrefix + "LATENCY_LOG").c_str());
  if (!path || !*path) return nullptr;
  std::string error;
  std::unique_ptr<PLLatencyLog> log = open(path, error);
  if (!log) NSLog("%s; not measuring latency", error.c_str());
  return log;
}

std::unique_ptr<PLLatencyLog> PLLatencyLog::open(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) {
    error = path + ": cannot write the latency log: " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<PLLatencyLog>(new PLLatencyLog(file));
}

// `file_` is never null here: open() constructs the log only after fopen succeeded.
PLLatencyLog::~PLLatencyLog() { std::fclose(file_); }

void PLLatencyLog::handled(double eventTime) { waiting_.push_back(eventTime); }

void PLLatencyLog::frame(double drawStart, double drawEnd, double shownAt) {
  // Drawing from 1.000 to 1.004 and shown at 1.010 gives draw_ms 4.000 and show_ms 6.000; an event
  // at 0.990 gives latency_ms 20.000.
  std::fprintf(file_, "frame_at %.6f %.6f\ndraw_ms %.3f\nshow_ms %.3f\n", drawStart, shownAt,
               (drawEnd - drawStart) * 1000, (shownAt - drawEnd) * 1000);
  for (double t : waiting_) std::fprintf(file_, "latency_ms %.3f\n", (shownAt - t) * 1000);
  waiting_.clear();
  std::fflush(file_);
}
