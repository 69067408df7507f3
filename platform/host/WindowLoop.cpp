// The window's loop on the real clock. It never spins: the back-end sleeps
// until the next event or until the next timer is due, to the microsecond, so
// a window at rest wakes once a frame.
#include <algorithm>

#include "LatencyLog.h"
#include "WindowLoop.h"

namespace {

// The status bar's clock moves even when nothing else happens.
constexpr double kLongestWait = 1.0;
// Events handled in one go before timers get their turn again.
constexpr int kEventBurst = 64;

// Where the loop reports what it does, each optional.
struct Sinks {
  PLLatencyLog* latency;
  PLRecorder* recorder;
};

// Hands one event to the session, noting it for the recording and the
// latency log if there are any.
void handle(PLAppSession& session, const PLInputEvent& event, const Sinks& sinks) {
  // A click that closed the notices did nothing a replay could repeat.
  if (session.dispatch(event) && sinks.recorder) sinks.recorder->record(event);
  // A back-end that does not stamp its events: the time it handed this one over.
  if (sinks.latency) sinks.latency->handled(event.timestamp > 0 ? event.timestamp : NSRunLoop::mainRunLoop()->now());
}

// Handles what the back-end has waiting, up to a burst.
void drain(PLAppSession& session, PLBackend& backend, const Sinks& sinks) {
  PLInputEvent event;
  for (int i = 0; i < kEventBurst && !session.quitRequested() && backend.waitEvent(0, event); ++i)
    handle(session, event, sinks);
}

// Lays out, fires the due timers and shows the picture when it changed
// (noting that in `shown`); answers when the next timer is due.
double tick(PLAppSession& session, PLBackend& backend, PLLatencyLog* latency, bool& shown) {
  NSRunLoop* loop = NSRunLoop::mainRunLoop();
  session.layout();
  session.overlays().collectBundleProblems();
  const uint64_t framesBefore = latency ? session.presenter().framesPresented() : 0;
  const double drawStart = loop->now();
  const double next = loop->fireDueTimers();
  const double drawEnd = loop->now();
  if (session.presenter().pictureChanged()) {
    // A frame that comes out the same as the one on screen is not sent again.
    if (const PLImage* picture = session.presenter().composeChangedFrame()) backend.show(*picture);
    else backend.showAgain();
    shown = true;
  }
  if (latency && session.presenter().framesPresented() != framesBefore) latency->frame(drawStart, drawEnd, loop->now());
  session.endTurn();
  return next;
}

}  // namespace

int PLRunWindowLoop(PLAppSession& session, PLBackend& backend, PLRecorder* recorder,
                    const std::function<void()>& afterFirstFrame) {
  NSRunLoop* loop = NSRunLoop::mainRunLoop();
  std::unique_ptr<PLLatencyLog> latency = PLLatencyLog::fromEnvironment();
  const Sinks sinks{latency.get(), recorder};
  bool shown = false, afterDone = !afterFirstFrame;
  while (!session.quitRequested()) {
    double next = tick(session, backend, latency.get(), shown);
    if (shown && !afterDone) {
      afterDone = true;
      afterFirstFrame();
    }
    double now = loop->now();
    double wait = std::min(next - now, kLongestWait);
    PLInputEvent event;
    if (backend.waitEvent(std::max(wait, 0.0), event)) {
      handle(session, event, sinks);
      drain(session, backend, sinks);
    }
  }
  return 0;
}

bool PLRunWindowFrame(PLAppSession& session, PLBackend& backend, PLRecorder* recorder,
                      const std::function<void()>& afterShown) {
  const Sinks sinks{nullptr, recorder};
  drain(session, backend, sinks);
  if (session.quitRequested()) return false;
  bool shown = false;
  tick(session, backend, nullptr, shown);
  if (shown && afterShown) afterShown();
  return !session.quitRequested();
}
