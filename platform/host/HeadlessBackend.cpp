/*
 * Serves queued input first in, first out, and keeps just the latest shown picture with a count of
 * all shows, for the caller to inspect.
 */
#include "HeadlessBackend.h"

#include <chrono>
#include <thread>

bool PLHeadlessBackend::open(int widthPoints, int heightPoints, int, std::string& error) {
  if (widthPoints <= 0 || heightPoints <= 0) {
    error = "the window size must be positive";
    return false;
  }
  width_ = widthPoints;
  height_ = heightPoints;
  return true;
}

bool PLHeadlessBackend::waitEvent(double timeoutSeconds, PLInputEvent& out) {
  if (events_.empty()) {
    // A zero or negative timeout merely polls the queue.
    if (timeoutSeconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(timeoutSeconds));
    return false;
  }
  out = events_.front();
  events_.pop_front();
  return true;
}

void PLHeadlessBackend::show(const PLImage& picture) {
  shown_ = picture;
  ++shows_;
}
