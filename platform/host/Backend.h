// The one boundary between the platform core and its display back-ends.
// The core never includes a windowing library; a back-end turns its events
// into PLInputEvent and shows the composited picture.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Foundation.h"
#include "image/Image.h"
#include "ui/Keys.h"

enum PLKeyModifier : unsigned { PLModShift = 1, PLModControl = 2, PLModAlt = 4, PLModSuper = 8 };

struct PLInputEvent {
  enum Kind {
    TouchDown,
    TouchMove,
    TouchUp,
    TouchCancel,
    FocusGained,
    FocusLost,
    Resized,
    Quit,
    Key,
    Wheel,
    Drop,
    Pinch,
    Twist,
    // The mouse moved with no button held (x, y; a point outside the window:
    // it left). Only for what the window shows under the pointer, never a touch.
    PointerMove
  };
  Kind kind = Quit;
  float x = 0, y = 0;  // touches, Wheel: view points, origin top-left, y down; Resized: new size in points
  float steps = 0;     // Wheel: notches turned, positive away from the user (closer), fractions from touchpads
  // Pinch: the fingers' distance now over their distance at the last event
  // (above 1: spread apart, come closer); x, y: the point between them.
  float scale = 1;
  // Twist: degrees the line between two fingers turned since the last
  // event, clockwise on screen (y down) positive; x, y: the point between them.
  float degrees = 0;
  std::string path;  // Drop: the dropped file or folder
  int tapCount = 1;  // TouchDown: taps counted in quick succession at that place
  long touchId = 0;  // which finger; the mouse is 0
  PLKey key = PLKeyNone;
  bool keyDown = true;     // Key: pressed, or released (false)
  bool repeat = false;     // Key: a press repeated while the key is held
  unsigned modifiers = 0;  // Key: the PLKeyModifier keys held with it
  double timestamp = 0;    // seconds on the run loop's clock when the back-end saw it
};

// One frame of a run: handles what is due, shows the picture; answers
// whether the run goes on.
using PLFrameFunction = std::function<bool()>;

// A file a back-end writes the run's frames to.
struct PLOutputRequest {
  std::string path;
  int fps = 30;
  double expectedSeconds = 0;  // how long the run will be on its clock, for progress; 0: unknown
};

class PLBackend {
 public:
  virtual ~PLBackend() = default;
  // Opens the display at the given size in points; `zoom` scales only the shown picture.
  virtual bool open(int widthPoints, int heightPoints, int zoom, std::string& error) = 0;
  // Opens the display at a size of its own choosing for a window of the
  // proportions of `proportions` (points), and answers that size in `size`.
  // Back-ends without a screen open at `proportions` itself.
  virtual bool openFitted(CGSize proportions, int zoom, CGSize& size, std::string& error) {
    size = proportions;
    return open(int(proportions.width), int(proportions.height), zoom, error);
  }
  // Waits at most `timeoutSeconds` (0: just polls) for one event, returning no
  // earlier than that when none comes (the window's loop sleeps here between
  // frames). Answers false when none came.
  virtual bool waitEvent(double timeoutSeconds, PLInputEvent& out) = 0;
  // Shows the window's composited picture (size in points).
  virtual void show(const PLImage& picture) = 0;
  // A new frame whose picture is the one last shown: nothing to send, but the
  // picture must still be on screen (shown again if the window lost it).
  virtual void showAgain() {}
  // The window may not be made smaller than this (points); back-ends without
  // a window manager ignore it.
  virtual void setMinimumSize(int widthPoints, int heightPoints) { (void)widthPoints, (void)heightPoints; }
  virtual void setTitle(const std::string& title) { (void)title; }
  virtual void setFullscreen(bool fullscreen) { (void)fullscreen; }
  virtual void toggleFullscreen() {}

  // A back-end without a screen: the run goes on the virtual clock, driven
  // by a script, and its frames are handed to show().
  virtual bool virtualClock() const { return false; }
  // For a virtual-clock back-end: 0 to be shown each turn whose picture
  // changed; else the seconds between frames, shown at every multiple of it
  // on the virtual clock whether the picture changed or not (a video).
  virtual double frameInterval() const { return 0; }
  // Called before open() when the command line asks for a file (--video):
  // answers false with one line when the path or its kind cannot be written.
  virtual bool setOutput(const PLOutputRequest& request, std::string& error) {
    (void)request;
    error = "this back-end writes no file";
    return false;
  }
  // Who drives the run. Most back-ends are driven: the host's loop pulls
  // their events and hands them frames. A back-end whose host owns the loop
  // (a browser calls the program once a frame) answers true, and then
  // runFrames() calls `frame` once a frame, on the thread that called
  // runFrames(), until it answers false, and returns.
  virtual bool callsFrames() const { return false; }
  virtual void runFrames(const PLFrameFunction& frame) { (void)frame; }
  // The run's state line (the headless `state` output) on demand, handed over
  // before the frames run, for a back-end that lets its host ask (a page's
  // test hook).
  virtual void setStateSource(std::function<std::string()> stateLine) { (void)stateLine; }
  // The run ended well: what the back-end writes is completed. A back-end
  // destroyed without it leaves nothing behind.
  virtual bool finish(std::string& error) {
    (void)error;
    return true;
  }
};

// Back-ends are chosen by name (--backend NAME). Each lives in a library of
// its own and registers itself when linked in (a static object); the host
// registers "headless" itself. A name is taken once: a second registration
// of it is refused, whatever the link order, and the run says so.
using PLBackendFactory = std::unique_ptr<PLBackend> (*)();
struct PLBackendEntry {
  std::string name;
  std::string summary;  // one line for --backend list
  PLBackendFactory make = nullptr;
};
// Answers false (and notes the clash) when `name` is already registered.
// Returns a value so it can initialise that static object.
bool PLRegisterBackend(const std::string& name, const std::string& summary, PLBackendFactory make);
// Every registered back-end, by name.
std::vector<PLBackendEntry> PLBackends();
// The names registered more than once, each once, by name; empty when none.
std::vector<std::string> PLBackendClashes();
// A new back-end of that name, or nullptr when there is none.
std::unique_ptr<PLBackend> PLMakeBackend(const std::string& name);

// The back-end a run uses when the command line names none: the window
// ("window") where there is a display and a window back-end, else
// "headless". `displayNamed` tells whether the environment names a display.
std::string PLDefaultBackendName(bool displayNamed);
// Whether the environment names a display to open a window on.
bool PLDisplayNamed();
