// The application delegate: sets the status bar at launch and switches the
// view's frame rate as the application becomes active or inactive.
#pragma once
#include "UIKit.h"

class EAGLView;

class QuorvelAppDelegate : public NSObject, public UIApplicationDelegate {
 protected:
  UIWindow* window = nullptr;
  EAGLView* glView = nullptr;

 public:
  PL_DECLARE_CLASS();
  void applicationDidFinishLaunching(UIApplication* application) override;
  void applicationWillResignActive(UIApplication* application) override;
  void applicationDidBecomeActive(UIApplication* application) override;

  UIWindow* getWindow() const { return window; }  // the `window` getter
  void setWindow(UIWindow* newWindow);
  EAGLView* glViewForTesting() const { return glView; }

  // Interface loading: `window` through its setter; `glView` has no property.
  bool setValueForKey(std::string_view key, NSObject* value) override;

 protected:
  void dealloc() override;
};
