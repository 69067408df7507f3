/*
 * Keeps one log per environment variable name in a map for the whole run, and writes one flushed
 * line for each stamp. Callers must check for nullptr before stamping.
 */
#include "foundation/TimeLog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "Foundation.h"

PLTimeLog* PLTimeLog::named(const char* variable) {
  // Never freed: stamps may come until the very end of the run.
  static auto* logs = new std::map<std::string, PLTimeLog*>;
  // A nullptr entry counts as found too, so a failed open is neither retried nor reported again.
  auto found = logs->find(variable);
  if (found != logs->end()) return found->second;
  PLTimeLog* log = nullptr;
  const char* path = std::getenv(variable);
  if (path && *path) {
    if (std::FILE* file = std::fopen(path, "w")) log = new PLTimeLog(file);
    else NSLog("cannot write the time log %s (%s); not logging", path, variable);
  }
  (*logs)[variable] = log;
  return log;
}

void PLTimeLog::stamp() {
  auto* file = static_cast<std::FILE*>(file_);
  std::fprintf(file, "%.6f\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
  std::fflush(file);
}
