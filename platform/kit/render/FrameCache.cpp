#include "render/FrameCache.h"

#include "UIKit.h"

namespace {

template <class Fn>
void forEachLayer(UIView* view, const Fn& fn) {
  if (!view) return;
  if (auto* layer = dynamic_cast<const CAEAGLLayer*>(view->layer())) fn(layer);
  for (UIView* sub : view->subviews()) forEachLayer(sub, fn);
}

bool samePicture(const PLImage& a, const PLImage& b) {
  return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

}  // namespace

bool PLFrameCache::unchanged(UIWindow* window, const std::string& look) const {
  if (!valid_ || look != look_) return false;
  size_t i = 0;
  bool same = true;
  forEachLayer(window, [&](const CAEAGLLayer* layer) {
    if (!same) return;
    same = i < layers_.size() && layers_[i] == layer && samePicture(pictures_[i], layer->presentedPicture());
    ++i;
  });
  return same && i == layers_.size();
}

void PLFrameCache::remember(UIWindow* window, const std::string& look) {
  look_ = look;
  size_t i = 0;
  forEachLayer(window, [&](const CAEAGLLayer* layer) {
    if (i == layers_.size()) {
      layers_.push_back(nullptr);
      pictures_.emplace_back();
    }
    layers_[i] = layer;
    const PLImage& p = layer->presentedPicture();
    PLImage& kept = pictures_[i];
    kept.width = p.width;
    kept.height = p.height;
    kept.rgba.assign(p.rgba.begin(), p.rgba.end());
    ++i;
  });
  layers_.resize(i);
  pictures_.resize(i);
  valid_ = true;
}

void PLFrameCache::forget() {
  valid_ = false;
  layers_.clear();
  pictures_.clear();
}
