// What the session draws over the views and the rules that open and close
// it: the notices (the bundle check's lines among them), the help, the hint
// and what its place shows (SessionPlace.h). The session hands it each input first and tells it the keys.
#pragma once
#include <future>
#include <set>
#include <string>
#include <vector>

#include "Backend.h"
#include "SessionPlace.h"
#include "UIKit.h"
#include "render/Overlay.h"
#include "ui/InterfaceLoader.h"

class PLSessionOverlays {
 public:
  // `interface`: whose key bindings the help lists; it outlives this.
  explicit PLSessionOverlays(const PLInterface& interface) : interface_(interface), place_(interface) {}
  PLSessionOverlays(const PLSessionOverlays&) = delete;
  PLSessionOverlays& operator=(const PLSessionOverlays&) = delete;

  // The window whose views give the help's lines and whose size places the
  // notices; nullptr when there is none.
  void attach(UIWindow* window) {
    window_ = window;
    place_.attach(window);
  }
  // A new launch: no notices, no touches held.
  void reset();

  // What the overlays make of an input before the views get it: answers true
  // for a touch that closed the notices (or is the rest of one: its moves and
  // end), which goes no further. The first touch, key, wheel turn or gesture
  // starts the hint's fade.
  bool takes(const PLInputEvent& e);

  // Lines shown over the picture until the user closes them.
  void addNotice(const std::string& line) { notices_.push_back(line); }
  const std::vector<std::string>& notices() const { return notices_; }
  bool helpShown() const { return helpShown_; }
  // H and F1: shows or hides the help; the hint has done its work then.
  void toggleHelp();
  // Escape: closes the notices and the help; answers false when neither was open.
  bool closeAll();
  // A one-line hint shown for `seconds` from now (run loop clock), then faded
  // out; the first touch, key or wheel turn starts the fade at once.
  void showHint(const std::string& text, double seconds);
  // Whether anything may be drawn over the views (a hint that has faded may still count).
  bool anyShown() const {
    return helpShown_ || !notices_.empty() || !hint_.empty() || !place_.prompt().empty() || !place_.marks().empty();
  }
  // The pointer's line, the scale bar, measuring.
  PLSessionPlace& place() { return place_; }
  // What is drawn over the views now.
  PLOverlay overlay() const;

  // Runs the program's check of the bundle in `dir` (see ui/ResourceCheck.h),
  // in the background or at once. Each line it gives goes to standard error
  // and, with `notify`, becomes a notice (headless pictures stay as they were).
  void checkBundle(const std::string& dir, bool inBackground, bool notify);
  // Takes the check's lines once it is done; the window's loop asks every tick.
  // With `wait`, waits for the check to be done.
  void collectBundleProblems(bool wait = false);
  // Waits for a check still running (it reads the bundle's files) and drops its lines.
  void dropBundleCheck();

 private:
  bool closesNotices(const PLInputEvent& e);
  void fadeHint();

  const PLInterface& interface_;
  UIWindow* window_ = nullptr;
  std::vector<std::string> notices_;
  std::set<long> swallowed_;  // touches that closed the notices: their moves and end go nowhere
  bool helpShown_ = false;
  std::string hint_;
  double hintUntil_ = 0;
  std::future<std::vector<std::string>> check_;
  std::string checkDir_;
  bool notifyCheck_ = false;
  PLSessionPlace place_;
};
