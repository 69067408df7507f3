// Waits for SDL's next event to the microsecond. SDL's own wait takes whole
// milliseconds and, on X, reads the connection several times a call; here the
// X connection is polled once with the exact time left, so a window at rest
// wakes once a frame. Other video drivers fall back to SDL's wait.
#pragma once
#include <SDL.h>

class PLSDLEventWait {
 public:
  // The window whose display connection is watched (null: SDL's wait).
  explicit PLSDLEventWait(SDL_Window* window = nullptr);

  // Takes the next event into `event`, waiting at most `seconds` for one;
  // answers false when none came.
  bool next(double seconds, SDL_Event& event);

 private:
  int fd_ = -1;  // the X connection, or -1
};
