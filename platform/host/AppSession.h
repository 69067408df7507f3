// One run of the application: the application object, the loaded interface,
// the delegate's lifecycle calls, input delivery and the keys' rules. What is
// drawn over the views is its overlays' (SessionOverlays.h), the picture its
// presenter's (Presenter.h); the state line reads it (StateLine.h). The run
// loops (window or script) drive it.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Backend.h"
#include "Presenter.h"
#include "SessionOverlays.h"
#include "UIKit.h"
#include "foundation/Limits.h"
#include "ui/InterfaceLoader.h"
#include "ui/TouchRouter.h"

struct PLLaunchSettings {
  std::optional<CGSize> windowSize;  // replaces the file's window size
  std::string principalClass;        // the application's class; empty: UIApplication
  std::string delegateClass;         // made when the file names no delegate; empty: none
};

class PLAppSession {
 public:
  // `backend` (may be null) receives full-screen toggles.
  explicit PLAppSession(PLBackend* backend = nullptr) : backend_(backend) {}
  PLAppSession(const PLAppSession&) = delete;
  PLAppSession& operator=(const PLAppSession&) = delete;
  ~PLAppSession() { teardown(); }

  // Makes the application object, instantiates the interface, sets the
  // delegate, then tells it: finished launching, became active.
  bool launch(const PLInterfaceFile& contents, const PLLaunchSettings& settings, std::string& error);
  // Tears down: the touches, the interface's objects (the delegate last), the
  // timers left over, the application object. Safe to call twice.
  void teardown();

  // Touches, focus, size, quit, keys, the wheel and drops. A key the
  // interface file gives to a control presses it; otherwise S saves the
  // picture in the current folder, F11 toggles full screen, H and F1 show or
  // hide the help, Escape closes the notices and the help or else quits, and
  // other keys go to the views' keyPressed, front to back. The wheel goes to the view under the point and up its
  // superviews. A click on the notices closes them and goes no further. A
  // drop asks the loop to open what was dropped. Events with coordinates that
  // are not finite are dropped.
  // Answers false for an event that went nowhere: a touch that closed the notices.
  bool dispatch(const PLInputEvent& event);
  void layout();  // the window's layoutIfNeeded
  // The end of one turn of a loop (an event or a tick handled): images the
  // program asked for and no longer holds are freed.
  void endTurn();
  void setActive(bool active);  // tells the delegate on a real change only
  bool isActive() const { return active_; }
  // The window's size (each side at most kPLMaxWindowSide points; larger
  // requests are cut down to it); its views follow their masks.
  void resize(CGSize size);
  void requestQuit() { quit_ = true; }
  // A quit, or a drop that asks for another place: either ends the loop.
  bool quitRequested() const { return quit_ || !openRequest_.empty(); }
  // The folder a drop asked to open, cleared as it is taken; "" when none.
  std::string takeOpenRequest() { return std::exchange(openRequest_, std::string()); }

  // What the views under `point` (window points) say lies there, and between
  // two points: a line for people and one JSON object. False when no view
  // under the point(s) can say.
  bool describePoint(CGPoint point, std::string& line, std::string& json) const;
  bool describeSpan(CGPoint from, CGPoint to, std::string& line, std::string& json) const;

  // The notices, help, hint and bundle check drawn over the views.
  PLSessionOverlays& overlays() { return overlays_; }
  const PLSessionOverlays& overlays() const { return overlays_; }
  // The window's picture.
  PLPresenter& presenter() { return presenter_; }
  const PLPresenter& presenter() const { return presenter_; }

  UIApplication* application() const { return application_; }
  UIWindow* window() const { return window_; }
  const PLInterface& interface() const { return interface_; }
  NSObject* object(std::string_view id) const { return interface_.object(id); }
  PLTouchRouter& touches() { return touches_; }

 private:
  void pressKey(PLKey key);
  void wheel(const PLInputEvent& e);
  void gesture(const PLInputEvent& e);  // Pinch, Twist: like the wheel

  PLBackend* backend_;
  UIApplication* application_ = nullptr;
  PLInterface interface_;
  UIWindow* window_ = nullptr;
  PLTouchRouter touches_;
  bool active_ = false;
  bool quit_ = false;
  std::string openRequest_;
  PLSessionOverlays overlays_{interface_};
  PLPresenter presenter_{overlays_};
};
