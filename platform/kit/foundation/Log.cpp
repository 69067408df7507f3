// The log call: timestamp, program name and process id, then the message.
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "Foundation.h"

void NSLog(const char* format, ...) {
  char message[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);

  timeval tv;
  gettimeofday(&tv, nullptr);
  tm local;
  localtime_r(&tv.tv_sec, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  // One write per line so lines from several processes never interleave.
  std::string line = std::string(stamp) + "." + std::to_string(tv.tv_usec / 1000 + 1000).substr(1) + " " +
                     program_invocation_short_name + "[" + std::to_string(getpid()) + "] " + message + "\n";
  fwrite(line.data(), 1, line.size(), stderr);
  fflush(stderr);
}
