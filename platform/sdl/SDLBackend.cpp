// The window back-end: one SDL window showing the composited picture, scaled
// by an integer zoom, and SDL's input turned into platform input events.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Backend.h"
#include "EventWait.h"
#include "Foundation.h"
#include "SDLEvents.h"
#include "UIKit.h"
#include "WindowPlacement.h"
#include "foundation/Limits.h"
#include "foundation/TimeLog.h"

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// SDL falls back to drivers that show nothing when no display answers; only
// an explicit SDL_VIDEODRIVER may choose those.
bool showsNothing(const char* driver) {
  return environment("SDL_VIDEODRIVER").empty() && driver &&
         (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

class SDLBackend final : public PLBackend {
 public:
  ~SDLBackend() override { close(); }

  bool open(int widthPoints, int heightPoints, int zoom, std::string& error) override {
    PLPlacementRequest request;
    request.widthPoints = widthPoints;
    request.heightPoints = heightPoints;
    return openPlaced(request, zoom, error);
  }

  bool openFitted(CGSize proportions, int zoom, CGSize& size, std::string& error) override {
    PLPlacementRequest request;
    request.proportionWidth = proportions.width;
    request.proportionHeight = proportions.height;
    if (!openPlaced(request, zoom, error)) return false;
    size = CGSize{float(translator_.widthPoints()), float(translator_.heightPoints())};
    return true;
  }

  // Starts SDL's video, chooses the window's place (the request's size, else
  // one of its own) and makes the window there.
  bool openPlaced(PLPlacementRequest request, int zoom, std::string& error) {
    close();
    {
      const int widthPoints = request.widthPoints.value_or(1), heightPoints = request.heightPoints.value_or(1);
      if (widthPoints < 1 || heightPoints < 1 || widthPoints > kPLMaxWindowSide || heightPoints > kPLMaxWindowSide ||
          zoom < 1 || zoom > kPLMaxZoom) {
        error = "bad window size " + std::to_string(widthPoints) + " x " + std::to_string(heightPoints) +
                " points at zoom " + std::to_string(zoom) + " (sides 1.." + std::to_string(kPLMaxWindowSide) +
                ", zoom 1.." + std::to_string(kPLMaxZoom) + ")";
        return false;
      }
    }
    const std::string display = environment("DISPLAY");
    if (display.empty() && environment("WAYLAND_DISPLAY").empty() && environment("SDL_VIDEODRIVER").empty()) {
      error = "no display: DISPLAY is not set";
      return false;
    }
    // With only an X display named, ask for X alone rather than probing others.
    if (environment("WAYLAND_DISPLAY").empty() && environment("SDL_VIDEODRIVER").empty())
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // No OpenGL in SDL at all: its contexts would be made current on this
    // thread, and the drawing context (EGL) could then not be made current.
    // SDL otherwise backs software window surfaces with an OpenGL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Fingers come as finger events only: SDL's mouse copies of them would be
    // a second touch (the translator drops any that still come).
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      error = "cannot open display '" + display + "': " + SDL_GetError();
      return false;
    }
    videoStarted_ = true;
    if (showsNothing(SDL_GetCurrentVideoDriver())) {
      error = "cannot open display '" + display + "': no video driver but SDL's '" + SDL_GetCurrentVideoDriver() +
              "', which shows nothing";
      close();
      return false;
    }
    request.zoom = zoom;
    request.displays = usableDisplays();
    const PLPlacement place = PLPlaceWindow(request);
    const int widthPoints = place.widthPoints, heightPoints = place.heightPoints;
    window_ = SDL_CreateWindow((PLIdentity().title.empty() ? PLIdentity().name : PLIdentity().title).c_str(),
                               SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, widthPoints * zoom, heightPoints * zoom,
                               SDL_WINDOW_RESIZABLE);
    // The software renderer, for the same reason.
    if (window_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!window_ || !renderer_) {
      error = std::string("SDL window: ") + SDL_GetError();
      close();
      return false;
    }
    zoom_ = zoom;
    eventWait_ = PLSDLEventWait(window_);
    translator_ = PLSDLEventTranslator(zoom, widthPoints, heightPoints);
    openFrameLog();
    armTestDrop();
    return true;
  }

  bool waitEvent(double timeoutSeconds, PLInputEvent& out) override {
    if (!window_) return false;
    pushTestDrop();
    NSRunLoop* loop = NSRunLoop::mainRunLoop();
    const double deadline = loop->now() + (timeoutSeconds > 0 ? timeoutSeconds : 0);
    while (pending_.empty()) {
      SDL_Event event;
      if (!eventWait_.next(deadline - loop->now(), event)) return false;
      if (event.type == SDL_WINDOWEVENT) {
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN ||
            event.window.event == SDL_WINDOWEVENT_RESTORED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          exposed_ = true;
      }
      scratch_.clear();
      translator_.translate(event, NSRunLoop::mainRunLoop()->now(), scratch_);
      if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) SDL_free(event.drop.file);
      pending_.insert(pending_.end(), scratch_.begin(), scratch_.end());
    }
    out = pending_.front();
    pending_.pop_front();
    return true;
  }

  void show(const PLImage& picture) override {
    if (!renderer_ || picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() < static_cast<size_t>(picture.width) * picture.height * 4)
      return;
    if (!ensureTexture(picture.width, picture.height)) return;
    SDL_UpdateTexture(texture_, nullptr, picture.rgba.data(), picture.width * 4);
    present();
  }

  void showAgain() override {
    // The window lost what it showed (uncovered, mapped again): the texture still holds it.
    if (exposed_ && renderer_ && texture_) present();
    else logFrame();
  }

  void setMinimumSize(int widthPoints, int heightPoints) override {
    if (window_ && widthPoints > 0 && heightPoints > 0)
      SDL_SetWindowMinimumSize(window_, widthPoints * zoom_, heightPoints * zoom_);
  }

  void setTitle(const std::string& title) override {
    if (window_) SDL_SetWindowTitle(window_, title.c_str());
  }

  void setFullscreen(bool fullscreen) override {
    if (window_ && SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
      NSLog("cannot %s full screen: %s", fullscreen ? "enter" : "leave", SDL_GetError());
  }

  void toggleFullscreen() override {
    if (!window_) return;
    const Uint32 flags = SDL_GetWindowFlags(window_);
    setFullscreen((flags & SDL_WINDOW_FULLSCREEN_DESKTOP) != SDL_WINDOW_FULLSCREEN_DESKTOP);
  }

 private:
  // The texture (the last picture) into the window.
  void present() {
    exposed_ = false;
    const SDL_Rect dest{0, 0, textureWidth_ * zoom_, textureHeight_ * zoom_};
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    if (dest.w < outW || dest.h < outH) {  // a window larger than the picture shows black round it
      SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
      SDL_RenderClear(renderer_);
    }
    SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
    SDL_RenderPresent(renderer_);
    logFrame();
  }

  static std::vector<PLDisplayArea> usableDisplays() {
    std::vector<PLDisplayArea> areas;
    for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
      SDL_Rect r;
      if (SDL_GetDisplayUsableBounds(i, &r) == 0 && r.w > 0 && r.h > 0) areas.push_back({r.x, r.y, r.w, r.h});
    }
    return areas;
  }

  bool ensureTexture(int width, int height) {
    if (texture_ && textureWidth_ == width && textureHeight_ == height) return true;
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture_) {
      NSLog("cannot show a %d x %d picture: %s", width, height, SDL_GetError());
      return false;
    }
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    textureWidth_ = width;
    textureHeight_ = height;
    return true;
  }

  // Window tests cannot make the X server perform a drag and drop, so with
  // PREFIX_TEST_DROP_FROM=FILE set, SIGUSR1 makes the window receive a drop
  // of the path written in FILE: the event SDL makes of a real drop, pushed
  // into its queue, and handled from there as one.
  void armTestDrop() {
    const char* from = std::getenv((PLIdentity().environmentPrefix + "TEST_DROP_FROM").c_str());
    if (!from || !*from) return;
    testDropFrom_ = from;
    std::signal(SIGUSR1, [](int) { testDropAsked = 1; });
  }

  void pushTestDrop() {
    if (!testDropAsked || testDropFrom_.empty()) return;
    testDropAsked = 0;
    std::FILE* f = std::fopen(testDropFrom_.c_str(), "r");
    char path[4096] = "";
    const bool read = f && std::fgets(path, sizeof path, f);
    if (f) std::fclose(f);
    if (!read) return;
    path[std::strcspn(path, "\n")] = '\0';
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    drop.drop.file = SDL_strdup(path);
    drop.drop.windowID = SDL_GetWindowID(window_);
    if (SDL_PushEvent(&drop) != 1) SDL_free(drop.drop.file);
  }

  // The time of every shown frame, for measuring the frame rate from outside.
  void openFrameLog() { frameLog_ = PLTimeLog::named((PLIdentity().environmentPrefix + "FRAME_LOG").c_str()); }

  void logFrame() {
    if (frameLog_) frameLog_->stamp();
  }

  void close() {
    frameLog_ = nullptr;
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    textureWidth_ = textureHeight_ = 0;
    pending_.clear();
    eventWait_ = PLSDLEventWait();
    if (videoStarted_) SDL_Quit();
    videoStarted_ = false;
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0, textureHeight_ = 0;
  int zoom_ = 1;
  bool videoStarted_ = false;
  PLSDLEventTranslator translator_{1, 1, 1};
  PLSDLEventWait eventWait_;
  std::vector<PLInputEvent> scratch_;
  std::deque<PLInputEvent> pending_;
  PLTimeLog* frameLog_ = nullptr;
  bool exposed_ = false;  // the window must be drawn again even if the picture is the same
  std::string testDropFrom_;
  static volatile std::sig_atomic_t testDropAsked;
};

volatile std::sig_atomic_t SDLBackend::testDropAsked = 0;

}  // namespace

// Linked into a program, this library offers itself as its window back-end.
static const bool registered =
    PLRegisterBackend("window", "a window on the display (SDL)",
                      []() -> std::unique_ptr<PLBackend> { return std::make_unique<SDLBackend>(); });
