/*
 * Runs one application session: it builds the application object and interface, wires the window
 * into the touch router, overlays and presenter, and undoes this in reverse dependency order.
 * Between the two, dispatch() offers an event to the overlays, then to the place overlay, and only
 * then to touches, keys, wheel, gestures or session state. Quits and drops are only recorded here,
 * for the loop to find through quitRequested(). Key, wheel and gesture handling share one pattern:
 * candidates are asked in turn and the first that accepts ends the search.
 */
#include "AppSession.h"

#include <algorithm>
#include <cmath>

#include "PlaceQuery.h"
#include "ViewWalk.h"
#include "ui/SharedApplication.h"

namespace {

bool repeatsWhenHeld(PLKey key) {
  switch (key) {
    case PLKeyLeft:
    case PLKeyRight:
    case PLKeyUp:
    case PLKeyDown:
    case PLKeyPlus:
    case PLKeyMinus:
    case PLKeyPageUp:
    case PLKeyPageDown:
      return true;
    default:
      return false;
  }
}

// Whether a click could reach the view: it and every view above it shown and
// taking touches.
bool reachable(UIView* view) {
  // One hidden or non-interactive ancestor is enough to rule the view out, so a key cannot press a
  // button inside a hidden panel.
  for (UIView* v = view; v; v = v->superview())
    if (v->isHidden() || !v->isUserInteractionEnabled()) return false;
  return true;
}

}  // namespace

bool PLAppSession::launch(const PLInterfaceFile& contents, const PLLaunchSettings& settings, std::string& error) {
  // A session may be launched again after a teardown, with another place.
  quit_ = false;
  // Left over from an earlier run, a path here would make quitRequested() true from the start of
  // the new one.
  openRequest_.clear();
  overlays_.reset();
  PLRegisterPlatformClasses();
  const Class* appClass =
      settings.principalClass.empty() ? UIApplication::classObject() : NSClassFromString(settings.principalClass);
  NSObject* app = appClass ? appClass->alloc()->init() : nullptr;
  application_ = dynamic_cast<UIApplication*>(app);
  if (!application_) {
    // The cast failed, so application_ is null and teardown() would not release this object; it
    // has to be done here.
    if (app) app->release();
    error = "the principal class '" + settings.principalClass + "' is not an application class";
    return false;
  }
  PLSetSharedApplication(application_);
  presenter_.attach(application_, nullptr);
  if (!PLInstantiateInterface(contents, settings.windowSize, interface_, error)) return false;
  // A delegate named by the interface file wins; the class in the settings is only a fallback.
  if (!interface_.delegate && !settings.delegateClass.empty()) {
    const Class* cls = NSClassFromString(settings.delegateClass);
    if (!cls) {
      error = "unknown delegate class '" + settings.delegateClass + "'";
      return false;
    }
    interface_.delegate = cls->alloc()->init();
    // The session keeps no separate pointer to release, so a delegate made here joins the
    // interface's own objects.
    interface_.topLevel.push_back(interface_.delegate);
  }
  UIApplicationDelegate* delegate = dynamic_cast<UIApplicationDelegate*>(interface_.delegate);
  if (interface_.delegate && !delegate) {
    error = contents.path + ": the application delegate is not of an application-delegate class";
    return false;
  }
  window_ = interface_.window();
  touches_.setWindow(window_);
  overlays_.attach(window_);
  presenter_.attach(application_, window_);
  // Must come before setActive(), which finds the delegate through the application object.
  application_->setDelegate(delegate);
  if (delegate) delegate->applicationDidFinishLaunching(application_);
  setActive(true);
  return true;
}

void PLAppSession::teardown() {
  overlays_.dropBundleCheck();
  touches_.clear();
  window_ = nullptr;
  // Every borrowed window pointer is cleared before interface_.release() can free the window.
  touches_.setWindow(nullptr);
  overlays_.attach(nullptr);
  presenter_.attach(nullptr, nullptr);
  if (application_) application_->setDelegate(nullptr);
  // The delegate goes last: its teardown stops the view's timers and lets go
  // of the window, which frees the views.
  interface_.release();
  NSRunLoop::mainRunLoop()->removeAllTimers();
  if (application_) {
    PLSetSharedApplication(nullptr);
    application_->release();
    application_ = nullptr;
  }
  // Set directly, so the delegate gets no resign call; the next launch's setActive(true) then
  // counts as a real change.
  active_ = false;
}

// The result is also false for coordinates that are not finite, key releases, and held keys that
// do not repeat.
bool PLAppSession::dispatch(const PLInputEvent& e) {
  if (!std::isfinite(e.x) || !std::isfinite(e.y)) return false;
  if (overlays_.takes(e)) return false;
  if (std::string notice; overlays_.place().takes(e, notice)) {
    if (!notice.empty()) overlays_.addNotice(notice);
    return true;
  }
  CGPoint p{e.x, e.y};
  switch (e.kind) {
    case PLInputEvent::TouchDown:
      touches_.down(e.touchId, p, e.tapCount);
      break;
    case PLInputEvent::TouchMove:
      touches_.move(e.touchId, p);
      break;
    case PLInputEvent::TouchUp:
      touches_.up(e.touchId, p);
      break;
    case PLInputEvent::TouchCancel:
      touches_.cancel(e.touchId);
      break;
    case PLInputEvent::FocusGained:
      setActive(true);
      break;
    case PLInputEvent::FocusLost:
      setActive(false);
      break;
    case PLInputEvent::Resized:
      resize({e.x, e.y});
      break;
    case PLInputEvent::Quit:
      quit_ = true;
      break;
    case PLInputEvent::Key:
      // Releases do nothing; held, only the keys that move the camera go on
      // (a held F11 must not flicker, a held M not blink the map).
      if (!e.keyDown || (e.repeat && !repeatsWhenHeld(e.key))) return false;
      pressKey(e.key);
      break;
    case PLInputEvent::Wheel:
      wheel(e);
      break;
    case PLInputEvent::Drop:
      openRequest_ = e.path;
      break;
    case PLInputEvent::Pinch:
    case PLInputEvent::Twist:
      gesture(e);
      break;
    case PLInputEvent::PointerMove:
      break;  // the place's alone, taken above
  }
  return true;
}

void PLAppSession::wheel(const PLInputEvent& e) {
  if (!window_ || !std::isfinite(e.steps) || e.steps == 0) return;
  const CGPoint p{e.x, e.y};
  // Starts at the deepest view hit and climbs until one accepts, converting the window point
  // afresh into each view's own coordinates.
  for (UIView* v = window_->hitTest(p, nullptr); v; v = v->superview())
    if (v->scrollWheel(e.steps, v->convertPointFromWindow(p))) return;
}

void PLAppSession::gesture(const PLInputEvent& e) {
  const bool pinch = e.kind == PLInputEvent::Pinch;
  // A scale is a ratio to the last event: fingers going from 100 to 120 points apart give 1.2, and
  // 1 means no change. Zero, negative or non-finite scales are dropped, as are turns of 0 degrees.
  if (!window_ || (pinch ? !(std::isfinite(e.scale) && e.scale > 0 && e.scale != 1)
                         : !(std::isfinite(e.degrees) && e.degrees != 0)))
    return;
  const CGPoint p{e.x, e.y};
  for (UIView* v = window_->hitTest(p, nullptr); v; v = v->superview()) {
    const CGPoint q = v->convertPointFromWindow(p);
    if (pinch ? v->pinch(e.scale, q) : v->twist(e.degrees, q)) return;
  }
}

bool PLAppSession::describePoint(CGPoint p, std::string& line, std::string& json) const {
  return PLDescribePoint(window_, p, line, json);
}

bool PLAppSession::describeSpan(CGPoint from, CGPoint to, std::string& line, std::string& json) const {
  return PLDescribeSpan(window_, from, to, line, json);
}

void PLAppSession::pressKey(PLKey key) {
  // A key bound to a control is used up even when that control is unreachable, so a binding on S
  // also disables the snapshot key.
  if (UIControl* control = interface_.controlForKey(key)) {
    // As a click on the control would: its touch-up-inside actions.
    if (reachable(control)) control->sendActionsForControlEvents(UIControlEventTouchUpInside);
    return;
  }
  // Each Escape undoes one thing: a running measurement first, later the open overlays, and the
  // quit comes last.
  if (key == PLKeyEscape && overlays_.place().cancelMeasure()) return;
  if (overlays_.place().pressKey(key)) return;
  switch (key) {
    case PLKeyEscape:
      // What is open over the picture goes first; only then does Escape quit.
      if (!overlays_.closeAll()) quit_ = true;
      return;
    case PLKeyF11:
      if (backend_) backend_->toggleFullscreen();
      return;
    case PLKeyS:
      if (std::string notice = presenter_.saveSnapshot(); !notice.empty()) overlays_.addNotice(notice);
      return;
    case PLKeyH:
    case PLKeyF1:
      overlays_.toggleHelp();
      return;
    default:
      break;
  }
  // Any other key goes to the views, front to back, until one takes it.
  std::vector<UIView*> views;
  // Gathered into a list first because the walk below needs the reverse of the visiting order.
  PLForEachView(window_, [&](UIView* v) { views.push_back(v); });
  for (auto v = views.rbegin(); v != views.rend(); ++v)
    if (reachable(*v) && (*v)->keyPressed(key)) return;
}

void PLAppSession::layout() {
  if (window_) window_->layoutIfNeeded();
}

void PLAppSession::endTurn() { UIImage::releaseImagesNoOneHolds(); }

void PLAppSession::setActive(bool active) {
  if (active == active_) return;
  // Updated before the delegate is told, so a delegate that asks isActive() sees the new state; it
  // changes even without a delegate.
  active_ = active;
  UIApplicationDelegate* delegate = application_ ? application_->delegate() : nullptr;
  if (!delegate) return;
  if (active) delegate->applicationDidBecomeActive(application_);
  else delegate->applicationWillResignActive(application_);
}

void PLAppSession::resize(CGSize size) {
  // Written as !(x > 0) so that NaN is refused along with zero and negative sides; an infinite
  // side passes and is cut to the limit below.
  if (!window_ || !(size.width > 0) || !(size.height > 0)) return;
  size.width = std::min(size.width, float(kPLMaxWindowSide));
  size.height = std::min(size.height, float(kPLMaxWindowSide));
  window_->setFrame({window_->frame().origin, size});
}
