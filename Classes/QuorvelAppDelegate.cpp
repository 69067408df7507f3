/*
 * Ties the view's frame timer to the application's life: started at launch, slowed while the
 * application is inactive, stopped when the delegate goes. The outlets arrive by name through
 * setValueForKey and have to be set before launch finishes for the animation to start.
 */
#include "QuorvelAppDelegate.h"

#include "EAGLView.h"

PL_IMPLEMENT_CLASS(QuorvelAppDelegate)

static const NSTimeInterval kActiveFrameInterval = 1.0 / 60.0;
// Five frames a second: drawing slows but does not stop.
static const NSTimeInterval kInactiveFrameInterval = 0.2;

// Calls on an unset outlet do nothing.
void QuorvelAppDelegate::applicationDidFinishLaunching(UIApplication* application) {
  application->setStatusBarStyle(UIStatusBarStyleBlackTranslucent, NO);
  application->setStatusBarHidden(NO, YES);
  if (glView) glView->setAnimationInterval(kActiveFrameInterval);
  if (glView) glView->startAnimation();
}

void QuorvelAppDelegate::applicationWillResignActive(UIApplication*) {
  if (glView) glView->setAnimationInterval(kInactiveFrameInterval);
}

void QuorvelAppDelegate::applicationDidBecomeActive(UIApplication*) {
  if (glView) glView->setAnimationInterval(kActiveFrameInterval);
}

// Retaining before releasing keeps the window alive when the same one is set again.
void QuorvelAppDelegate::setWindow(UIWindow* newWindow) {
  if (newWindow) newWindow->retain();
  if (window) window->release();
  window = newWindow;
}

bool QuorvelAppDelegate::setValueForKey(std::string_view key, NSObject* value) {
  if (key == "window") {
    UIWindow* w = dynamic_cast<UIWindow*>(value);
    if (value && !w) return false;
    setWindow(w);
    return true;
  }
  if (key == "glView") {
    EAGLView* view = dynamic_cast<EAGLView*>(value);
    if (value && !view) return false;
    glView = view;  // not retained: the window owns the view
    return true;
  }
  return NSObject::setValueForKey(key, value);
}

// The timer is stopped first, since releasing the window may take the view with it.
void QuorvelAppDelegate::dealloc() {
  if (glView) glView->stopAnimation();
  if (window) window->release();
  window = nullptr;
  NSObject::dealloc();
}
