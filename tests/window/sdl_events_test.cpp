// SDL's events as the program sees them: points, touches, taps, focus, keys.
#include <gtest/gtest.h>

#include <cmath>

#include "SDLEvents.h"

namespace {

// The timestamp stays 0 unless the caller sets it, so two presses built here are 0 ms apart. The
// double-click test leans on that, and the timing test sets its own.
SDL_Event mouseButton(Uint32 type, int x, int y, Uint8 clicks = 1, Uint32 which = 0, Uint8 button = SDL_BUTTON_LEFT) {
  SDL_Event e{};
  e.type = type;
  e.button.which = which;
  e.button.button = button;
  e.button.x = x;
  e.button.y = y;
  e.button.clicks = clicks;
  return e;
}

SDL_Event mouseMotion(int x, int y, Uint32 which = 0) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.which = which;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

// x and y are parts of the window from 0 to 1, not pixels: 0.25 across 320 points is 80. The
// default device is an ordinary one, unlike SDL_MOUSE_TOUCHID, which marks a finger that SDL made
// from the mouse.
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y, Uint32 ms, SDL_TouchID device = 7) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = device;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  e.tfinger.timestamp = ms;
  return e;
}

// data1 and data2 carry the new width and height in pixels for a size change; the other window
// events used here leave them at 0.
SDL_Event windowEvent(Uint8 what, int data1 = 0, int data2 = 0) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = what;
  e.window.data1 = data1;
  e.window.data2 = data2;
  return e;
}

SDL_Event key(SDL_Keycode sym, Uint8 repeat = 0, Uint32 type = SDL_KEYDOWN, Uint16 mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat;
  return e;
}

// A window of 320 x 480 points shown at zoom 2.
class SDLEventsTest : public ::testing::Test {
 protected:
  // Each call starts with an empty list, but the translator lives as long as the test, so what one
  // event yields depends on those fed before it. The 12.5 is the run loop's time and not the
  // event's own.
  std::vector<PLInputEvent> feed(const SDL_Event& e) {
    std::vector<PLInputEvent> out;
    translator.translate(e, 12.5, out);
    return out;
  }
  PLSDLEventTranslator translator{2, 320, 480};
};

}  // namespace

// Hovering is no touch: a pointer move at those points, or nothing else.
void expectHover(const std::vector<PLInputEvent>& events, float x, float y) {
  // The assertion keeps events[0] from being read on an empty list. It leaves only this helper, so
  // the calling test carries on after a failure.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, PLInputEvent::PointerMove);
  EXPECT_FLOAT_EQ(events[0].x, x);
  EXPECT_FLOAT_EQ(events[0].y, y);
}

TEST_F(SDLEventsTest, MouseIsTouchZeroInPointsWhileTheLeftButtonIsDown) {
  expectHover(feed(mouseMotion(10, 12)), 5, 6);
  // An odd pixel keeps its half: 101 / 2 is 50.5 points, not 50.
  auto down = feed(mouseButton(SDL_MOUSEBUTTONDOWN, 101, 200));
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].kind, PLInputEvent::TouchDown);
  EXPECT_EQ(down[0].touchId, 0);
  EXPECT_FLOAT_EQ(down[0].x, 50.5f);
  EXPECT_FLOAT_EQ(down[0].y, 100.0f);
  EXPECT_EQ(down[0].tapCount, 1);
  // This is the time given to translate; the event's own timestamp is 0 here.
  EXPECT_DOUBLE_EQ(down[0].timestamp, 12.5);
  auto move = feed(mouseMotion(120, 240));
  ASSERT_EQ(move.size(), 1u);
  EXPECT_EQ(move[0].kind, PLInputEvent::TouchMove);
  EXPECT_FLOAT_EQ(move[0].x, 60.0f);
  EXPECT_FLOAT_EQ(move[0].y, 120.0f);
  // The right button yields no event, and the left button's touch goes on through it, as the
  // TouchUp that follows shows.
  EXPECT_TRUE(feed(mouseButton(SDL_MOUSEBUTTONDOWN, 120, 240, 1, 0, SDL_BUTTON_RIGHT)).empty());
  auto up = feed(mouseButton(SDL_MOUSEBUTTONUP, 130, 250));
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].kind, PLInputEvent::TouchUp);
  // The release has its own position: 130 / 2 is 65, while the last move was at 60.
  EXPECT_FLOAT_EQ(up[0].x, 65.0f);
  expectHover(feed(mouseMotion(140, 260)), 70, 130);              // moves after the button is up
  expectHover(feed(windowEvent(SDL_WINDOWEVENT_LEAVE)), -1, -1);  // gone from the window
  EXPECT_TRUE(feed(mouseButton(SDL_MOUSEBUTTONUP, 130, 250)).empty()) << "an up with no down";
}

TEST_F(SDLEventsTest, DoubleClickGivesTapCountTwoForTheWholeSecondTouch) {
  feed(mouseButton(SDL_MOUSEBUTTONDOWN, 10, 10, 1));
  feed(mouseButton(SDL_MOUSEBUTTONUP, 10, 10, 1));
  // SDL's own click count is not what decides: the host's rule is.
  auto second = feed(mouseButton(SDL_MOUSEBUTTONDOWN, 10, 10, 1));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].tapCount, 2);
  // The count is settled at the press and then carried by the moves and the release of that touch.
  EXPECT_EQ(feed(mouseMotion(12, 12))[0].tapCount, 2);
  EXPECT_EQ(feed(mouseButton(SDL_MOUSEBUTTONUP, 12, 12, 2))[0].tapCount, 2);
}

// Both limits are inclusive: a second press 350 ms after the first counts and one at 351 does not;
// 40 pixels (20 points) are within reach and 42 (21 points) are not.
TEST_F(SDLEventsTest, MouseClicksCountByTheHostsRuleInPoints) {
  // Window pixels at zoom 2: 40 pixels are 20 points.
  const struct {
    const char* name;
    Uint32 gapMs;
    int dxPixels;
    int want;
  } cases[] = {
      {"just in time", 350, 0, 2}, {"too slow", 351, 0, 1}, {"within reach", 100, 40, 2}, {"too far", 100, 42, 1}};
  Uint32 t = 200000;
  for (const auto& c : cases) {
    // Without this gap the first press of a case could count as a further tap on the case before,
    // and the check for a tap count of 1 would fail.
    t += 5000;
    SDL_Event first = mouseButton(SDL_MOUSEBUTTONDOWN, 100, 100),
              second = mouseButton(SDL_MOUSEBUTTONDOWN, 100 + c.dxPixels, 100);
    first.button.timestamp = t;
    second.button.timestamp = t + c.gapMs;
    EXPECT_EQ(feed(first)[0].tapCount, 1) << c.name;
    // The touch has to end before the next press can start a new one. gapMs runs from press to
    // press, whatever the time of this release.
    feed(mouseButton(SDL_MOUSEBUTTONUP, 100, 100));
    EXPECT_EQ(feed(second)[0].tapCount, c.want) << c.name;
    feed(mouseButton(SDL_MOUSEBUTTONUP, 100 + c.dxPixels, 100));
  }
}

TEST_F(SDLEventsTest, FingersAreTouchesInPointsWithTheirOwnIds) {
  auto down = feed(finger(SDL_FINGERDOWN, 0, 0.25f, 0.5f, 1000));
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].kind, PLInputEvent::TouchDown);
  EXPECT_NE(down[0].touchId, 0) << "finger 0 must not be taken for the mouse";
  // 0.25 of 320 points is 80, and 0.5 of 480 is 240.
  EXPECT_FLOAT_EQ(down[0].x, 80.0f);
  EXPECT_FLOAT_EQ(down[0].y, 240.0f);
  auto move = feed(finger(SDL_FINGERMOTION, 0, 0.5f, 0.5f, 1020));
  ASSERT_EQ(move.size(), 1u);
  EXPECT_EQ(move[0].touchId, down[0].touchId);
  EXPECT_FLOAT_EQ(move[0].x, 160.0f);
  EXPECT_EQ(feed(finger(SDL_FINGERUP, 0, 0.5f, 0.5f, 1030))[0].kind, PLInputEvent::TouchUp);
  EXPECT_TRUE(feed(finger(SDL_FINGERMOTION, 0, 0.5f, 0.5f, 1040)).empty()) << "a finger that is up";
  // Another finger, alone on the screen, is a touch of its own.
  auto other = feed(finger(SDL_FINGERDOWN, 5, 0.9f, 0.9f, 5000));
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].kind, PLInputEvent::TouchDown);
  // The earlier finger is already up, yet the new one does not take over its touch id.
  EXPECT_NE(other[0].touchId, down[0].touchId);
  EXPECT_NE(other[0].touchId, 0);
}

// Two fingers measure in points, not in SDL's parts of the window (320 x 480
// points here: a line at 45 degrees in points is not one in parts).
TEST_F(SDLEventsTest, ASecondFingerEndsTheTouchAndTheTwoPinchAndTwistInPoints) {
  ASSERT_EQ(feed(finger(SDL_FINGERDOWN, 1, 0.25f, 0.5f, 1000)).size(), 1u);
  // The second finger brings no TouchDown of its own. The one event is the cancel of the first
  // touch, at that finger's place: 0.25 of 320 is 80.
  const auto second = feed(finger(SDL_FINGERDOWN, 2, 0.75f, 0.5f, 1020));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].kind, PLInputEvent::TouchCancel);
  EXPECT_EQ(second[0].touchId, 2) << "the first finger's touch";
  EXPECT_FLOAT_EQ(second[0].x, 80.0f);
  // From (80, 240)-(240, 240) to (80, 240)-(240, 400): half as far again
  // times the square root of two, turned an eighth clockwise.
  const auto turned = feed(finger(SDL_FINGERMOTION, 2, 0.75f, 400.0f / 480, 1040));
  ASSERT_EQ(turned.size(), 2u);
  EXPECT_EQ(turned[0].kind, PLInputEvent::Pinch);
  // The fingers were 160 points apart and are now the root of 160² + 160², about 226.3, so the
  // scale is about 1.414.
  EXPECT_NEAR(turned[0].scale, std::sqrt(2.0f), 1e-5);
  EXPECT_EQ(turned[1].kind, PLInputEvent::Twist);
  EXPECT_NEAR(turned[1].degrees, 45.0f, 1e-3);
  for (const PLInputEvent& e : turned) {
    // Both events sit midway between the fingers: (80 + 240) / 2 is 160 and (240 + 400) / 2 is
    // 320.
    EXPECT_FLOAT_EQ(e.x, 160.0f);
    EXPECT_FLOAT_EQ(e.y, 320.0f);
    EXPECT_DOUBLE_EQ(e.timestamp, 12.5) << "on the run loop's clock";
  }
  // Back to one finger: no drag from it; the next touch is a first tap again.
  EXPECT_TRUE(feed(finger(SDL_FINGERUP, 2, 0.75f, 0.8f, 1060)).empty());
  EXPECT_TRUE(feed(finger(SDL_FINGERMOTION, 1, 0.3f, 0.5f, 1080)).empty());
  EXPECT_TRUE(feed(finger(SDL_FINGERUP, 1, 0.3f, 0.5f, 1100)).empty());
  // This press comes 120 ms after the very first one and on the same spot, well inside the tap
  // limits. A count of 1 shows that a touch ended by a pinch is no first tap.
  const auto fresh = feed(finger(SDL_FINGERDOWN, 1, 0.25f, 0.5f, 1120));
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].kind, PLInputEvent::TouchDown);
  EXPECT_EQ(fresh[0].tapCount, 1);
}

TEST_F(SDLEventsTest, FingerTapsCountWhenQuickAndClose) {
  struct Case {
    const char* name;
    Uint32 gapMs;
    float dxPoints;
    int want;
  } cases[] = {
      {"quick and on the spot", 200, 0, 2}, {"just in time", 350, 0, 2}, {"too slow", 351, 0, 1},
      {"within reach", 100, 19, 2},         {"too far", 100, 21, 1},
  };
  Uint32 t = 100000;
  for (const Case& c : cases) {
    t += 5000;  // well apart from the case before
    // The distance in points becomes a part of the width: 19 points are 19 / 320, about 0.059. The
    // cases of 19 and 21 lie on either side of the 20 points that the mouse test finds still
    // within reach.
    const float x0 = 0.5f, x1 = 0.5f + c.dxPoints / 320.0f;
    EXPECT_EQ(feed(finger(SDL_FINGERDOWN, 1, x0, 0.5f, t))[0].tapCount, 1) << c.name;
    feed(finger(SDL_FINGERUP, 1, x0, 0.5f, t + 50));
    EXPECT_EQ(feed(finger(SDL_FINGERDOWN, 1, x1, 0.5f, t + c.gapMs))[0].tapCount, c.want) << c.name;
    feed(finger(SDL_FINGERUP, 1, x1, 0.5f, t + c.gapMs + 50));
  }
  t += 5000;
  for (int n = 1; n <= 3; ++n) {  // a third quick tap counts on
    EXPECT_EQ(feed(finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f, t))[0].tapCount, n);
    feed(finger(SDL_FINGERUP, 1, 0.5f, 0.5f, t + 40));
    // Each press comes 150 ms after the one before, so the count climbs 1, 2, 3 rather than
    // starting again after two.
    t += 150;
  }
}

TEST_F(SDLEventsTest, InputSynthesisedFromTheOtherDeviceIsDropped) {
  // SDL can copy a touch as a mouse event and a mouse press as a touch, and marks the copies with
  // these ids. If they were let through, one press would arrive as two touches.
  EXPECT_TRUE(feed(mouseButton(SDL_MOUSEBUTTONDOWN, 10, 10, 1, SDL_TOUCH_MOUSEID)).empty());
  EXPECT_TRUE(feed(mouseMotion(12, 12, SDL_TOUCH_MOUSEID)).empty());
  EXPECT_TRUE(feed(finger(SDL_FINGERDOWN, 0, 0.1f, 0.1f, 10, SDL_MOUSE_TOUCHID)).empty());
  // So a real press after them starts cleanly.
  EXPECT_EQ(feed(mouseButton(SDL_MOUSEBUTTONDOWN, 10, 10)).size(), 1u);
}

// The steps are one sequence, each starting from the state the last one left. Focus and minimising
// work on a single active state, so an event is due only when that state changes: minimising after
// the focus is lost adds nothing, and restoring brings the gain that a later FOCUS_GAINED does not
// repeat.
TEST_F(SDLEventsTest, FocusAndMinimisingBecomeOneFocusChangeEach) {
  struct Step {
    Uint8 what;
    int wantEvents;
    // Checked only where wantEvents is not 0; in the other rows the value has no effect.
    PLInputEvent::Kind kind;
  } steps[] = {
      {SDL_WINDOWEVENT_FOCUS_GAINED, 0, PLInputEvent::FocusGained},  // already active at start
      {SDL_WINDOWEVENT_FOCUS_LOST, 1, PLInputEvent::FocusLost},
      {SDL_WINDOWEVENT_MINIMIZED, 0, PLInputEvent::FocusLost},
      {SDL_WINDOWEVENT_RESTORED, 1, PLInputEvent::FocusGained},
      {SDL_WINDOWEVENT_FOCUS_GAINED, 0, PLInputEvent::FocusGained},
      {SDL_WINDOWEVENT_MINIMIZED, 1, PLInputEvent::FocusLost},
      {SDL_WINDOWEVENT_MOVED, 0, PLInputEvent::FocusLost},
  };
  int i = 0;
  for (const Step& s : steps) {
    auto out = feed(windowEvent(s.what));
    ASSERT_EQ(static_cast<int>(out.size()), s.wantEvents) << "step " << i;
    if (s.wantEvents) {
      EXPECT_EQ(out[0].kind, s.kind) << "step " << i;
    }
    ++i;
  }
}

TEST_F(SDLEventsTest, LosingFocusCancelsTouchesInProgress) {
  feed(mouseButton(SDL_MOUSEBUTTONDOWN, 20, 40));
  feed(finger(SDL_FINGERDOWN, 3, 0.5f, 0.5f, 100));
  auto out = feed(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
  // Both touches are ended before the focus change is reported, so the program hears of FocusLost
  // with no touch still open. The mouse's cancel comes first, at its last place: 20 / 2 is 10.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].kind, PLInputEvent::TouchCancel);
  EXPECT_EQ(out[0].touchId, 0);
  EXPECT_FLOAT_EQ(out[0].x, 10.0f);
  EXPECT_EQ(out[1].kind, PLInputEvent::TouchCancel);
  EXPECT_NE(out[1].touchId, 0);
  EXPECT_EQ(out[2].kind, PLInputEvent::FocusLost);
  EXPECT_TRUE(feed(mouseButton(SDL_MOUSEBUTTONUP, 20, 40)).empty()) << "the cancelled touch stays ended";
}

TEST_F(SDLEventsTest, ResizeReportsTheNewSizeInPointsOnce) {
  auto out = feed(windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1001, 600));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, PLInputEvent::Resized);
  // Sizes are whole points, rounded down: 1001 / 2 gives 500, whereas a pointer position would
  // keep the half.
  EXPECT_FLOAT_EQ(out[0].x, 500.0f);
  EXPECT_FLOAT_EQ(out[0].y, 300.0f);
  EXPECT_EQ(translator.widthPoints(), 500);
  // 1000 / 2 is 500 and 601 / 2 rounds down to 300, so nothing changed in points and no event is
  // due.
  EXPECT_TRUE(feed(windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1000, 601)).empty()) << "same size in points";
  EXPECT_FLOAT_EQ(feed(windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1, 1))[0].x, 1.0f) << "never zero";
  // Fingers now map onto the new size.
  EXPECT_FLOAT_EQ(feed(finger(SDL_FINGERDOWN, 0, 1.0f, 1.0f, 5))[0].x, 1.0f);
}

TEST_F(SDLEventsTest, KnownKeysAndQuit) {
  // Several SDL keys may share one code: the main row's equals key and the keypad's plus both give
  // PLKeyPlus, and the two minus keys both give PLKeyMinus.
  const std::pair<SDL_Keycode, PLKey> keys[] = {
      {SDLK_ESCAPE, PLKeyEscape}, {SDLK_F11, PLKeyF11},       {SDLK_m, PLKeyM},
      {SDLK_a, PLKeyA},           {SDLK_z, PLKeyZ},           {SDLK_0, PLKey0},
      {SDLK_9, PLKey9},           {SDLK_F1, PLKeyF1},         {SDLK_F12, PLKeyF12},
      {SDLK_LEFT, PLKeyLeft},     {SDLK_DOWN, PLKeyDown},     {SDLK_HOME, PLKeyHome},
      {SDLK_END, PLKeyEnd},       {SDLK_PAGEUP, PLKeyPageUp}, {SDLK_PAGEDOWN, PLKeyPageDown},
      {SDLK_EQUALS, PLKeyPlus},   {SDLK_KP_PLUS, PLKeyPlus},  {SDLK_MINUS, PLKeyMinus},
      {SDLK_KP_MINUS, PLKeyMinus}};
  for (const auto& [sym, want] : keys) {
    auto out = feed(key(sym));
    ASSERT_EQ(out.size(), 1u) << sym;
    EXPECT_EQ(out[0].kind, PLInputEvent::Key);
    EXPECT_EQ(out[0].key, want);
  }
  EXPECT_TRUE(feed(key(SDLK_CAPSLOCK)).empty()) << "no key code";
  // Releases, repeats and modifiers come through as such.
  const struct {
    SDL_Event event;
    bool down, repeat;
    // Left and right keys fold into one flag, so left shift with right control is PLModShift |
    // PLModControl. Num lock adds no flag, as the row with KMOD_NUM shows.
    unsigned modifiers;
  } forms[] = {
      {key(SDLK_F11), true, false, 0},
      {key(SDLK_F11, 1), true, true, 0},
      {key(SDLK_F11, 0, SDL_KEYUP), false, false, 0},
      {key(SDLK_a, 0, SDL_KEYDOWN, KMOD_LSHIFT | KMOD_RCTRL), true, false, PLModShift | PLModControl},
      {key(SDLK_a, 1, SDL_KEYDOWN, KMOD_RALT | KMOD_LGUI | KMOD_NUM), true, true, PLModAlt | PLModSuper},
      {key(SDLK_a, 0, SDL_KEYUP, KMOD_RSHIFT), false, false, PLModShift},
  };
  for (const auto& f : forms) {
    auto out = feed(f.event);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, PLInputEvent::Key);
    EXPECT_EQ(out[0].keyDown, f.down);
    EXPECT_EQ(out[0].repeat, f.repeat);
    EXPECT_EQ(out[0].modifiers, f.modifiers);
  }
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  auto out = feed(quit);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, PLInputEvent::Quit);
}

namespace {

SDL_Event wheel(float preciseY, int x, int y, Uint32 direction = SDL_MOUSEWHEEL_NORMAL, Uint32 which = 0) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.which = which;
  // The whole-number field drops the fraction, so 0.25 becomes 0 here. A translator that read y
  // and not preciseY would lose the touchpad's small turns.
  e.wheel.y = static_cast<Sint32>(preciseY);
  e.wheel.preciseY = preciseY;
  e.wheel.direction = direction;
  e.wheel.mouseX = x;
  e.wheel.mouseY = y;
  return e;
}

TEST_F(SDLEventsTest, TheWheelTurnsInNotchesAtThePointerInPoints) {
  const struct {
    SDL_Event event;
    bool given;
    // x and y are the pointer in points: pixel 958 at zoom 2 is 479. Rows with given false expect
    // no event, so their numbers are not compared.
    float steps, x, y;
  } cases[] = {
      {wheel(1, 200, 300), true, 1, 100, 150},
      {wheel(-2, 0, 958), true, -2, 0, 479},
      {wheel(0.25f, 10, 10), true, 0.25f, 5, 5},                   // a touchpad's fraction
      {wheel(1, 10, 10, SDL_MOUSEWHEEL_FLIPPED), true, -1, 5, 5},  // "natural" scrolling turns it round
      {wheel(0, 10, 10), false, 0, 0, 0},                          // sideways only
      {wheel(1, 10, 10, SDL_MOUSEWHEEL_NORMAL, SDL_TOUCH_MOUSEID), false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const std::vector<PLInputEvent> out = feed(c.event);
    ASSERT_EQ(out.size(), c.given ? 1u : 0u) << c.steps;
    if (!c.given) continue;
    EXPECT_EQ(out[0].kind, PLInputEvent::Wheel);
    // Exact comparison works because these values, 0.25 included, have an exact binary form.
    EXPECT_EQ(out[0].steps, c.steps);
    EXPECT_EQ(out[0].x, c.x);
    EXPECT_EQ(out[0].y, c.y);
  }
}

TEST_F(SDLEventsTest, ADroppedFolderIsADropOfItsPath) {
  char path[] = "/home/someone/My Town/";
  SDL_Event e{};
  e.type = SDL_DROPFILE;
  // The path is an array on the stack, so translate must copy the text and leave freeing the
  // string to its caller.
  e.drop.file = path;
  const std::vector<PLInputEvent> out = feed(e);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, PLInputEvent::Drop);
  EXPECT_EQ(out[0].path, "/home/someone/My Town/");
  // A drop without a path gives no event at all, not a Drop with an empty path.
  e.drop.file = nullptr;
  EXPECT_TRUE(feed(e).empty());
  e.type = SDL_DROPTEXT;  // text dragged from another program opens nothing
  e.drop.file = path;
  EXPECT_TRUE(feed(e).empty());
}

}  // namespace
