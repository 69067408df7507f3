// Headless scripts: one command a line, driving the application on the
// virtual clock.
//
//   down X Y [TAPS]   a touch begins at window point (X, Y); TAPS defaults to 1
//   move X Y          the touch moves
//   up X Y            the touch ends
//   cancel            the touch is cancelled
//   press NAME        a tap on the middle of the control with that id
//   key NAME          a key press as the window gives it: a, 0, f1, pageup ...
//                     (see ui/Keys.h); escape ends the script as its end would
//   wheel STEPS [X Y] the mouse wheel turns STEPS notches (fractions too; positive
//                     away from the user) over window point (X, Y), by default
//                     the window's middle
//   pinch SCALE [X Y] two fingers spread to SCALE times their distance
//                     (above 1: apart, closer; below: together, back) about
//                     window point (X, Y), by default the window's middle
//   twist DEGREES [X Y]
//                     two fingers turn by DEGREES, clockwise on screen, about
//                     window point (X, Y), by default the window's middle
//   resign | activate the application becomes inactive | active
//   wait SECONDS      the clock moves on (at most 3600 s a line); due timers fire
//   pace SECONDS      as wait, but taking that long on the real clock: each
//                     timer fires when it falls due in real time, as in a window
//   resize W H        the window becomes W x H points and is laid out again
//   snapshot FILE     the composited picture is written as PNG
//   state             one line of JSON on standard output
//   pick X Y          one line of JSON: where on Earth the point (X, Y) is
//                     (a bundle with a place.json): {"hit":true,"lon":…,…}
//   measure X1 Y1 X2 Y2  one line of JSON: metres between two points, along
//                     the ground, straight, and the rise
//   pose THETA PHI X Y Z
//                     the camera of the view that has one takes that pose
//                     (tilt and turn in degrees, position)
//   glide SECONDS THETA PHI X Y Z [linear]
//                     the camera moves there over SECONDS, easing in and out
//                     (at an even pace with `linear`, for glides chained into
//                     one flight), the clock moving on and frames drawing on the way
//   hover X Y         the mouse pointer moves to (X, Y) with no button held
//   overlay           one line of JSON: what is drawn over the views, the
//                     notices, the pointer's line, the scale bar and north
//   # ...             comments and blank lines are ignored
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Backend.h"

struct PLScriptCommand {
  enum Kind {
    Down,
    Move,
    Up,
    Cancel,
    Press,
    Key,
    Resign,
    Activate,
    Wait,
    Pace,
    Resize,
    Snapshot,
    State,
    Wheel,
    Pose,
    Glide,
    Pick,
    Measure,
    Pinch,
    Twist,
    Hover,
    Overlay
  };
  Kind kind = State;
  double x = 0, y = 0;        // Down, Move, Up, Pick, Measure, Hover; Wheel, Pinch, Twist when `atPoint`
  double x2 = 0, y2 = 0;      // Measure: the second point
  double steps = 0;           // Wheel
  double scale = 1;           // Pinch
  double degrees = 0;         // Twist
  bool atPoint = false;       // Wheel, Pinch, Twist: X and Y were given
  int taps = 1;               // Down
  double seconds = 0;         // Wait, Pace, Glide
  double pose[5] = {};        // Pose, Glide: theta, phi, x, y, z
  bool linear = false;        // Glide: at an even pace, without easing
  int width = 0, height = 0;  // Resize
  std::string argument;       // Press: the control's id; Snapshot: the file
  PLKey key = PLKeyNone;      // Key
  int line = 0;               // 1-based line in the script
};

// One line. Blank and comment lines leave `out` empty. On a bad line answers
// false with the problem in `error` (without file and line).
bool PLParseScriptLine(std::string_view text, std::optional<PLScriptCommand>& out, std::string& error);
// A whole script, also checking that moves, ends and cancels follow a touch
// down. Errors read "FILE:LINE: problem".
bool PLParseScript(std::string_view text, const std::string& path, std::vector<PLScriptCommand>& out,
                   std::string& error);
// Reads a script file (at most kPLMaxScriptFile bytes; "-" is standard
// input) and parses it. `recordedBundle`, when given, gets the bundle a
// recording names in its comment line, or "".
bool PLReadScript(const std::string& path, std::vector<PLScriptCommand>& out, std::string& error,
                  std::string* recordedBundle = nullptr);
// The comment line with which a recording names the bundle it was made in.
std::string PLScriptBundleComment(const std::string& bundle);
