// Small classes of the tests' own that record what the platform does to them.
#pragma once
#include <string>
#include <vector>

#include "UIKit.h"

// Lifecycle calls, teardown and actions, in the order they happened.
std::vector<std::string>& probeLog();

// A view that records layouts and touches; "text" in the file names it.
class ProbeView : public UIView {
 public:
  PL_DECLARE_CLASS();
  static int alive;
  ProbeView() { ++alive; }
  std::string name;
  int layouts = 0;
  std::vector<std::string> touchLog;  // "began 10,20 prev 10,20 taps 1 mine 1"
  UIView* initWithCoder(NSCoder* coder) override;
  void layoutSubviews() override { ++layouts; }
  void touchesBegan(const NSSet& t, UIEvent* e) override { record("began", t, e); }
  void touchesMoved(const NSSet& t, UIEvent* e) override { record("moved", t, e); }
  void touchesEnded(const NSSet& t, UIEvent* e) override { record("ended", t, e); }
  void touchesCancelled(const NSSet& t, UIEvent* e) override { record("cancelled", t, e); }
  void appendScriptState(std::string& json) const override;
  // Logs "key NAME VIEWNAME"; takes the key when `takesKeys` is set.
  bool takesKeys = false;
  bool keyPressed(PLKey key) override;
  // Logs "wheel STEPS at X,Y VIEWNAME" and takes it; `help` is its help text.
  bool scrollWheel(float steps, CGPoint point) override;
  // Log "pinch SCALE at X,Y VIEWNAME", "twist DEGREES at X,Y VIEWNAME" (all
  // the float's digits) and take them.
  bool pinch(float scale, CGPoint point) override;
  bool twist(float degrees, CGPoint point) override;
  std::string help;
  std::string helpText() const override { return help; }

 protected:
  ~ProbeView() override { --alive; }
  void dealloc() override;

 private:
  void record(const char* phase, const NSSet& touches, UIEvent* event);
};

// Stands in for the drawing view: a drawing layer, five outlets, four
// actions, and a switch that makes its creation fail.
class ProbeGLView : public ProbeView {
 public:
  PL_DECLARE_CLASS();
  static const Class* layerClass() { return CAEAGLLayer::classObject(); }
  static bool failCreation;
  bool outletsSetWhileDecoding = false;
  UIButton* mapButton = nullptr;
  UIButton* viewButton = nullptr;
  UIButton* panOrbitButton = nullptr;
  UIButton* upButton = nullptr;
  UILabel* walkFly = nullptr;
  UIView* initWithCoder(NSCoder* coder) override;
  bool setValueForKey(std::string_view key, NSObject* value) override;
  SEL selectorForName(std::string_view name) const override;

 protected:
  void dealloc() override;
};

class ProbeDelegate : public NSObject, public UIApplicationDelegate {
 public:
  PL_DECLARE_CLASS();
  static int alive;
  ProbeDelegate() { ++alive; }
  UIWindow* window = nullptr;
  ProbeGLView* glView = nullptr;
  void applicationDidFinishLaunching(UIApplication*) override { probeLog().push_back("didFinishLaunching"); }
  void applicationWillResignActive(UIApplication*) override { probeLog().push_back("willResignActive"); }
  void applicationDidBecomeActive(UIApplication*) override { probeLog().push_back("didBecomeActive"); }
  bool setValueForKey(std::string_view key, NSObject* value) override;

 protected:
  ~ProbeDelegate() override { --alive; }
  void dealloc() override;
};

// A plain object that is no view and no delegate.
class ProbeObject : public NSObject {
 public:
  PL_DECLARE_CLASS();
};

// Makes a view of class T with the given frame, as code (not the file) would.
template <class T>
T* makeView(CGRect frame) {
  auto* v = static_cast<T*>(T::classObject()->alloc());
  v->initWithFrame(frame);
  return v;
}
