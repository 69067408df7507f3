#include "EventWait.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

// Last: the X headers define short macros (None, Bool, Status).
#include <SDL_syswm.h>

namespace {

double monotonicNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Takes an event SDL already holds, without pumping again.
bool takeQueued(SDL_Event& event) { return SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0; }

void sleepUntil(double deadline) {
  timespec ts;
  ts.tv_sec = time_t(deadline);
  ts.tv_nsec = long((deadline - double(ts.tv_sec)) * 1e9);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// SDL's wait, which takes whole milliseconds: those, then the rest slept.
bool nextFromSDL(double deadline, SDL_Event& event) {
  for (double left = deadline - monotonicNow(); left >= 0.001; left = deadline - monotonicNow())
    if (SDL_WaitEventTimeout(&event, int(std::floor(left * 1000.0)))) return true;
  if (SDL_PollEvent(&event)) return true;
  sleepUntil(deadline);
  return SDL_PollEvent(&event) != 0;
}

}  // namespace

PLSDLEventWait::PLSDLEventWait(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display)
    fd_ = ConnectionNumber(info.info.x11.display);
#else
  (void)window;
#endif
}

bool PLSDLEventWait::next(double seconds, SDL_Event& event) {
  if (!(seconds > 0)) return SDL_PollEvent(&event) != 0;
  const double deadline = monotonicNow() + std::min(seconds, 1e6);
  if (fd_ < 0) return nextFromSDL(deadline, event);
  for (;;) {
    // Pumping reads all that the connection holds and sends what is queued
    // for the server; only then does an idle connection mean nothing is due.
    SDL_PumpEvents();
    if (takeQueued(event)) return true;
    const double left = deadline - monotonicNow();
    if (left <= 0) return false;
    timespec timeout;
    timeout.tv_sec = time_t(left);
    timeout.tv_nsec = long((left - double(timeout.tv_sec)) * 1e9);
    pollfd connection{fd_, POLLIN, 0};
    const int ready = ppoll(&connection, 1, &timeout, nullptr);
    if (ready == 0) return false;
    if ((ready < 0 && errno != EINTR) || (connection.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      fd_ = -1;  // a connection that cannot be polled: SDL's wait from now on
      return nextFromSDL(deadline, event);
    }
    // Readable, or a signal (SDL turns SIGINT into a quit event when pumping).
  }
}
