// Writes what a person does in the window as a script that --script replays
// headless: touches of the mouse with their tap counts, keys, the wheel,
// resizes and focus changes, with waits of the real time between them. The
// file is written beside its final name and renamed into place at the end,
// so an interrupted session never leaves half a script under that name; a
// device or a FIFO (/dev/null, a pipe) is written directly, never replaced.
#pragma once
#include <cstdio>
#include <string>

#include "Backend.h"

class PLRecorder {
 public:
  PLRecorder() = default;
  PLRecorder(const PLRecorder&) = delete;
  PLRecorder& operator=(const PLRecorder&) = delete;
  ~PLRecorder();

  // Starts the script at `now` (run loop clock) for a window of `width` x
  // `height` points showing the bundle in `bundle`, which the header names
  // (see PLScriptBundleComment). Answers false with one line in `error`.
  bool open(const std::string& path, double now, int width, int height, const std::string& bundle, std::string& error);
  // One event as the window's loop hands it to the session.
  void record(const PLInputEvent& event);
  // Ends the script at `now` with a `state` line and puts it in place.
  bool finish(double now, std::string& error);

  // The script line of an event ("" for none), without the wait before it.
  static std::string lineFor(const PLInputEvent& event);

 private:
  void waitUntil(double time);
  void write(const std::string& line);

  std::string path_, partPath_;
  std::FILE* file_ = nullptr;
  double last_ = 0;
  bool failed_ = false;
  bool direct_ = false;  // written in place: a device or a FIFO
};
