/*
 * Keeps the notices, help, hint and place marks as separate state and assembles them into a fresh
 * PLOverlay whenever overlay() is called. Input goes through takes() first, which holds back a
 * touch that closes the notices and otherwise may start the hint's fade. The bundle check sits in
 * a future that checkBundle() starts and collectBundleProblems() empties into standard error and
 * the notices.
 */
#include "SessionOverlays.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "GLES.h"
#include "HelpText.h"
#include "ViewWalk.h"
#include "ui/ResourceCheck.h"

namespace {

// How long the hint takes to fade out.
constexpr double kHintFade = 1.0;

}  // namespace

void PLSessionOverlays::reset() {
  notices_.clear();
  swallowed_.clear();
  place_.reset();
}

bool PLSessionOverlays::takes(const PLInputEvent& e) {
  if (closesNotices(e)) return true;
  if (e.kind == PLInputEvent::TouchDown || e.kind == PLInputEvent::Key || e.kind == PLInputEvent::Wheel ||
      e.kind == PLInputEvent::Pinch || e.kind == PLInputEvent::Twist)
    fadeHint();
  return false;
}

bool PLSessionOverlays::closesNotices(const PLInputEvent& e) {
  const bool touch = e.kind == PLInputEvent::TouchDown || e.kind == PLInputEvent::TouchMove ||
                     e.kind == PLInputEvent::TouchUp || e.kind == PLInputEvent::TouchCancel;
  if (!touch) return false;
  // A held touch stays held until its up or cancel, so the views get no move or end without its
  // down; erasing the id then lets a later touch reuse it.
  if (swallowed_.count(e.touchId)) {
    if (e.kind == PLInputEvent::TouchUp || e.kind == PLInputEvent::TouchCancel) swallowed_.erase(e.touchId);
    return true;
  }
  if (e.kind != PLInputEvent::TouchDown || notices_.empty() || !window_) return false;
  const CGSize size = window_->frame().size;
  // The box is laid out from overlay() rather than notices_, because the place's prompt is
  // appended there and counts as a notice on screen.
  const PLPixelRect box = PLNoticeRect(int(size.width), int(size.height), overlay());
  if (!(e.x >= box.x0 && e.x < box.x1 && e.y >= box.y0 && e.y < box.y1)) return false;
  notices_.clear();
  place_.cancelMeasure();  // its prompt was among them
  swallowed_.insert(e.touchId);
  return true;
}

void PLSessionOverlays::toggleHelp() {
  helpShown_ = !helpShown_;
  // A zero end time hides the hint at once, without the fade.
  hintUntil_ = 0;
}

bool PLSessionOverlays::closeAll() {
  if (notices_.empty() && !helpShown_) return false;
  notices_.clear();
  helpShown_ = false;
  return true;
}

void PLSessionOverlays::showHint(const std::string& text, double seconds) {
  hint_ = text;
  hintUntil_ = NSRunLoop::mainRunLoop()->now() + seconds;
}

// The minimum means input can only shorten the hint: 5 s left becomes 1 s, while 0.4 s left stays.
void PLSessionOverlays::fadeHint() {
  // The user has found the window; the hint goes on its way out now.
  hintUntil_ = std::min(hintUntil_, NSRunLoop::mainRunLoop()->now() + kHintFade);
}

PLOverlay PLSessionOverlays::overlay() const {
  PLOverlay o;
  o.notices = notices_;
  if (helpShown_) {
    std::string viewLines;
    PLForEachView(window_, [&](UIView* v) {
      if (viewLines.empty() && !v->isHidden()) viewLines = v->helpText();
    });
    o.help = PLComposeHelp(viewLines, interface_.keys, place_.helpLines());
  }
  if (!place_.prompt().empty()) o.notices.push_back(place_.prompt());
  o.marks = place_.marks();
  // The hint stays, then fades over its last second.
  const double left = hintUntil_ - NSRunLoop::mainRunLoop()->now();
  // With 3 s left the opacity is capped at 1; with 0.25 s left it is 0.25.
  if (!hint_.empty() && left > 0) {
    o.hint = hint_;
    o.hintOpacity = float(std::min(left / kHintFade, 1.0));
  }
  return o;
}

void PLSessionOverlays::checkBundle(const std::string& dir, bool inBackground, bool notify) {
  const PLResourceCheck check = PLRegisteredResourceCheck();
  if (!check) return;
  // Asked here, on the thread whose drawing context is current.
  GLint maxTextureSide = 0;
  if (EAGLContext::currentContext()) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSide);
  checkDir_ = dir;
  notifyCheck_ = notify;
#ifdef __EMSCRIPTEN__
  inBackground = false;  // no threads in the page
#endif
  check_ = std::async(inBackground ? std::launch::async : std::launch::deferred, check, dir, int(maxTextureSide));
  if (!inBackground) collectBundleProblems();
}

void PLSessionOverlays::collectBundleProblems(bool wait) {
  if (!check_.valid()) return;
  // A zero wait polls without blocking. A deferred check reports deferred, not timeout, so it goes
  // on to get(), which runs it on this thread.
  if (!wait && check_.wait_for(std::chrono::seconds(0)) == std::future_status::timeout) return;
  // get() leaves the future invalid, so later calls return early and no line is reported twice.
  for (std::string line : check_.get()) {
    const bool note = PLTakeResourceNote(line);
    std::fprintf(stderr, "%s: %s%s/%s\n", PLIdentity().name.c_str(), note ? kPLResourceNote : "", checkDir_.c_str(),
                 line.c_str());
    if (notifyCheck_ && !note) notices_.push_back(line);
  }
}

void PLSessionOverlays::dropBundleCheck() {
  if (check_.valid()) check_.wait();
  check_ = {};
}
