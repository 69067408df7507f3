#include "AppSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "GLES.h"
#include "HelpText.h"
#include "PlaceQuery.h"
#include "Snapshot.h"
#include "ui/ResourceCheck.h"
#include "ui/SharedApplication.h"

namespace {

void forEachView(UIView* view, const std::function<void(UIView*)>& fn) {
  if (!view) return;
  fn(view);
  for (UIView* sub : view->subviews()) forEachView(sub, fn);
}

std::string jsonText(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string number(double value) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.9g", value);
  return buf;
}

bool repeatsWhenHeld(PLKey key) {
  switch (key) {
    case PLKeyLeft:
    case PLKeyRight:
    case PLKeyUp:
    case PLKeyDown:
    case PLKeyPlus:
    case PLKeyMinus:
    case PLKeyPageUp:
    case PLKeyPageDown:
      return true;
    default:
      return false;
  }
}

// Whether a click could reach the view: it and every view above it shown and
// taking touches.
bool reachable(UIView* view) {
  for (UIView* v = view; v; v = v->superview())
    if (v->isHidden() || !v->isUserInteractionEnabled()) return false;
  return true;
}

// How long the hint takes to fade out.
constexpr double kHintFade = 1.0;

}  // namespace

bool PLAppSession::launch(const PLInterfaceFile& contents, const PLLaunchSettings& settings, std::string& error) {
  // A session may be launched again after a teardown, with another place.
  quit_ = false;
  openRequest_.clear();
  notices_.clear();
  swallowed_.clear();
  marks_ = {};
  measure_.cancel();
  actionKeys_ = contents.actionKeys;
  PLRegisterPlatformClasses();
  const Class* appClass =
      settings.principalClass.empty() ? UIApplication::classObject() : NSClassFromString(settings.principalClass);
  NSObject* app = appClass ? appClass->alloc()->init() : nullptr;
  application_ = dynamic_cast<UIApplication*>(app);
  if (!application_) {
    if (app) app->release();
    error = "the principal class '" + settings.principalClass + "' is not an application class";
    return false;
  }
  PLSetSharedApplication(application_);
  if (!PLInstantiateInterface(contents, settings.windowSize, interface_, error)) return false;
  if (!interface_.delegate && !settings.delegateClass.empty()) {
    const Class* cls = NSClassFromString(settings.delegateClass);
    if (!cls) {
      error = "unknown delegate class '" + settings.delegateClass + "'";
      return false;
    }
    interface_.delegate = cls->alloc()->init();
    interface_.topLevel.push_back(interface_.delegate);
  }
  UIApplicationDelegate* delegate = dynamic_cast<UIApplicationDelegate*>(interface_.delegate);
  if (interface_.delegate && !delegate) {
    error = contents.path + ": the application delegate is not of an application-delegate class";
    return false;
  }
  window_ = interface_.window();
  touches_.setWindow(window_);
  application_->setDelegate(delegate);
  if (delegate) delegate->applicationDidFinishLaunching(application_);
  setActive(true);
  return true;
}

void PLAppSession::teardown() {
  if (check_.valid()) check_.wait();  // it reads the bundle's files; let it finish
  check_ = {};
  touches_.clear();
  window_ = nullptr;
  touches_.setWindow(nullptr);
  if (application_) application_->setDelegate(nullptr);
  // The delegate goes last: its teardown stops the view's timers and lets go
  // of the window, which frees the views.
  interface_.release();
  NSRunLoop::mainRunLoop()->removeAllTimers();
  if (application_) {
    PLSetSharedApplication(nullptr);
    application_->release();
    application_ = nullptr;
  }
  active_ = false;
}

bool PLAppSession::dispatch(const PLInputEvent& e) {
  if (!std::isfinite(e.x) || !std::isfinite(e.y)) return false;
  if (closesNotices(e)) return false;
  if (takenByPlace(e)) return true;
  if (e.kind == PLInputEvent::TouchDown || e.kind == PLInputEvent::Key || e.kind == PLInputEvent::Wheel ||
      e.kind == PLInputEvent::Pinch || e.kind == PLInputEvent::Twist)
    fadeHint();
  CGPoint p{e.x, e.y};
  switch (e.kind) {
    case PLInputEvent::TouchDown:
      touches_.down(e.touchId, p, e.tapCount);
      break;
    case PLInputEvent::TouchMove:
      touches_.move(e.touchId, p);
      break;
    case PLInputEvent::TouchUp:
      touches_.up(e.touchId, p);
      break;
    case PLInputEvent::TouchCancel:
      touches_.cancel(e.touchId);
      break;
    case PLInputEvent::FocusGained:
      setActive(true);
      break;
    case PLInputEvent::FocusLost:
      setActive(false);
      break;
    case PLInputEvent::Resized:
      resize({e.x, e.y});
      break;
    case PLInputEvent::Quit:
      quit_ = true;
      break;
    case PLInputEvent::Key:
      // Releases do nothing; held, only the keys that move the camera go on
      // (a held F11 must not flicker, a held M not blink the map).
      if (!e.keyDown || (e.repeat && !repeatsWhenHeld(e.key))) return false;
      pressKey(e.key);
      break;
    case PLInputEvent::Wheel:
      wheel(e);
      break;
    case PLInputEvent::Drop:
      openRequest_ = e.path;
      break;
    case PLInputEvent::Pinch:
    case PLInputEvent::Twist:
      gesture(e);
      break;
    case PLInputEvent::PointerMove:
      break;  // taken above
  }
  return true;
}

bool PLAppSession::takenByPlace(const PLInputEvent& e) {
  const CGPoint p{e.x, e.y};
  // The mouse is the pointer, held down or not.
  if (e.kind == PLInputEvent::PointerMove ||
      (e.touchId == 0 && (e.kind == PLInputEvent::TouchDown || e.kind == PLInputEvent::TouchMove)))
    marks_.pointerAt(p);
  if (e.kind == PLInputEvent::PointerMove) return true;
  // While measuring, a click is a point, not a touch for the views.
  if (e.kind != PLInputEvent::TouchDown || !measure_.active()) return false;
  const std::string result = measure_.click(window_, p);
  if (!result.empty()) notices_.push_back(result);
  swallowed_.insert(e.touchId);
  return true;
}

bool PLAppSession::closesNotices(const PLInputEvent& e) {
  const bool touch = e.kind == PLInputEvent::TouchDown || e.kind == PLInputEvent::TouchMove ||
                     e.kind == PLInputEvent::TouchUp || e.kind == PLInputEvent::TouchCancel;
  if (!touch) return false;
  if (swallowed_.count(e.touchId)) {
    if (e.kind == PLInputEvent::TouchUp || e.kind == PLInputEvent::TouchCancel) swallowed_.erase(e.touchId);
    return true;
  }
  if (e.kind != PLInputEvent::TouchDown || notices_.empty() || !window_) return false;
  const CGSize size = window_->frame().size;
  const PLPixelRect box = PLNoticeRect(int(size.width), int(size.height), overlay());
  if (!(e.x >= box.x0 && e.x < box.x1 && e.y >= box.y0 && e.y < box.y1)) return false;
  notices_.clear();
  measure_.cancel();  // its prompt was among them
  swallowed_.insert(e.touchId);
  return true;
}

void PLAppSession::wheel(const PLInputEvent& e) {
  if (!window_ || !std::isfinite(e.steps) || e.steps == 0) return;
  const CGPoint p{e.x, e.y};
  for (UIView* v = window_->hitTest(p, nullptr); v; v = v->superview())
    if (v->scrollWheel(e.steps, v->convertPointFromWindow(p))) return;
}

void PLAppSession::gesture(const PLInputEvent& e) {
  const bool pinch = e.kind == PLInputEvent::Pinch;
  if (!window_ || (pinch ? !(std::isfinite(e.scale) && e.scale > 0 && e.scale != 1)
                         : !(std::isfinite(e.degrees) && e.degrees != 0)))
    return;
  const CGPoint p{e.x, e.y};
  for (UIView* v = window_->hitTest(p, nullptr); v; v = v->superview()) {
    const CGPoint q = v->convertPointFromWindow(p);
    if (pinch ? v->pinch(e.scale, q) : v->twist(e.degrees, q)) return;
  }
}

bool PLAppSession::describePoint(CGPoint p, std::string& line, std::string& json) const {
  return PLDescribePoint(window_, p, line, json);
}

bool PLAppSession::describeSpan(CGPoint from, CGPoint to, std::string& line, std::string& json) const {
  return PLDescribeSpan(window_, from, to, line, json);
}

void PLAppSession::checkBundle(const std::string& dir, bool inBackground, bool notify) {
  const PLResourceCheck check = PLRegisteredResourceCheck();
  if (!check) return;
  // Asked here, on the thread whose drawing context is current.
  GLint maxTextureSide = 0;
  if (EAGLContext::currentContext()) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSide);
  checkDir_ = dir;
  notifyCheck_ = notify;
#ifdef __EMSCRIPTEN__
  inBackground = false;  // no threads in the page
#endif
  check_ = std::async(inBackground ? std::launch::async : std::launch::deferred, check, dir, int(maxTextureSide));
  if (!inBackground) collectBundleProblems();
}

void PLAppSession::collectBundleProblems(bool wait) {
  if (!check_.valid()) return;
  if (!wait && check_.wait_for(std::chrono::seconds(0)) == std::future_status::timeout) return;
  for (std::string line : check_.get()) {
    const bool note = PLTakeResourceNote(line);
    std::fprintf(stderr, "%s: %s%s/%s\n", PLIdentity().name.c_str(), note ? kPLResourceNote : "", checkDir_.c_str(),
                 line.c_str());
    if (notifyCheck_ && !note) notices_.push_back(line);
  }
}

void PLAppSession::showHint(const std::string& text, double seconds) {
  hint_ = text;
  hintUntil_ = NSRunLoop::mainRunLoop()->now() + seconds;
}

void PLAppSession::fadeHint() {
  // The user has found the window; the hint goes on its way out now.
  hintUntil_ = std::min(hintUntil_, NSRunLoop::mainRunLoop()->now() + kHintFade);
}

PLOverlay PLAppSession::overlay() const {
  PLOverlay o;
  o.notices = notices_;
  if (helpShown_) {
    std::string viewLines;
    forEachView(window_, [&](UIView* v) {
      if (viewLines.empty() && !v->isHidden()) viewLines = v->helpText();
    });
    o.help = PLComposeHelp(viewLines, interface_.keys, actionHelp());
  }
  if (measure_.active()) o.notices.push_back(measure_.prompt());
  o.marks = marks_.marks(window_, statusBar().shown ? kPLStatusBarHeight : 0);
  // The hint stays, then fades over its last second.
  const double left = hintUntil_ - NSRunLoop::mainRunLoop()->now();
  if (!hint_.empty() && left > 0) {
    o.hint = hint_;
    o.hintOpacity = float(std::min(left / kHintFade, 1.0));
  }
  return o;
}

void PLAppSession::pressKey(PLKey key) {
  if (UIControl* control = interface_.controlForKey(key)) {
    // As a click on the control would: its touch-up-inside actions.
    if (reachable(control)) control->sendActionsForControlEvents(UIControlEventTouchUpInside);
    return;
  }
  if (key == PLKeyEscape && measure_.active()) {
    measure_.cancel();
    return;
  }
  if (pressAction(key)) return;
  switch (key) {
    case PLKeyEscape:
      // What is open over the picture goes first; only then does Escape quit.
      if (!notices_.empty() || helpShown_) {
        notices_.clear();
        helpShown_ = false;
      } else {
        quit_ = true;
      }
      return;
    case PLKeyF11:
      if (backend_) backend_->toggleFullscreen();
      return;
    case PLKeyS:
      saveSnapshot();
      return;
    case PLKeyH:
    case PLKeyF1:
      helpShown_ = !helpShown_;
      hintUntil_ = 0;  // the hint has done its work
      return;
    default:
      break;
  }
  // Any other key goes to the views, front to back, until one takes it.
  std::vector<UIView*> views;
  forEachView(window_, [&](UIView* v) { views.push_back(v); });
  for (auto v = views.rbegin(); v != views.rend(); ++v)
    if (reachable(*v) && (*v)->keyPressed(key)) return;
}

bool PLAppSession::pressAction(PLKey key) {
  // Without a place the keys do what they did before: they go to the views.
  const auto it = std::find_if(actionKeys_.begin(), actionKeys_.end(), [key](const auto& k) { return k.first == key; });
  if (it == actionKeys_.end() || !marks_.placeKnown(window_)) return false;
  if (it->second == PLKeyAction::Measure) measure_.start();
  else marks_.toggleScale();
  return true;
}

std::vector<std::pair<PLKey, std::string>> PLAppSession::actionHelp() const {
  std::vector<std::pair<PLKey, std::string>> lines;
  if (!marks_.placeKnown(window_)) return lines;
  for (const auto& [key, action] : actionKeys_) lines.emplace_back(key, PLKeyActionHelp(action));
  return lines;
}

void PLAppSession::saveSnapshot() {
  layout();
  std::string path, error;
  const bool saved = PLWriteNewSnapshot(".", std::time(nullptr), compose(), path, error);
  if (saved) NSLog("snapshot saved as %s", path.c_str());
  else NSLog("%s", error.c_str());
  // The window says so too, where the user looks; headless pictures (the
  // virtual clock's) stay as they were.
  if (NSRunLoop::mainRunLoop()->isVirtual()) return;
  std::error_code ignored;
  const std::string where = std::filesystem::absolute(path, ignored).lexically_normal().string();
  notices_.push_back(saved ? "Snapshot saved as " + where : "Snapshot not saved: " + error);
}

void PLAppSession::layout() {
  if (window_) window_->layoutIfNeeded();
}

void PLAppSession::endTurn() { UIImage::releaseImagesNoOneHolds(); }

void PLAppSession::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  UIApplicationDelegate* delegate = application_ ? application_->delegate() : nullptr;
  if (!delegate) return;
  if (active) delegate->applicationDidBecomeActive(application_);
  else delegate->applicationWillResignActive(application_);
}

void PLAppSession::resize(CGSize size) {
  if (!window_ || !(size.width > 0) || !(size.height > 0)) return;
  size.width = std::min(size.width, float(kPLMaxWindowSide));
  size.height = std::min(size.height, float(kPLMaxWindowSide));
  window_->setFrame({window_->frame().origin, size});
}

uint64_t PLAppSession::framesPresented() const {
  uint64_t frames = 0;
  forEachView(window_, [&](UIView* v) {
    if (auto* layer = dynamic_cast<CAEAGLLayer*>(v->layer())) frames += layer->presentCount();
  });
  return frames;
}

PLStatusBar PLAppSession::statusBar() const {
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

PLImage PLAppSession::compose() const {
  if (window_) {
    PLImage picture = PLComposite(window_, statusBar());
    PLDrawOverlay(picture, overlay());
    return picture;
  }
  // No window: an opaque black picture of the usual size.
  PLImage black{320, 480, std::vector<uint8_t>(320 * 480 * 4, 0)};
  for (size_t i = 3; i < black.rgba.size(); i += 4) black.rgba[i] = 255;
  return black;
}

const PLImage& PLAppSession::composeFrame() {
  if (!window_) {
    picture_ = compose();
    return picture_;
  }
  PLCompositeInto(window_, statusBar(), picture_);
  PLDrawOverlay(picture_, overlay());
  return picture_;
}

bool PLAppSession::pictureChanged() {
  // Built into kept buffers: the frame loop allocates nothing once warmed up.
  std::string& look = look_;
  look.clear();
  // The fields' bytes as they are: the look is only ever compared, and
  // formatting numbers every frame cost more than the comparison.
  const auto add = [&look](const auto& value) { look.append(reinterpret_cast<const char*>(&value), sizeof value); };
  forEachView(window_, [&](UIView* v) {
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
  if (helpShown_ || !notices_.empty() || !hint_.empty()) {
    const PLOverlay o = overlay();
    add(o.notices.size());
    add(int(o.hintOpacity * 64));
    look += o.help;
  }
  look += measure_.prompt();
  if (const PLPlaceMarks marks = marks_.marks(window_, bar.shown ? kPLStatusBarHeight : 0); !marks.empty()) {
    look += "|" + marks.pointerLine + "|";
    for (double x : {double(marks.scaleShown), marks.metresPerPoint, std::round(marks.northDegrees * 10)}) add(x);
  }
  // New frames are counted apart, so the look alone tells whether a frame's
  // picture can be the one composed before.
  const uint64_t presents = framesPresented();
  if (look == lastLook_ && presents == lastPresents_) return false;
  lastLook_.swap(look);
  lastPresents_ = presents;
  return true;
}

const PLImage* PLAppSession::composeChangedFrame() {
  if (window_ && frameCache_.unchanged(window_, lastLook_)) return nullptr;
  if (window_) frameCache_.remember(window_, lastLook_);
  return &composeFrame();
}

std::string PLAppSession::stateLine() const {
  std::string fields;
  forEachView(window_, [&](UIView* v) { v->appendScriptState(fields); });
  // What the interface file asks to report: labels' texts, then buttons' titles.
  for (const auto& [name, view] : interface_.reported)
    if (auto* label = dynamic_cast<UILabel*>(view)) fields += jsonText(name) + ":" + jsonText(label->text()) + ",";
  fields += "\"titles\":{";
  bool first = true;
  for (const auto& [name, view] : interface_.reported)
    if (auto* button = dynamic_cast<UIButton*>(view)) {
      if (!first) fields += ",";
      first = false;
      fields += jsonText(name) + ":" + jsonText(button->currentTitle());
    }
  fields += "},";
  fields += "\"framesDrawn\":" + std::to_string(framesPresented()) + ",";
  fields += "\"time\":" + number(NSRunLoop::mainRunLoop()->now()) + ",";
  fields += "\"active\":" + std::string(active_ ? "1" : "0");
  return "{" + fields + "}";
}
