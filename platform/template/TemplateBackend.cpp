// A template for a new back-end: copy this file into a library of its own,
// rename the class and the registered name, and fill in the functions.
// As it stands it is a working back-end without a screen (it keeps the last
// picture), built by the tests so that it stays true to Backend.h.
//
// Every function a back-end provides: what it does, when the host calls it,
// on which thread. All calls come on the thread that runs UIApplicationMain
// (the main thread) unless said otherwise; a back-end that starts threads of
// its own (an encoder, a network sender) joins them by finish() or its
// destructor.
//
//   setOutput(request, error)      once, before open(), only when the command line asks for a
//                                  file (--video): check the path and kind, claim the file.
//   open(w, h, zoom, error)        once, before the program is launched: make the display (or
//                                  the file) for a window of w x h points; false + one line in
//                                  `error` stops the run with exit status 2.
//   openFitted(proportions, ...)   instead of open() for a window run without --size: choose a
//                                  size of those proportions that suits the screen.
//   virtualClock()                 asked once after open(): true for a back-end without a screen;
//                                  the run then goes on the virtual clock, driven by a script.
//   frameInterval()                virtual-clock back-ends: 0 to be shown each turn whose picture
//                                  changed, or the seconds between frames shown at fixed instants.
//   callsFrames() / runFrames(f)   true if the back-end owns the loop (a browser): runFrames() is
//                                  called once and calls f() once a frame until it answers false.
//                                  Otherwise the host's loop pulls events with waitEvent().
//   waitEvent(timeout, out)        window runs, every turn of the host's loop: the next input
//                                  event, waiting at most `timeout` seconds (0: just look).
//                                  Translate the platform's input into PLInputEvent: points with
//                                  the origin at the top left, touch-downs with their tap count
//                                  from PLTapCounter (host/DoubleTap.h), keys down and up.
//   show(picture)                  each frame with a new picture (RGBA, one pixel per point):
//                                  display it, or write it; copy what you keep.
//   showAgain()                    a frame whose picture is the one shown last: make sure it is
//                                  still on screen.
//   setFullscreen / toggleFullscreen   window back-ends: the F11 key.
//   finish(error)                  once, when the run ended well: complete what is written (flush,
//                                  rename into place). Not called after a failed run: the
//                                  destructor then removes what was begun.
//   ~Backend()                     after the session is torn down: close the display.
#include <memory>

#include "Backend.h"

namespace {

class TemplateBackend final : public PLBackend {
 public:
  bool open(int widthPoints, int heightPoints, int zoom, std::string& error) override {
    (void)zoom;
    if (widthPoints <= 0 || heightPoints <= 0) {
      error = "the window size must be positive";
      return false;
    }
    width_ = widthPoints, height_ = heightPoints;
    return true;
  }
  bool virtualClock() const override { return true; }
  bool waitEvent(double timeoutSeconds, PLInputEvent& out) override {
    (void)timeoutSeconds, (void)out;
    return false;  // no input of its own
  }
  void show(const PLImage& picture) override { last_ = picture; }
  bool finish(std::string& error) override {
    (void)error;
    return true;
  }

 private:
  int width_ = 0, height_ = 0;
  PLImage last_;
};

}  // namespace

// Linked in, the library offers the back-end under its name (--backend template).
static const bool registered =
    PLRegisterBackend("template", "the template back-end (platform/template): keeps the last picture",
                      []() -> std::unique_ptr<PLBackend> { return std::make_unique<TemplateBackend>(); });
