/*
 * Records what the platform does to a few views and a delegate, so that tests can check events and
 * their order. Keys, gestures, actions and teardown become text lines in one shared log, while
 * touches go to the log of the view that got them. Outlets arrive by name through setValueForKey,
 * which retains them, and each dealloc releases them before its base class runs. The shared log
 * belongs to no object, so it can still be read after the views are gone.
 */
#include "probes.h"

#include <cstdio>

PL_IMPLEMENT_CLASS(ProbeView)
PL_IMPLEMENT_CLASS(ProbeGLView)
PL_IMPLEMENT_CLASS(ProbeDelegate)
PL_IMPLEMENT_CLASS(ProbeObject)

int ProbeView::alive = 0;
// Raised by the constructor and lowered by the destructor, so a value above zero after teardown
// means an object is still held.
int ProbeDelegate::alive = 0;
bool ProbeGLView::failCreation = false;

std::vector<std::string>& probeLog() {
  static std::vector<std::string> log;
  return log;
}

UIView* ProbeView::initWithCoder(NSCoder* coder) {
  if (!UIView::initWithCoder(coder)) return nullptr;
  name = coder->decodeStringForKey("text");
  return this;
}

// Logged before answering, so a key the view declines appears too.
bool ProbeView::keyPressed(PLKey key) {
  probeLog().push_back("key " + std::string(PLKeyName(key)) + " " + name);
  return takesKeys;
}

bool ProbeView::scrollWheel(float steps, CGPoint point) {
  char line[96];
  // The format ends in a space and the name is appended outside the buffer, so a long name is not
  // cut off.
  snprintf(line, sizeof line, "wheel %g at %g,%g ", steps, point.x, point.y);
  probeLog().push_back(line + name);
  return true;
}

bool ProbeView::pinch(float scale, CGPoint point) {
  char line[96];
  // Nine significant digits identify a float exactly: 1.1f is logged as 1.10000002, where plain %g
  // would give 1.1.
  snprintf(line, sizeof line, "pinch %.9g at %g,%g ", scale, point.x, point.y);
  probeLog().push_back(line + name);
  return true;
}

bool ProbeView::twist(float degrees, CGPoint point) {
  char line[96];
  snprintf(line, sizeof line, "twist %.9g at %g,%g ", degrees, point.x, point.y);
  probeLog().push_back(line + name);
  return true;
}

// Describes one touch of the set, which must not be empty; "mine" tells how many of the event's
// touches belong to this view.
void ProbeView::record(const char* phase, const NSSet& touches, UIEvent* event) {
  auto* touch = static_cast<UITouch*>(touches.anyObject());
  CGPoint p = touch->locationInView(this), q = touch->previousLocationInView(this);
  char line[160];
  snprintf(line, sizeof line, "%s %g,%g prev %g,%g taps %d mine %zu", phase, p.x, p.y, q.x, q.y, touch->tapCount(),
           event->touchesForView(this).count());
  touchLog.push_back(line);
}

void ProbeView::appendScriptState(std::string& json) const {
  // Ends in a comma, as in "probe_map":3, so the caller has to continue or close the JSON.
  json += "\"probe_" + name + "\":" + std::to_string(touchLog.size()) + ",";
}

void ProbeView::dealloc() {
  probeLog().push_back("dealloc " + name);
  UIView::dealloc();
}

UIView* ProbeGLView::initWithCoder(NSCoder* coder) {
  if (failCreation) {  // as a view whose drawing context cannot be made
    // The caller gets only null back, so the object gives up its own reference here.
    release();
    return nullptr;
  }
  if (!ProbeView::initWithCoder(coder)) return nullptr;
  // True if any outlet was already connected when decoding ended.
  outletsSetWhileDecoding = mapButton || viewButton || panOrbitButton || upButton || walkFly;
  return this;
}

namespace {
template <class T>
bool keep(T*& slot, NSObject* value) {
  auto* typed = dynamic_cast<T*>(value);
  // An object of the wrong type is refused and the slot keeps its old value.
  if (value && !typed) return false;
  if (!typed) {  // cleared
    if (slot) slot->release();
    slot = nullptr;
    return true;
  }
  // Retain comes before release because both may be the same object, held only by this slot.
  typed->retain();
  if (slot) slot->release();
  slot = typed;
  return true;
}
template <class T>
void drop(T*& slot) {
  if (slot) slot->release();
  slot = nullptr;
}
}  // namespace

bool ProbeGLView::setValueForKey(std::string_view key, NSObject* value) {
  if (key == "mapButton") return keep(mapButton, value);
  if (key == "viewButton") return keep(viewButton, value);
  if (key == "panOrbitButton") return keep(panOrbitButton, value);
  if (key == "upButton") return keep(upButton, value);
  if (key == "walkFly") return keep(walkFly, value);
  return false;
}

SEL ProbeGLView::selectorForName(std::string_view name) const {
  static const struct {
    const char* name;
    SEL sel;
  } actions[] = {
      {"pushMapButton:",
       [](NSObject*, NSObject* sender) {
         probeLog().push_back(std::string("pushMapButton ") + (dynamic_cast<UIButton*>(sender) ? "from button" : "?"));
       }},
      {"pushViewButton:", [](NSObject*, NSObject*) { probeLog().push_back("pushViewButton"); }},
      {"panOrbitButton:", [](NSObject*, NSObject*) { probeLog().push_back("panOrbitButton"); }},
      {"pushUpButton:", [](NSObject*, NSObject*) { probeLog().push_back("pushUpButton"); }},
  };
  // Names match with their colon, so "pushMapButton" alone finds nothing.
  for (const auto& a : actions)
    if (name == a.name) return a.sel;
  return nullptr;
}

void ProbeGLView::dealloc() {
  drop(mapButton);
  drop(viewButton);
  drop(panOrbitButton);
  drop(upButton);
  drop(walkFly);
  ProbeView::dealloc();
}

bool ProbeDelegate::setValueForKey(std::string_view key, NSObject* value) {
  if (key == "window") return keep(window, value);
  if (key == "glView") return keep(glView, value);
  return false;
}

void ProbeDelegate::dealloc() {
  probeLog().push_back("dealloc delegate");
  // The delegate's line is logged first, so it precedes those of any views that these releases
  // destroy.
  drop(glView);
  drop(window);
  NSObject::dealloc();
}
