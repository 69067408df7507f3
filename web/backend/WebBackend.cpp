// The page's back-end: the browser owns the loop and calls the program once
// an animation frame; the picture goes on a canvas that fills the window,
// and the page's mouse, wheel, keys and fingers become input events (the
// fingers through the host's two-finger recogniser). Its side in the page is
// WebPage.js.
#include <emscripten/emscripten.h>
#include <emscripten/stack.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Backend.h"
#include "DoubleTap.h"
#include "TwoFingers.h"
#include "foundation/Limits.h"

extern "C" {
int pl_web_open(int* size);
int pl_web_next_event(double* numbers, char* key, int keySize);
void pl_web_show(const uint8_t* rgba, int width, int height);
void pl_web_set_title(const char* title);
void pl_web_toggle_fullscreen();
void pl_web_run_frames(uintptr_t stackPointer);
void pl_web_stop();
}

namespace {

constexpr double kHalfFrame = 1.0 / 120;

// The kinds pl_web_next_event answers.
enum PageEvent { kNone, kDown, kMove, kUp, kCancel, kWheel, kKey, kResize, kHidden, kShown };

class WebBackend;
WebBackend* running = nullptr;

class WebBackend final : public PLBackend {
 public:
  ~WebBackend() override {
    if (running == this) running = nullptr;
  }

  bool open(int widthPoints, int heightPoints, int zoom, std::string& error) override {
    (void)zoom;
    if (widthPoints <= 0 || heightPoints <= 0) {
      error = "the window size must be positive";
      return false;
    }
    int page[2] = {0, 0};
    if (!pl_web_open(page)) {
      error = "the page has no canvas to draw on";
      return false;
    }
    return true;
  }
  // The view is the page's size, whatever the interface file's proportions.
  bool openFitted(CGSize proportions, int zoom, CGSize& size, std::string& error) override {
    (void)proportions, (void)zoom;
    int page[2] = {0, 0};
    if (!pl_web_open(page)) {
      error = "the page has no canvas to draw on";
      return false;
    }
    size = {float(std::min(page[0], kPLMaxWindowSide)), float(std::min(page[1], kPLMaxWindowSide))};
    return true;
  }

  bool waitEvent(double timeoutSeconds, PLInputEvent& out) override {
    (void)timeoutSeconds;  // the page never waits: the frame takes what came since the last
    if (pending_.empty()) take();
    if (pending_.empty()) return false;
    out = pending_.front();
    pending_.erase(pending_.begin());
    if (out.kind == PLInputEvent::Pinch || out.kind == PLInputEvent::Twist) noteGesture(out);
    return true;
  }

  void show(const PLImage& picture) override {
    if (picture.width > 0 && picture.height > 0 && picture.rgba.size() >= size_t(picture.width) * picture.height * 4)
      pl_web_show(picture.rgba.data(), picture.width, picture.height);
  }
  // The canvas keeps its picture.
  void showAgain() override {}
  void setTitle(const std::string& title) override { pl_web_set_title(title.c_str()); }
  void toggleFullscreen() override { pl_web_toggle_fullscreen(); }
  void setFullscreen(bool) override { pl_web_toggle_fullscreen(); }

  bool callsFrames() const override { return true; }
  void runFrames(const PLFrameFunction& frame) override {
    frame_ = &frame;
    running = this;
    // Frames come about 60 a second, not when a timer asks: a timer due
    // before the middle of the next frame fires in this one.
    NSRunLoop::mainRunLoop()->setEarlyFiring(kHalfFrame);
    // Never returns: `frame` and what it refers to stay on this stack.
    pl_web_run_frames(emscripten_stack_get_current());
  }
  void setStateSource(std::function<std::string()> stateLine) override { state_ = std::move(stateLine); }

  bool frame() { return frame_ && (*frame_)(); }
  // The pinches and twists handed over so far, as a JSON array of
  // ["pinch", scale, x, y] and ["twist", degrees, x, y], for the page's tests.
  const std::string& gestures() {
    gesturesText_ = "[" + gestureLog_ + "]";
    return gesturesText_;
  }
  const std::string& state() {
    stateLine_ = state_ ? state_() : std::string();
    return stateLine_;
  }

 private:
  void noteGesture(const PLInputEvent& e) {
    const bool pinch = e.kind == PLInputEvent::Pinch;
    char entry[128];
    std::snprintf(entry, sizeof entry, "%s[\"%s\",%.9g,%.9g,%.9g]", gestureLog_.empty() ? "" : ",",
                  pinch ? "pinch" : "twist", pinch ? e.scale : e.degrees, e.x, e.y);
    gestureLog_ += entry;
  }

  // Turns the page events waiting into input events.
  void take() {
    double n[8];
    char key[32];
    for (int kind; (kind = pl_web_next_event(n, key, sizeof key)) != kNone;) {
      PLInputEvent e;
      e.timestamp = n[0];
      e.x = float(n[1]);
      e.y = float(n[2]);
      e.touchId = long(n[3]);
      switch (kind) {
        case kDown:
        case kMove:
        case kUp:
        case kCancel:
          touch(kind, e);
          break;
        case kWheel:
          e.kind = PLInputEvent::Wheel;
          e.steps = float(n[4]);
          pending_.push_back(e);
          break;
        case kKey:
          e.kind = PLInputEvent::Key;
          e.key = PLKeyNamed(key);
          e.keyDown = n[6] != 0;
          e.repeat = n[7] != 0;
          e.modifiers = unsigned(n[5]);
          if (e.key != PLKeyNone) pending_.push_back(e);
          break;
        case kResize:
          e.kind = PLInputEvent::Resized;
          pending_.push_back(e);
          break;
        case kHidden:
          cancelTouches(e.timestamp);
          e.kind = PLInputEvent::FocusLost;
          pending_.push_back(e);
          break;
        case kShown:
          e.kind = PLInputEvent::FocusGained;
          pending_.push_back(e);
          break;
        default:
          break;
      }
    }
  }

  void touch(int kind, PLInputEvent e) {
    if (e.touchId != 0) {
      // Fingers: one a touch, two a pinch and a twist, by the host's rule.
      const auto phase = kind == kDown   ? PLTwoFingers::Down
                         : kind == kMove ? PLTwoFingers::Move
                         : kind == kUp   ? PLTwoFingers::Up
                                         : PLTwoFingers::Cancel;
      fingers_.feed(phase, e.touchId, e.x, e.y, e.timestamp, pending_);
      return;
    }
    // The mouse is touch 0, with taps of its own.
    if (kind == kDown) {
      if (mouseDown_) return;
      mouseDown_ = true;
      e.kind = PLInputEvent::TouchDown;
      e.tapCount = mouseTaps_.down(e.timestamp, e.x, e.y);
    } else {
      if (!mouseDown_) return;  // a press that began before the program was listening
      if (kind != kMove) mouseDown_ = false;
      e.kind = kind == kMove ? PLInputEvent::TouchMove
               : kind == kUp ? PLInputEvent::TouchUp
                             : PLInputEvent::TouchCancel;
    }
    pending_.push_back(e);
  }

  // A hidden page will not see the ends of the touches in progress.
  void cancelTouches(double now) {
    fingers_.cancelAll(now, pending_);
    if (!mouseDown_) return;
    mouseDown_ = false;
    PLInputEvent c;
    c.kind = PLInputEvent::TouchCancel;
    c.touchId = 0;
    c.timestamp = now;
    pending_.push_back(c);
  }

  const PLFrameFunction* frame_ = nullptr;
  std::function<std::string()> state_;
  std::string stateLine_;
  std::string gestureLog_, gesturesText_;
  std::vector<PLInputEvent> pending_;
  bool mouseDown_ = false;
  PLTapCounter mouseTaps_;
  PLTwoFingers fingers_;
};

}  // namespace

extern "C" {

// One animation frame; answers whether the run goes on. When it ends, the
// page stops calling and the program exits with status 0.
EMSCRIPTEN_KEEPALIVE int pl_web_frame() {
  if (running && running->frame()) return 1;
  pl_web_stop();
  std::exit(0);
}

// The run's state line (the headless `state` output), for the page's tests.
EMSCRIPTEN_KEEPALIVE const char* pl_web_state() { return running ? running->state().c_str() : ""; }

// See WebBackend::gestures.
EMSCRIPTEN_KEEPALIVE const char* pl_web_gestures() { return running ? running->gestures().c_str() : "[]"; }

}  // extern "C"

static const bool registered =
    PLRegisterBackend("web", "the web page: a canvas that fills the window, the page's input",
                      []() -> std::unique_ptr<PLBackend> { return std::make_unique<WebBackend>(); });
