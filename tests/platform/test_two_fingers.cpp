// Fingers to touches, pinches and twists: the rule every back-end shares.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>

#include "TwoFingers.h"

namespace {

// One event as a short line: "down 1 100 200 x1" (finger, point, tap count),
// "pinch 2 150 200", "twist 90 150 200" (value, point between the fingers).
std::string describe(const PLInputEvent& e) {
  char buf[160];
  const char* touch = e.kind == PLInputEvent::TouchDown     ? "down"
                      : e.kind == PLInputEvent::TouchMove   ? "move"
                      : e.kind == PLInputEvent::TouchUp     ? "up"
                      : e.kind == PLInputEvent::TouchCancel ? "cancel"
                                                            : nullptr;
  if (touch) std::snprintf(buf, sizeof buf, "%s %ld %g %g x%d", touch, e.touchId, e.x, e.y, e.tapCount);
  else if (e.kind == PLInputEvent::Pinch) std::snprintf(buf, sizeof buf, "pinch %.4g %g %g", e.scale, e.x, e.y);
  else if (e.kind == PLInputEvent::Twist) std::snprintf(buf, sizeof buf, "twist %.4g %g %g", e.degrees, e.x, e.y);
  else std::snprintf(buf, sizeof buf, "other %d", static_cast<int>(e.kind));
  return buf;
}

// Feeds steps "d1 100 200" (down, move, up, cancel: d m u c; finger id; point),
// "x" (every finger gone), separated by commas, 0.05 s apart; answers the
// events as described above, separated by "; ".
std::string run(PLTwoFingers& fingers, const std::string& steps, double* clock = nullptr) {
  double t = clock ? *clock : 100;
  std::vector<PLInputEvent> out;
  std::istringstream in(steps);
  std::string step;
  while (std::getline(in, step, ',')) {
    std::istringstream s(step);
    char phase = 0;
    long id = 0;
    std::string xs, ys;
    s >> phase;
    if (phase == 'x') {
      fingers.cancelAll(t, out);
    } else {
      s >> id >> xs >> ys;
      const PLTwoFingers::Phase p = phase == 'd'   ? PLTwoFingers::Down
                                    : phase == 'm' ? PLTwoFingers::Move
                                    : phase == 'u' ? PLTwoFingers::Up
                                                   : PLTwoFingers::Cancel;
      fingers.feed(p, id, std::stof(xs), std::stof(ys), t, out);
    }
    t += 0.05;
  }
  if (clock) *clock = t;
  std::string described;
  for (const PLInputEvent& e : out) {
    if (!described.empty()) described += "; ";
    described += describe(e);
    if (e.timestamp < 100) described += " (stamp lost)";
  }
  return described;
}

TEST(TwoFingers, FingerSequencesBecomeTouchesPinchesAndTwists) {
  const struct {
    const char* name;
    const char* steps;
    const char* want;
  } cases[] = {
      {"one finger drags", "d1 100 100, m1 120 100, u1 120 110",
       "down 1 100 100 x1; move 1 120 100 x1; up 1 120 110 x1"},
      {"a quick second tap counts two", "d1 100 100, u1 100 100, d1 105 100, u1 105 100",
       "down 1 100 100 x1; up 1 100 100 x1; down 1 105 100 x2; up 1 105 100 x2"},
      {"the system takes a single finger", "d1 100 100, m1 110 100, c1 nan nan",
       "down 1 100 100 x1; move 1 110 100 x1; cancel 1 110 100 x1"},
      {"a second finger cancels the first's touch, spreading to twice comes closer",
       "d1 100 200, m1 101 200, d2 201 200, m2 301 200",
       "down 1 100 200 x1; move 1 101 200 x1; cancel 1 101 200 x1; pinch 2 201 200"},
      {"closing to half goes back", "d1 100 200, d2 300 200, m2 200 200",
       "down 1 100 200 x1; cancel 1 100 200 x1; pinch 0.5 150 200"},
      {"a quarter turn clockwise on screen (y down)", "d1 100 200, d2 200 200, m2 100 300",
       "down 1 100 200 x1; cancel 1 100 200 x1; twist 90 100 250"},
      {"a quarter turn anticlockwise, by the first finger", "d1 100 200, d2 200 200, m1 200 300",
       "down 1 100 200 x1; cancel 1 100 200 x1; twist -90 200 250"},
      {"spread and turned in one move: both", "d1 100 200, d2 200 200, m2 100 400",
       "down 1 100 200 x1; cancel 1 100 200 x1; pinch 2 100 300; twist 90 100 300"},
      {"across the left-pointing line the turn is the short way round", "d1 200 200, d2 100 200, m2 100 190",
       "down 1 200 200 x1; cancel 1 200 200 x1; twist 5.711 150 195"},
      // Resting fingers drift: nothing until they moved 8 points apart, then
      // all the spreading since they came down, then every move.
      {"drift does nothing, then the whole change comes",
       "d1 100 200, d2 200 200, m2 203 201, m2 205 200, m2 210 200, m2 211 200",
       "down 1 100 200 x1; cancel 1 100 200 x1; pinch 1.1 155 200; pinch 1.009 155.5 200"},
      {"twist begins after 8 points around", "d1 100 200, d2 200 200, m2 200 205, m2 200 209",
       "down 1 100 200 x1; cancel 1 100 200 x1; twist 5.143 150 204.5"},
      {"two fingers sliding together, a step each in turn, neither pinch nor twist",
       "d1 100 200, d2 200 200, m1 105 203, m2 205 203, m1 110 206, m2 210 206, m1 115 209, m2 215 209",
       "down 1 100 200 x1; cancel 1 100 200 x1"},
      {"back to one finger drags nothing; a fresh touch is a new first tap",
       "d1 100 100, d2 200 100, m2 300 100, u2 300 100, m1 140 100, u1 140 100, d1 100 100, m1 100 120",
       "down 1 100 100 x1; cancel 1 100 100 x1; pinch 2 200 100; down 1 100 100 x1; move 1 100 120 x1"},
      {"the fingers pinch again after one lifted and came back",
       "d1 100 100, d2 200 100, u2 200 100, d3 300 100, m3 400 100",
       "down 1 100 100 x1; cancel 1 100 100 x1; pinch 1.5 250 100"},
      {"a third finger is ignored", "d1 100 100, d2 200 100, d3 300 300, m3 500 500, u3 500 500, m2 300 100",
       "down 1 100 100 x1; cancel 1 100 100 x1; pinch 2 200 100"},
      {"the system takes one of two", "d1 100 100, d2 200 100, c2 0 0, m1 300 100, u1 300 100",
       "down 1 100 100 x1; cancel 1 100 100 x1"},
      {"moves and ups of fingers not down, a second down of one that is",
       "m4 1 1, u4 1 1, d1 10 10, d1 50 50, u1 10 10", "down 1 10 10 x1; up 1 10 10 x1"},
      {"points that are not numbers are dropped", "d1 nan 100, d1 100 inf, m1 1 1", ""},
      {"fingers on one spot measure from where they first are apart",
       "d1 100 100, d2 100 100, m2 104 100, m2 150 100, m2 200 100",
       "down 1 100 100 x1; cancel 1 100 100 x1; pinch 2 150 100"},
      {"focus lost cancels the touch and forgets the fingers", "d1 100 100, x, m1 120 100, u1 120 100, d1 50 50",
       "down 1 100 100 x1; cancel 1 100 100 x1; down 1 50 50 x1"},
      {"focus lost during a pinch", "d1 100 100, d2 200 100, x, m2 300 100", "down 1 100 100 x1; cancel 1 100 100 x1"},
  };
  for (const auto& c : cases) {
    PLTwoFingers fingers;
    EXPECT_EQ(run(fingers, c.steps), c.want) << c.name;
  }
}

// However the fingers go, in small moves and large, the pinches multiply to
// the whole change of their distance and the twists add up to the whole turn
// of the line between them: nothing is lost below the starting distance.
TEST(TwoFingers, SmallAndLargeMovesAddUpToTheWholeGesture) {
  PLTwoFingers fingers;
  std::vector<PLInputEvent> out;
  fingers.feed(PLTwoFingers::Down, 1, 160, 240, 1, out);
  fingers.feed(PLTwoFingers::Down, 2, 200, 240, 1, out);
  const float pi = std::numbers::pi_v<float>;
  // Finger 2 goes one and a quarter times round finger 1 and out to 120 points,
  // at first in steps far below the starting distance.
  const int steps = 400;
  for (int i = 1; i <= steps; ++i) {
    const float f = static_cast<float>(i) / steps, angle = 2.5f * pi * f * f, r = 40 + 80 * f;
    fingers.feed(PLTwoFingers::Move, 2, 160 + r * std::cos(angle), 240 + r * std::sin(angle), 1 + f, out);
  }
  double scale = 1, degrees = 0;
  int pinches = 0, twists = 0;
  for (const PLInputEvent& e : out) {
    if (e.kind == PLInputEvent::Pinch) scale *= e.scale, ++pinches;
    if (e.kind == PLInputEvent::Twist) degrees += e.degrees, ++twists;
  }
  EXPECT_NEAR(scale, 3.0, 1e-3);
  EXPECT_NEAR(degrees, 450.0, 1e-2);
  EXPECT_GT(pinches, 10);
  EXPECT_GT(twists, 10);
}

}  // namespace
