// Time stamps for measuring the program from outside: when an environment
// variable names a file, each stamp writes the monotonic clock's time in
// seconds there, one a line ("%.6f"). PREFIX_PRESENT_LOG (the program's environment prefix) stamps every
// present of a drawing context, PREFIX_FRAME_LOG every frame a window shows.
#pragma once

class PLTimeLog {
 public:
  // The log `variable` names, opened (emptied) on first use and kept until
  // exit; nullptr when the variable is unset or empty, or the file cannot be
  // written (said once with NSLog).
  static PLTimeLog* named(const char* variable);
  // Writes the time now, and flushes, so a reader sees it at once.
  void stamp();

 private:
  explicit PLTimeLog(void* file) : file_(file) {}
  void* file_;  // FILE*
};
