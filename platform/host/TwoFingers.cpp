/*
 * Turns raw finger samples into touches, pinches and twists. feed() sorts each sample into down(),
 * move() or lift(), which share the list of followed fingers. touchLive_ tells whether the program
 * has an open touch to be moved or ended; it is set only when a first finger comes down, so a
 * finger left over from a pair stays silent.
 */
#include "TwoFingers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

float distanceOf(float dx, float dy) { return std::hypot(dx, dy); }

}  // namespace

void PLTwoFingers::feed(Phase phase, long finger, float x, float y, double seconds, std::vector<PLInputEvent>& out) {
  // A cancel ends the finger wherever it last was, whatever the sample says.
  if (phase != Cancel && !(std::isfinite(x) && std::isfinite(y))) return;
  const auto it = std::find_if(fingers_.begin(), fingers_.end(), [finger](const Finger& f) { return f.id == finger; });
  if (phase == Down) {
    if (it == fingers_.end()) down(finger, x, y, seconds, out);
    return;
  }
  if (it == fingers_.end()) return;  // not down, or a third finger
  if (phase == Move) move(*it, x, y, seconds, out);
  else lift(it, phase == Cancel, x, y, seconds, out);
}

void PLTwoFingers::cancelAll(double seconds, std::vector<PLInputEvent>& out) {
  if (touchLive_ && !fingers_.empty()) out.push_back(touch(PLInputEvent::TouchCancel, fingers_.front(), seconds));
  touchLive_ = false;
  fingers_.clear();
}

void PLTwoFingers::down(long finger, float x, float y, double seconds, std::vector<PLInputEvent>& out) {
  // A third finger is never stored, so feed() finds no entry for its later moves and lift and
  // drops them.
  if (fingers_.size() >= 2) return;
  fingers_.push_back({finger, x, y});
  if (fingers_.size() == 1) {
    tapCount_ = taps_.down(seconds, x, y);
    touchLive_ = true;
    out.push_back(touch(PLInputEvent::TouchDown, fingers_.front(), seconds));
    return;
  }
  // Already false when the first finger is left over from an earlier pair; its touch was cancelled
  // then and must not be cancelled twice.
  if (touchLive_) {
    out.push_back(touch(PLInputEvent::TouchCancel, fingers_.front(), seconds));
    touchLive_ = false;
    // A touch cut short by a second finger was no tap.
    taps_.reset();
  }
  startPair();
}

void PLTwoFingers::startPair() {
  const Finger &a = fingers_[0], &b = fingers_[1];
  distance_ = distanceOf(b.x - a.x, b.y - a.y);
  angle_ = std::atan2(b.y - a.y, b.x - a.x);
  pinching_ = twisting_ = false;
}

void PLTwoFingers::move(Finger& f, float x, float y, double seconds, std::vector<PLInputEvent>& out) {
  f.x = x;
  f.y = y;
  if (fingers_.size() == 1) {
    if (touchLive_) out.push_back(touch(PLInputEvent::TouchMove, f, seconds));
    return;
  }
  const Finger &a = fingers_[0], &b = fingers_[1];
  const float d = distanceOf(b.x - a.x, b.y - a.y), angle = std::atan2(b.y - a.y, b.x - a.x);
  // Fingers (nearly) on one spot have no direction between them to measure.
  if (d < kPLGestureStartPoints) return;
  // The pair came down almost on one spot, so its starting distance and angle mean little;
  // measuring starts from this first usable sample.
  if (distance_ < kPLGestureStartPoints) {
    distance_ = d;
    angle_ = angle;
    return;
  }
  PLInputEvent e;
  e.x = (a.x + b.x) / 2;
  e.y = (a.y + b.y) / 2;
  e.timestamp = seconds;
  // distance_ stays put until the threshold is reached: from 100 points, 105 sends nothing, 110
  // sends scale 1.1, and a following 111 sends 111/110.
  if (!pinching_ && std::fabs(d - distance_) >= kPLGestureStartPoints) pinching_ = true;
  if (pinching_ && d != distance_) {
    e.kind = PLInputEvent::Pinch;
    e.scale = d / distance_;
    distance_ = d;
    out.push_back(e);
  }
  // Turned by the short way round: a move never turns the fingers half a circle.
  const float turn = std::remainder(angle - angle_, 2 * std::numbers::pi_v<float>);
  // Turn times distance is the arc travelled: fingers 100 points apart must turn 0.08 radians,
  // about 4.6 degrees.
  if (!twisting_ && std::fabs(turn) * d >= kPLGestureStartPoints) twisting_ = true;
  if (twisting_ && turn != 0) {
    e.kind = PLInputEvent::Twist;
    // The same event may have just carried a pinch, so its scale is put back to neutral.
    e.scale = 1;
    e.degrees = turn * (180 / std::numbers::pi_v<float>);
    angle_ = angle;
    out.push_back(e);
  }
}

void PLTwoFingers::lift(std::vector<Finger>::iterator it, bool cancelled, float x, float y, double seconds,
                        std::vector<PLInputEvent>& out) {
  // A cancel's coordinates may not be finite, so the last known position is kept.
  if (!cancelled) it->x = x, it->y = y;
  if (touchLive_) {
    out.push_back(touch(cancelled ? PLInputEvent::TouchCancel : PLInputEvent::TouchUp, *it, seconds));
    touchLive_ = false;
  }
  fingers_.erase(it);
}

PLInputEvent PLTwoFingers::touch(PLInputEvent::Kind kind, const Finger& f, double seconds) const {
  PLInputEvent e;
  e.kind = kind;
  e.touchId = f.id;
  e.x = f.x;
  e.y = f.y;
  e.tapCount = tapCount_;
  e.timestamp = seconds;
  return e;
}
