// Fingers on a touch screen as the program hears them, one rule for every
// back-end: one finger is a touch (taps counted by the double-tap rule); a
// second finger ends that touch and the two pinch and twist.
//
// A back-end feeds each finger's raw down, move, up and cancel, in view
// points (origin top-left, y down) and seconds on a clock that only moves
// forward; the recogniser appends what they mean to `out`:
//   - one finger: TouchDown (with its tap count), TouchMove, TouchUp, or
//     TouchCancel when the system takes the finger away, touchId = its id;
//   - a second finger down: a TouchCancel for the first finger's touch (the
//     program follows one touch at a time, and the touch must not jump to
//     the other finger or to the point between them);
//   - moves of either of the two: a Pinch (the fingers' distance now over
//     its value at the last Pinch) and a Twist (degrees the line between
//     them turned since the last Twist, clockwise on screen positive), both
//     at the point between the fingers, either or both from one move. Each
//     begins only once the fingers moved apart or around each other by
//     kPLGestureStartPoints since the second came down, so the small drift of
//     two resting fingers does nothing; its first event then holds all the
//     change since they came down, so the place stays under the fingers;
//   - back to one finger: nothing until every finger is up; a drag starts
//     only from a fresh touch-down. A third finger is ignored.
// Events are stamped with the `seconds` fed; a back-end that stamps them on
// another clock overwrites `timestamp`. Finger ids are the back-end's own:
// any values except the one it gives the mouse (0 on the host's back-ends).
// Samples with a coordinate that is not finite are dropped.
#pragma once
#include <vector>

#include "Backend.h"
#include "DoubleTap.h"

// How far (points) two fingers move apart, together or around their middle
// before they pinch or twist.
constexpr float kPLGestureStartPoints = 8.0f;

class PLTwoFingers {
 public:
  enum Phase { Down, Move, Up, Cancel };

  void feed(Phase phase, long finger, float x, float y, double seconds, std::vector<PLInputEvent>& out);
  // Every finger is gone at once (the window lost focus): the touch in
  // progress, if any, is cancelled, and the fingers are forgotten.
  void cancelAll(double seconds, std::vector<PLInputEvent>& out);
  // Fingers down now (at most two are followed).
  int fingersDown() const { return static_cast<int>(fingers_.size()); }

 private:
  struct Finger {
    long id;
    float x, y;
  };
  void down(long finger, float x, float y, double seconds, std::vector<PLInputEvent>& out);
  void move(Finger& f, float x, float y, double seconds, std::vector<PLInputEvent>& out);
  void lift(std::vector<Finger>::iterator it, bool cancelled, float x, float y, double seconds,
            std::vector<PLInputEvent>& out);
  void startPair();
  PLInputEvent touch(PLInputEvent::Kind kind, const Finger& f, double seconds) const;

  std::vector<Finger> fingers_;  // the one or two followed, in the order they came down
  bool touchLive_ = false;       // the single finger's touch is the program's
  int tapCount_ = 1;             // of the live touch
  PLTapCounter taps_;
  // The pair since the second finger came down: the distance and angle at
  // the last Pinch or Twist (or at the start), and whether each has begun.
  float distance_ = 0, angle_ = 0;
  bool pinching_ = false, twisting_ = false;
};
