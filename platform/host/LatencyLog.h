// Input-to-screen latency, measured in the window's loop on request: set
// PREFIX_LATENCY_LOG (the program's environment prefix) to a file and every input event gets a line
// "latency_ms X", the time from the event to the end of the show of the
// first frame drawn after it was handled; every frame drawn gets
// "draw_ms X" (its timers' drawing), "show_ms X" (compositing and show) and
// "frame_at START SHOWN" (seconds on the run loop's clock, CLOCK_MONOTONIC in
// a window, for matching the frames with input sent from outside).
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class PLLatencyLog {
 public:
  // Logs to the file PREFIX_LATENCY_LOG names; nullptr when it is unset.
  // A file that cannot be written is reported with NSLog and logs nothing.
  static std::unique_ptr<PLLatencyLog> fromEnvironment();
  // Starts writing to `path`; nullptr with `error` set when it cannot.
  static std::unique_ptr<PLLatencyLog> open(const std::string& path, std::string& error);
  ~PLLatencyLog();
  PLLatencyLog(const PLLatencyLog&) = delete;
  PLLatencyLog& operator=(const PLLatencyLog&) = delete;

  // An event that came at `eventTime` has been handled.
  void handled(double eventTime);
  // A frame was drawn from `drawStart` to `drawEnd` and its picture shown by
  // `shownAt`: it holds every event handled before it.
  void frame(double drawStart, double drawEnd, double shownAt);

 private:
  explicit PLLatencyLog(std::FILE* file) : file_(file) {}
  std::FILE* file_;
  std::vector<double> waiting_;  // times of the events handled since the last frame
};
