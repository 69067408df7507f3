// The back-end of runs without a display: events come from a queue that the
// caller fills, and shown pictures are kept, not displayed.
#pragma once
#include <deque>
#include <memory>

#include "Backend.h"

class PLHeadlessBackend : public PLBackend {
 public:
  bool open(int widthPoints, int heightPoints, int zoom, std::string& error) override;
  // Answers the next queued event; with none queued it sleeps out the timeout
  // as a real display with no input would.
  bool waitEvent(double timeoutSeconds, PLInputEvent& out) override;
  void show(const PLImage& picture) override;
  void toggleFullscreen() override { fullscreen_ = !fullscreen_; }
  void setFullscreen(bool fullscreen) override { fullscreen_ = fullscreen; }
  bool virtualClock() const override { return true; }

  void queue(const PLInputEvent& event) { events_.push_back(event); }
  const PLImage& lastShown() const { return shown_; }
  int showCount() const { return shows_; }
  bool isFullscreen() const { return fullscreen_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  std::deque<PLInputEvent> events_;
  PLImage shown_;
  int shows_ = 0;
  bool fullscreen_ = false;
  int width_ = 0, height_ = 0;
};
