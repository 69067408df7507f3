/*
 * Offers events and keys to the pointer's marks and the measurement ahead of the views. takes()
 * and pressKey() answer true when the input ends here and false when it is left for others.
 * pressKey() starts the measurement that takes() then feeds with clicks, and both rely on the
 * window set by attach().
 */
#include "SessionPlace.h"

#include <algorithm>

#include "render/Compositor.h"

void PLSessionPlace::reset() {
  marks_ = {};
  measure_.cancel();
  swallowed_.clear();
}

bool PLSessionPlace::takes(const PLInputEvent& e, std::string& notice) {
  const CGPoint p{e.x, e.y};
  const bool mouse = e.touchId == 0 && (e.kind == PLInputEvent::TouchDown || e.kind == PLInputEvent::TouchMove);
  // A held mouse arrives as touch 0, so the pointer follows it here while the event still goes on
  // to the checks below.
  if (e.kind == PLInputEvent::PointerMove || mouse) marks_.pointerAt(p);
  if (e.kind == PLInputEvent::PointerMove) return true;
  const bool touch = e.kind == PLInputEvent::TouchDown || e.kind == PLInputEvent::TouchMove ||
                     e.kind == PLInputEvent::TouchUp || e.kind == PLInputEvent::TouchCancel;
  // Tested before active(), so the moves and end of a measuring click are held back even if that
  // click ended the measurement.
  if (touch && swallowed_.count(e.touchId)) {
    if (e.kind == PLInputEvent::TouchUp || e.kind == PLInputEvent::TouchCancel) swallowed_.erase(e.touchId);
    return true;
  }
  if (e.kind != PLInputEvent::TouchDown || !measure_.active()) return false;
  notice = measure_.click(window_, p);
  swallowed_.insert(e.touchId);
  return true;
}

bool PLSessionPlace::pressKey(PLKey key) {
  // Without a place the keys do what they did before: they go to the views.
  const auto& keys = interface_.actionKeys;
  const auto it = std::find_if(keys.begin(), keys.end(), [key](const auto& k) { return k.first == key; });
  if (it == keys.end() || !marks_.placeKnown(window_)) return false;
  if (it->second == PLKeyAction::Measure) measure_.start();
  else marks_.toggleScale();
  return true;
}

bool PLSessionPlace::cancelMeasure() {
  if (!measure_.active()) return false;
  measure_.cancel();
  return true;
}

PLPlaceMarks PLSessionPlace::marks() const {
  const UIApplication* app = UIApplication::sharedApplication();
  // With no application object or a hidden status bar, no height is kept free.
  return marks_.marks(window_, app && !app->isStatusBarHidden() ? kPLStatusBarHeight : 0);
}

std::vector<std::pair<PLKey, std::string>> PLSessionPlace::helpLines() const {
  std::vector<std::pair<PLKey, std::string>> lines;
  if (!marks_.placeKnown(window_)) return lines;
  for (const auto& [key, action] : interface_.actionKeys) lines.emplace_back(key, PLKeyActionHelp(action));
  return lines;
}
