#include "FrameFeed.h"

#include <algorithm>
#include <functional>

namespace {

// Instants within this of a frame's count as it: sums of script waits are
// not exact in binary.
constexpr double kInstantSlack = 1e-9;

UIView* firstDrawingView(UIView* view) {
  if (!view || view->isHidden()) return nullptr;
  if (dynamic_cast<CAEAGLLayer*>(view->layer())) return view;
  for (UIView* sub : view->subviews())
    if (UIView* found = firstDrawingView(sub)) return found;
  return nullptr;
}

}  // namespace

bool PLFillWindowWithDrawingView(UIWindow* window) {
  UIView* view = firstDrawingView(window);
  if (!view) return false;
  const CGRect bounds = window->bounds();
  view->setFrame(CGRect{{0, 0}, bounds.size});
  // Filling the window again whenever it changes size.
  view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  return true;
}

const PLImage* PLDrawingViewPicture(UIWindow* window) {
  UIView* view = firstDrawingView(window);
  return view ? &static_cast<CAEAGLLayer*>(view->layer())->presentedPicture() : nullptr;
}

PLFrameFeed::PLFrameFeed(PLAppSession& session, PLBackend* backend, bool clean)
    : session_(session),
      backend_(backend),
      clean_(clean),
      interval_(backend ? backend->frameInterval() : 0),
      start_(NSRunLoop::mainRunLoop()->now()) {}

void PLFrameFeed::show() {
  if (clean_) {
    const PLImage* picture = PLDrawingViewPicture(session_.window());
    if (picture && !picture->rgba.empty()) {
      backend_->show(*picture);
      ++shown_;
      return;
    }
  }
  backend_->show(session_.presenter().composeFrame());
  ++shown_;
}

void PLFrameFeed::advance(double seconds) {
  NSRunLoop* loop = NSRunLoop::mainRunLoop();
  if (!backend_ || interval_ <= 0) {
    loop->advance(seconds);
    return;
  }
  const double end = loop->now() + seconds;
  // Frame k (from 1) is the picture at start + k intervals: a run of D
  // seconds gives D / interval frames, the last one the picture at its end.
  for (;;) {
    const double instant = start_ + double(shown_ + 1) * interval_;
    if (instant > end + kInstantSlack) break;
    loop->advance(std::max(0.0, instant - loop->now()));
    session_.layout();
    show();
  }
  loop->advance(std::max(0.0, end - loop->now()));
}

void PLFrameFeed::endTurn() {
  if (!backend_ || interval_ > 0 || !session_.presenter().pictureChanged()) return;
  if (const PLImage* picture = session_.presenter().composeChangedFrame()) {
    backend_->show(*picture);
    ++shown_;
  } else {
    backend_->showAgain();
  }
}
