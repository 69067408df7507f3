// The window's loop on the real clock. It never spins: the back-end sleeps
// until the next event or until just before the next timer is due, and the
// last stretch is slept against the monotonic clock so ticks come on time.
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "ui/Application.h"

namespace {

// Waits shorter than this are slept precisely here, not in the back-end
// (whose timeouts are whole milliseconds).
constexpr double kPreciseSleep = 0.002;
// The status bar's clock moves even when nothing else happens.
constexpr double kLongestWait = 1.0;
// Events handled in one go before timers get their turn again.
constexpr int kEventBurst = 64;

void sleepUntil(double deadline) {
  timespec ts;
  ts.tv_sec = time_t(std::floor(deadline));
  ts.tv_nsec = long((deadline - std::floor(deadline)) * 1e9);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// Handles what the back-end has waiting, up to a burst.
void drain(PLAppSession& session, PLBackend& backend) {
  PLInputEvent event;
  for (int i = 0; i < kEventBurst && !session.quitRequested() && backend.waitEvent(0, event); ++i)
    session.dispatch(event);
}

}  // namespace

int PLRunWindowLoop(PLAppSession& session, PLBackend& backend) {
  NSRunLoop* loop = NSRunLoop::mainRunLoop();
  while (!session.quitRequested()) {
    session.layout();
    double next = loop->fireDueTimers();
    if (session.pictureChanged()) backend.show(session.compose());
    double now = loop->now();
    double wait = std::min(next - now, kLongestWait);
    PLInputEvent event;
    if (wait > kPreciseSleep) {
      if (backend.waitEvent(wait - kPreciseSleep / 2, event)) {
        session.dispatch(event);
        drain(session, backend);
      }
    } else if (backend.waitEvent(0, event)) {
      session.dispatch(event);
      drain(session, backend);
    } else if (wait > 0) {
      sleepUntil(next);  // steady_clock, which the loop's clock reads, is CLOCK_MONOTONIC
    }
  }
  return 0;
}
