#include "Presenter.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "Snapshot.h"
#include "ViewWalk.h"

uint64_t PLPresenter::framesPresented() const { return PLFramesPresented(window_); }

PLStatusBar PLPresenter::statusBar() const {
  PLStatusBar bar;
  if (!application_) return bar;
  bar.shown = !application_->isStatusBarHidden();
  bar.style = application_->statusBarStyle();
  char text[8];
  if (NSRunLoop::mainRunLoop()->isVirtual()) {
    // Headless runs show a clock that starts at 12:00, so pictures repeat.
    long minutes = 12 * 60 + long(std::floor(NSRunLoop::mainRunLoop()->now() / 60));
    snprintf(text, sizeof text, "%02ld:%02ld", (minutes / 60) % 24, minutes % 60);
  } else {
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    strftime(text, sizeof text, "%H:%M", &local);
  }
  bar.timeText = text;
  return bar;
}

PLImage PLPresenter::compose() const {
  if (window_) {
    PLImage picture = PLComposite(window_, statusBar());
    PLDrawOverlay(picture, overlays_.overlay());
    return picture;
  }
  // No window: an opaque black picture of the usual size.
  PLImage black{320, 480, std::vector<uint8_t>(320 * 480 * 4, 0)};
  for (size_t i = 3; i < black.rgba.size(); i += 4) black.rgba[i] = 255;
  return black;
}

const PLImage& PLPresenter::composeFrame() {
  if (!window_) {
    picture_ = compose();
    return picture_;
  }
  PLCompositeInto(window_, statusBar(), picture_);
  if (overlays_.anyShown()) PLDrawOverlay(picture_, overlays_.overlay());
  return picture_;
}

bool PLPresenter::pictureChanged() {
  // Built into kept buffers: the frame loop allocates nothing once warmed up.
  std::string& look = look_;
  look.clear();
  // The fields' bytes as they are: the look is only ever compared, and
  // formatting numbers every frame cost more than the comparison.
  const auto add = [&look](const auto& value) { look.append(reinterpret_cast<const char*>(&value), sizeof value); };
  PLForEachView(window_, [&](UIView* v) {
    const CGRect f = v->frame();
    const float* bg = v->backgroundColor();
    auto* control = dynamic_cast<UIControl*>(v);
    auto* layer = dynamic_cast<CAEAGLLayer*>(v->layer());
    add(static_cast<const void*>(v));
    for (float x : {f.origin.x, f.origin.y, f.size.width, f.size.height, bg[0], bg[1], bg[2], bg[3]}) add(x);
    add(static_cast<const void*>(layer));
    const char flags[] = {char(v->isHidden()), char(control && control->isHighlighted()),
                          char(layer && layer->isOpaque())};
    add(flags);
    if (auto* b = dynamic_cast<UIButton*>(v)) look += b->currentTitle() + "|";
    if (auto* l = dynamic_cast<UILabel*>(v)) look += l->text() + "|";
  });
  PLStatusBar bar = statusBar();
  look += std::to_string(bar.shown) + " " + std::to_string(bar.style) + " " + bar.timeText;
  if (overlays_.anyShown()) {
    const PLOverlay o = overlays_.overlay();
    add(o.notices.size());
    add(int(o.hintOpacity * 64));
    look += o.help;
    // A measurement's prompt changes in place; the pointer's line and the bar move with the camera.
    if (!o.notices.empty()) look += o.notices.back();
    look += o.marks.pointerLine;
    for (double x : {double(o.marks.scaleShown), o.marks.metresPerPoint, std::round(o.marks.northDegrees * 10)}) add(x);
  }
  // New frames are counted apart, so the look alone tells whether a frame's
  // picture can be the one composed before.
  const uint64_t presents = framesPresented();
  if (look == lastLook_ && presents == lastPresents_) return false;
  lastLook_.swap(look);
  lastPresents_ = presents;
  return true;
}

const PLImage* PLPresenter::composeChangedFrame() {
  if (window_ && frameCache_.unchanged(window_, lastLook_)) return nullptr;
  if (window_) frameCache_.remember(window_, lastLook_);
  return &composeFrame();
}

std::string PLPresenter::saveSnapshot() {
  if (window_) window_->layoutIfNeeded();
  std::string path, error;
  const bool saved = PLWriteNewSnapshot(".", std::time(nullptr), compose(), path, error);
  if (saved) NSLog("snapshot saved as %s", path.c_str());
  else NSLog("%s", error.c_str());
  // The window says so too, where the user looks; headless pictures (the
  // virtual clock's) stay as they were.
  if (NSRunLoop::mainRunLoop()->isVirtual()) return "";
  std::error_code ignored;
  const std::string where = std::filesystem::absolute(path, ignored).lexically_normal().string();
  return saved ? "Snapshot saved as " + where : "Snapshot not saved: " + error;
}
