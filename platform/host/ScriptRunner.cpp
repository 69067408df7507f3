// Runs a headless script against a launched session on the virtual clock.
// Layout runs after every command, so a change of size is laid out before
// the next timer fires, as in the window's loop.
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "FrameFeed.h"
#include "PlaceQuery.h"
#include "ScriptRunner.h"
#include "StateLine.h"
#include "foundation/Quote.h"
#include "image/Png.h"

namespace {

// One line on standard output, at once: a reader may be waiting for it.
void printLine(const std::string& text) {
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// The script's own finger, and the one `press` taps with, kept apart so a
// press during a drag does not end the drag.
constexpr long kScriptTouch = 0, kPressTouch = 1;
constexpr double kFirstFrames = 0.1;

bool writeSnapshot(PLAppSession& session, const std::string& file, std::string& problem) {
  session.layout();
  return PLWritePng(file, session.presenter().compose(), problem);
}

PLInputEvent touchEvent(PLInputEvent::Kind kind, CGPoint p, int taps) {
  PLInputEvent e;
  e.kind = kind;
  e.touchId = kScriptTouch;
  e.x = p.x;
  e.y = p.y;
  e.tapCount = taps;
  e.timestamp = NSRunLoop::mainRunLoop()->now();
  return e;
}

double realNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void sleepUntil(double deadline) {
  timespec ts;
  ts.tv_sec = time_t(deadline);
  ts.tv_nsec = long((deadline - double(ts.tv_sec)) * 1e9);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// Moves the virtual clock on in step with the real one, so that each timer
// fires when its time comes in real time, as in the window's loop, and the
// frames are spaced as there.
void pace(PLAppSession& session, double seconds) {
  NSRunLoop* loop = NSRunLoop::mainRunLoop();
  const double start = loop->now(), end = start + seconds, realStart = realNow();
  for (double next = loop->fireDueTimers();; next = loop->fireDueTimers()) {
    const double until = std::min(next, end);
    sleepUntil(realStart + (until - start));
    loop->advance(std::max(0.0, until - loop->now()));
    session.layout();
    session.endTurn();
    if (until >= end || session.quitRequested()) return;
  }
}

PLCameraPose poseOf(const PLScriptCommand& c) {
  return {float(c.pose[0]), float(c.pose[1]), float(c.pose[2]), float(c.pose[3]), float(c.pose[4])};
}

// What is drawn over the views, as numbers: the notices, the help ("" when
// hidden), the pointer's line, the scale bar as drawn and where north points.
std::string overlayJson(PLAppSession& session) {
  const PLOverlay o = session.overlays().overlay();
  nlohmann::json j = {{"notices", o.notices}, {"help", o.help}};
  if (!o.marks.pointerLine.empty()) j["pointer"] = o.marks.pointerLine;
  if (o.marks.scaleShown && session.window()) {
    const CGSize size = session.window()->frame().size;
    const PLScaleBar bar = PLLayPlaceMarks(int(size.width), int(size.height), o.marks).bar;
    j["scale"] = {{"metresPerPoint", o.marks.metresPerPoint},
                  {"metres", bar.metres},
                  {"points", bar.pixels},
                  {"label", bar.label}};
    j["north"] = o.marks.northDegrees;
  }
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Moves the camera to the command's pose over its seconds. Before each timer
// fires the pose is set for that instant, so each frame drawn on the way
// shows where the camera is then; the easing starts and ends at rest.
void glide(PLAppSession& session, PLFrameFeed& frames, UIView* view, PLCameraPose from, const PLScriptCommand& c) {
  NSRunLoop* loop = NSRunLoop::mainRunLoop();
  const PLCameraPose to = poseOf(c);
  const double start = loop->now(), end = start + c.seconds;
  const auto at = [&](double t) {
    const double u = c.seconds > 0 ? std::clamp((t - start) / c.seconds, 0.0, 1.0) : 1.0;
    const double e = c.linear ? u : u * u * (3 - 2 * u);
    const auto mix = [e](float a, float b) { return float(double(a) + (double(b) - double(a)) * e); };
    return PLCameraPose{mix(from.theta, to.theta), mix(from.phi, to.phi), mix(from.x, to.x), mix(from.y, to.y),
                        mix(from.z, to.z)};
  };
  for (double next = loop->fireDueTimers();; next = loop->fireDueTimers()) {
    const double until = std::min(next, end);
    view->setCameraPose(at(until));
    frames.advance(std::max(0.0, until - loop->now()));
    session.layout();
    if (until >= end || session.quitRequested()) break;
  }
  view->setCameraPose(to);
}

// Runs one command; answers the problem or "".
std::string run(PLAppSession& session, PLFrameFeed& frames, const PLScriptCommand& c) {
  PLTouchRouter& touches = session.touches();
  CGPoint p{float(c.x), float(c.y)};
  std::string problem;
  switch (c.kind) {
    // The finger goes the way the window's mouse goes, so a click on the
    // notices closes them here too and a recorded session replays alike.
    case PLScriptCommand::Down:
      session.dispatch(touchEvent(PLInputEvent::TouchDown, p, c.taps));
      break;
    case PLScriptCommand::Move:
      session.dispatch(touchEvent(PLInputEvent::TouchMove, p, 1));
      break;
    case PLScriptCommand::Up:
      session.dispatch(touchEvent(PLInputEvent::TouchUp, p, 1));
      break;
    case PLScriptCommand::Cancel:
      session.dispatch(touchEvent(PLInputEvent::TouchCancel, p, 1));
      break;
    case PLScriptCommand::Press: {
      auto* control = dynamic_cast<UIControl*>(session.object(c.argument));
      if (!control) return "there is no control '" + PLQuote(c.argument) + "' in the interface";
      CGRect b = control->bounds();
      CGPoint centre = control->convertPointToWindow({b.size.width / 2, b.size.height / 2});
      touches.down(kPressTouch, centre, 1);
      touches.up(kPressTouch, centre);
      break;
    }
    case PLScriptCommand::Key: {
      // The same event the window's back-end gives, through the same path.
      PLInputEvent key;
      key.kind = PLInputEvent::Key;
      key.key = c.key;
      key.timestamp = NSRunLoop::mainRunLoop()->now();
      session.dispatch(key);
      break;
    }
    // The window's wheel and fingers give these, through the same path.
    case PLScriptCommand::Wheel:
    case PLScriptCommand::Pinch:
    case PLScriptCommand::Twist: {
      PLInputEvent e;
      e.kind = c.kind == PLScriptCommand::Wheel   ? PLInputEvent::Wheel
               : c.kind == PLScriptCommand::Pinch ? PLInputEvent::Pinch
                                                  : PLInputEvent::Twist;
      e.steps = float(c.steps);
      e.scale = float(c.scale);
      e.degrees = float(c.degrees);
      const CGSize size = session.window() ? session.window()->frame().size : CGSize{};
      e.x = c.atPoint ? float(c.x) : size.width / 2;
      e.y = c.atPoint ? float(c.y) : size.height / 2;
      e.timestamp = NSRunLoop::mainRunLoop()->now();
      session.dispatch(e);
      break;
    }
    case PLScriptCommand::Resign:
      session.setActive(false);
      break;
    case PLScriptCommand::Activate:
      session.setActive(true);
      break;
    case PLScriptCommand::Wait:
      frames.advance(c.seconds);
      break;
    case PLScriptCommand::Pace:
      // A video's frames come at their own instants; real time has no part there.
      if (frames.fixedInterval()) frames.advance(c.seconds);
      else pace(session, c.seconds);
      break;
    case PLScriptCommand::Pose:
    case PLScriptCommand::Glide: {
      PLCameraPose from;
      UIView* view = PLCameraView(session.window(), from);
      if (!view) return "no view in the interface has a camera";
      if (c.kind == PLScriptCommand::Pose) view->setCameraPose(poseOf(c));
      else glide(session, frames, view, from, c);
      break;
    }
    case PLScriptCommand::Resize:
      session.resize({float(c.width), float(c.height)});
      break;
    case PLScriptCommand::Snapshot:
      if (!writeSnapshot(session, c.argument, problem)) return problem;
      break;
    case PLScriptCommand::State:
      printLine(PLStateLine(session));
      break;
    case PLScriptCommand::Hover:
      session.dispatch(touchEvent(PLInputEvent::PointerMove, p, 1));
      break;
    case PLScriptCommand::Overlay:
      printLine(overlayJson(session));
      break;
    case PLScriptCommand::Pick:
    case PLScriptCommand::Measure: {
      std::string text, json;
      const CGPoint q{float(c.x2), float(c.y2)};
      const bool said = c.kind == PLScriptCommand::Pick ? session.describePoint(p, text, json)
                                                        : session.describeSpan(p, q, text, json);
      // A bundle that does not know its place says so rather than "off the ground".
      printLine(said ? json : "{\"hit\":false,\"place\":false}");
      break;
    }
  }
  session.layout();
  frames.endTurn();
  session.endTurn();
  return "";
}

}  // namespace

int PLRunScript(PLAppSession& session, PLBackend* backend, const std::vector<PLScriptCommand>& script,
                const std::string& scriptPath, const std::string& snapshot, bool clean, std::string& error) {
  PLFrameFeed frames(session, backend, clean);
  session.layout();
  frames.endTurn();
  session.endTurn();
  size_t next = 0;
  int status = 0;
  // One command a frame; the snapshot (if any) after the last. Answers
  // whether there is more to do.
  const PLFrameFunction frame = [&]() -> bool {
    if (next < script.size() && !session.quitRequested()) {
      const PLScriptCommand& c = script[next++];
      if (std::string problem = run(session, frames, c); !problem.empty()) {
        error = scriptPath + ":" + std::to_string(c.line) + ": " + problem;
        status = 2;
        return false;
      }
      // A quit ends the commands as the script's end would.
      if (next < script.size() && !session.quitRequested()) return true;
    }
    if (!snapshot.empty()) {
      frames.advance(kFirstFrames);
      if (!writeSnapshot(session, snapshot, error)) status = 2;
    }
    next = script.size();
    return false;
  };
  if (backend && backend->callsFrames()) backend->runFrames(frame);
  else
    while (frame()) {
    }
  // A back-end that stopped calling before the end cut the run short.
  if (status == 0 && next < script.size()) {
    error = scriptPath + ": the back-end stopped the run after " + std::to_string(next) + " of " +
            std::to_string(script.size()) + " commands";
    status = 2;
  }
  return status;
}
