/* Preloaded into pelmira-bundle by the hardening tests to make faults happen at
 * a chosen instant of a real run:
 *   PELMIRA_FAULT_RENAME=N:before|N:after  SIGKILL at the Nth rename of any
 *                                          kind, before or after it is done;
 *   PELMIRA_FAULT_READER=hang|crash        the reading child hangs or gets
 *                                          SIGSEGV as it starts (it sets its
 *                                          parent-death signal first thing);
 *   PELMIRA_FAULT_READY=FILE               a hanging child first writes its
 *                                          process id there. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

static int renames;
static pid_t tool;

/* Only the tool's own renames count, not those of the children it forks. */
__attribute__((constructor)) static void Started(void) { tool = getpid(); }

static void Step(int after) {
  const char* plan = getenv("PELMIRA_FAULT_RENAME");
  if (getpid() != tool) return;
  int at = 0;
  char when[8] = "";
  if (!plan || sscanf(plan, "%d:%7s", &at, when) != 2) return;
  if (!after) ++renames;
  if (renames == at && (strcmp(when, "after") == 0) == (after != 0)) raise(SIGKILL);
}

int rename(const char* from, const char* to) {
  int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  Step(0);
  const int r = real(from, to);
  Step(1);
  return r;
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  int (*real)(int, const char*, int, const char*) =
      (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  Step(0);
  const int r = real(fromDir, from, toDir, to);
  Step(1);
  return r;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  int (*real)(int, const char*, int, const char*, unsigned) =
      (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
  Step(0);
  const int r = real(fromDir, from, toDir, to, flags);
  Step(1);
  return r;
}

int prctl(int option, ...) {
  va_list args;
  va_start(args, option);
  unsigned long a2 = va_arg(args, unsigned long), a3 = va_arg(args, unsigned long);
  unsigned long a4 = va_arg(args, unsigned long), a5 = va_arg(args, unsigned long);
  va_end(args);
  int (*real)(int, ...) = (int (*)(int, ...))dlsym(RTLD_NEXT, "prctl");
  const int r = real(option, a2, a3, a4, a5);
  const char* fault = getenv("PELMIRA_FAULT_READER");
  if (option == PR_SET_PDEATHSIG && fault) {
    if (strcmp(fault, "hang") == 0) {
      const char* ready = getenv("PELMIRA_FAULT_READY");
      FILE* f = ready ? fopen(ready, "w") : NULL;
      if (f) {
        fprintf(f, "%d\n", (int)getpid());
        fclose(f);
      }
      for (;;) pause();
    }
    if (strcmp(fault, "crash") == 0) raise(SIGSEGV);
  }
  return r;
}
