// One run of the application: the application object, the loaded interface,
// the delegate's lifecycle calls, input delivery, layout, the picture and the
// headless state line. The run loops (window or script) drive it.
#pragma once
#include <future>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Backend.h"
#include "GroundMarks.h"
#include "MeasureMode.h"
#include "UIKit.h"
#include "foundation/Limits.h"
#include "render/Compositor.h"
#include "render/FrameCache.h"
#include "render/Overlay.h"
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

  // Runs the program's check of the bundle in `dir` (see ui/ResourceCheck.h),
  // in the background or at once. Each line it gives goes to standard error
  // and, with `notify`, becomes a notice (headless pictures stay as they were).
  void checkBundle(const std::string& dir, bool inBackground, bool notify);
  // Takes the check's lines once it is done; the window's loop asks every tick.
  // With `wait`, waits for the check to be done.
  void collectBundleProblems(bool wait = false);

  // What the views under `point` (window points) say lies there, and between
  // two points: a line for people and one JSON object. False when no view
  // under the point(s) can say.
  bool describePoint(CGPoint point, std::string& line, std::string& json) const;
  bool describeSpan(CGPoint from, CGPoint to, std::string& line, std::string& json) const;

  // Lines shown over the picture until the user closes them.
  void addNotice(const std::string& line) { notices_.push_back(line); }
  const std::vector<std::string>& notices() const { return notices_; }
  bool helpShown() const { return helpShown_; }
  // A one-line hint shown for `seconds` from now (run loop clock), then faded
  // out; the first touch, key or wheel turn starts the fade at once.
  void showHint(const std::string& text, double seconds);
  // What is drawn over the views now.
  PLOverlay overlay() const;

  UIApplication* application() const { return application_; }
  UIWindow* window() const { return window_; }
  NSObject* object(std::string_view id) const { return interface_.object(id); }
  PLTouchRouter& touches() { return touches_; }

  // How many pictures the window's drawing layers have presented so far.
  uint64_t framesPresented() const;

  PLStatusBar statusBar() const;
  PLImage compose() const;
  // The same into a picture the session keeps, reusing its memory.
  const PLImage& composeFrame();
  // Whether the picture may look different from when this last answered true:
  // new frames presented, texts, titles, highlights, frames, visibility or
  // the status bar changed.
  bool pictureChanged();
  // For a frame that pictureChanged() announced: the picture, or nullptr
  // when it would be the very picture composed last time (the views look as
  // they did then and the drawing layers presented the same pixels again).
  const PLImage* composeChangedFrame();
  // One line of JSON (no newline): the views' own fields, the texts of the
  // labels the interface file names ("stateName"), "titles" (the titles of
  // the buttons it names), "framesDrawn", "time" and "active".
  std::string stateLine() const;

 private:
  void pressKey(PLKey key);
  void saveSnapshot();
  void wheel(const PLInputEvent& e);
  void gesture(const PLInputEvent& e);  // Pinch, Twist: like the wheel
  bool closesNotices(const PLInputEvent& e);
  // The pointer's place and the clicks of a measurement: answers whether the event was theirs.
  bool takenByPlace(const PLInputEvent& e);
  bool pressAction(PLKey key);  // a key the interface file gives to an action
  std::vector<std::pair<PLKey, std::string>> actionHelp() const;
  void fadeHint();

  PLBackend* backend_;
  UIApplication* application_ = nullptr;
  PLInterface interface_;
  UIWindow* window_ = nullptr;
  PLTouchRouter touches_;
  bool active_ = false;
  bool quit_ = false;
  std::string openRequest_;
  std::future<std::vector<std::string>> check_;
  std::string checkDir_;
  bool notifyCheck_ = false;
  std::vector<std::string> notices_;
  std::set<long> swallowed_;  // touches that closed the notices: their moves and end go nowhere
  bool helpShown_ = false;
  std::string hint_;
  double hintUntil_ = 0;
  std::string lastLook_;
  uint64_t lastPresents_ = 0;
  PLFrameCache frameCache_;
  std::string look_;
  PLImage picture_;
  std::vector<std::pair<PLKey, PLKeyAction>> actionKeys_;
  PLGroundMarks marks_;
  PLMeasureMode measure_;
};
