// Runs a headless script against a launched session on the virtual clock.
// Layout runs after every command, so a change of size is laid out before
// the next timer fires, as in the window's loop.
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "ScriptRunner.h"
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
  return PLWritePng(file, session.compose(), problem);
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

// Runs one command; answers the problem or "".
std::string run(PLAppSession& session, const PLScriptCommand& c) {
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
    case PLScriptCommand::Wheel: {
      PLInputEvent wheel;
      wheel.kind = PLInputEvent::Wheel;
      wheel.steps = float(c.steps);
      const CGSize size = session.window() ? session.window()->frame().size : CGSize{};
      wheel.x = c.atPoint ? float(c.x) : size.width / 2;
      wheel.y = c.atPoint ? float(c.y) : size.height / 2;
      wheel.timestamp = NSRunLoop::mainRunLoop()->now();
      session.dispatch(wheel);
      break;
    }
    case PLScriptCommand::Resign:
      session.setActive(false);
      break;
    case PLScriptCommand::Activate:
      session.setActive(true);
      break;
    case PLScriptCommand::Wait:
      NSRunLoop::mainRunLoop()->advance(c.seconds);
      break;
    case PLScriptCommand::Pace:
      pace(session, c.seconds);
      break;
    case PLScriptCommand::Resize:
      session.resize({float(c.width), float(c.height)});
      break;
    case PLScriptCommand::Snapshot:
      if (!writeSnapshot(session, c.argument, problem)) return problem;
      break;
    case PLScriptCommand::State:
      printLine(session.stateLine());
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
  session.endTurn();
  return "";
}

}  // namespace

int PLRunScript(PLAppSession& session, const std::vector<PLScriptCommand>& script, const std::string& scriptPath,
                const std::string& snapshot, std::string& error) {
  session.layout();
  session.endTurn();
  for (const PLScriptCommand& c : script) {
    std::string problem = run(session, c);
    if (!problem.empty()) {
      error = scriptPath + ":" + std::to_string(c.line) + ": " + problem;
      return 2;
    }
    if (session.quitRequested()) break;  // as at the script's end
  }
  if (!snapshot.empty()) {
    NSRunLoop::mainRunLoop()->advance(kFirstFrames);
    if (!writeSnapshot(session, snapshot, error)) return 2;
  }
  return 0;
}
