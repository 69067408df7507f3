/*
 * Walks the view tree depth first, hidden views included, and compares each drawing layer's
 * address and picture version with the remembered list.
 */
#include "render/FrameCache.h"

#include "UIKit.h"

namespace {

template <class Fn>
void forEachLayer(UIView* view, const Fn& fn) {
  if (!view) return;
  if (auto* layer = dynamic_cast<const CAEAGLLayer*>(view->layer())) fn(layer);
  for (UIView* sub : view->subviews()) forEachLayer(sub, fn);
}

}  // namespace

bool PLFrameCache::unchanged(UIWindow* window, const std::string& look) const {
  if (!valid_ || look != look_) return false;
  size_t i = 0;
  bool same = true;
  forEachLayer(window, [&](const CAEAGLLayer* layer) {
    if (!same) return;
    // Order counts: swapped layers differ, and one beyond the list's end fails the bound check.
    same = i < layers_.size() && layers_[i] == std::make_pair(layer, layer->pictureVersion());
    ++i;
  });
  // Catches removed layers: two matching of three remembered leaves i at 2.
  return same && i == layers_.size();
}

void PLFrameCache::remember(UIWindow* window, const std::string& look) {
  look_ = look;
  layers_.clear();
  forEachLayer(window, [&](const CAEAGLLayer* layer) { layers_.emplace_back(layer, layer->pictureVersion()); });
  valid_ = true;
}

void PLFrameCache::forget() {
  // look_ can stay, since unchanged() tests valid_ first.
  valid_ = false;
  layers_.clear();
}
