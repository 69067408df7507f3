// Fingers through the real window back-end: finger events in SDL's queue of
// a window on an X server (Xvfb, DISPLAY from the test's runner) come out of
// the back-end as the program's touch, pinch and twist.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Backend.h"

namespace {

bool pushFinger(Uint32 type, SDL_FingerID id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = 3;  // a touch screen's device
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  e.tfinger.pressure = 1;
  e.tfinger.timestamp = SDL_GetTicks();
  return SDL_PushEvent(&e) == 1;
}

// The touch, pinch and twist events that come within `seconds`.
std::vector<PLInputEvent> fingerEvents(PLBackend& window, double seconds) {
  std::vector<PLInputEvent> out;
  PLInputEvent e;
  while (window.waitEvent(seconds, e))
    if (e.kind == PLInputEvent::TouchDown || e.kind == PLInputEvent::TouchMove || e.kind == PLInputEvent::TouchUp ||
        e.kind == PLInputEvent::TouchCancel || e.kind == PLInputEvent::Pinch || e.kind == PLInputEvent::Twist)
      out.push_back(e);
  return out;
}

TEST(WindowFingers, TwoFingersInTheWindowsQueueBecomeAPinchAndATwistInPoints) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server";
  std::unique_ptr<PLBackend> window = PLMakeBackend("window");
  ASSERT_NE(window, nullptr);
  std::string error;
  // 320 x 480 points at zoom 2: SDL's parts of the window are points here.
  ASSERT_TRUE(window->open(320, 480, 2, error)) << error;
  // SDL must not copy the fingers as a mouse as well.
  ASSERT_NE(SDL_GetHint(SDL_HINT_TOUCH_MOUSE_EVENTS), nullptr);
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_TOUCH_MOUSE_EVENTS), "0");
  fingerEvents(*window, 0.3);  // the window's own start: shown, exposed, focused

  ASSERT_TRUE(pushFinger(SDL_FINGERDOWN, 10, 0.25f, 0.5f));
  ASSERT_TRUE(pushFinger(SDL_FINGERMOTION, 10, 0.3f, 0.5f));
  ASSERT_TRUE(pushFinger(SDL_FINGERDOWN, 11, 0.75f, 0.5f));
  ASSERT_TRUE(pushFinger(SDL_FINGERMOTION, 11, 0.75f, 400.0f / 480));
  ASSERT_TRUE(pushFinger(SDL_FINGERUP, 11, 0.75f, 400.0f / 480));
  ASSERT_TRUE(pushFinger(SDL_FINGERUP, 10, 0.3f, 0.5f));
  const std::vector<PLInputEvent> got = fingerEvents(*window, 0.3);
  const PLInputEvent::Kind want[] = {PLInputEvent::TouchDown, PLInputEvent::TouchMove, PLInputEvent::TouchCancel,
                                     PLInputEvent::Pinch, PLInputEvent::Twist};
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].kind, want[i]) << "event " << i;
  EXPECT_FLOAT_EQ(got[0].x, 80.0f);
  EXPECT_FLOAT_EQ(got[0].y, 240.0f);
  EXPECT_FLOAT_EQ(got[2].x, 96.0f) << "cancelled where the first finger last was";
  // From (96, 240)-(240, 240) to (96, 240)-(240, 400).
  EXPECT_NEAR(got[3].scale, std::hypot(144.0f, 160.0f) / 144.0f, 1e-5);
  EXPECT_NEAR(got[4].degrees, std::atan2(160.0, 144.0) * 180 / M_PI, 1e-3);
  EXPECT_FLOAT_EQ(got[4].x, 168.0f);
  EXPECT_FLOAT_EQ(got[4].y, 320.0f);
  EXPECT_TRUE(window->finish(error)) << error;
}

}  // namespace
