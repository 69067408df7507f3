// Image resources: PNG files of the main bundle, decoded once and cached by name.
#include <map>
#include <string>

#include "ImageData.h"
#include "Png.h"
#include "UIKit.h"

PL_IMPLEMENT_CLASS(UIImage)

namespace {

// Never destroyed, so the cached images stay reachable until exit.
std::map<std::string, UIImage*>& cache() {
  static auto* images = new std::map<std::string, UIImage*>;
  return *images;
}

// The platform's limits for an image that is to become a texture.
constexpr int kMaxSide = 8192;
constexpr long kMaxPixels = 64L << 20;

}  // namespace

UIImage* UIImage::imageNamed(const std::string& name) {
  auto cached = cache().find(name);
  if (cached != cache().end()) return cached->second;

  // "map1.png" is resource "map1" of type "png"; a bare name means a PNG.
  size_t dot = name.rfind('.');
  std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string type = dot == std::string::npos || dot == 0 ? "png" : name.substr(dot + 1);
  auto path = NSBundle::mainBundle()->pathForResource(base, type);
  if (!path) return nullptr;  // a missing image is not an error

  PLImage pixels;
  std::string error;
  if (!PLReadPng(*path, pixels, error, kMaxSide, kMaxPixels)) {
    NSLog("%s", error.c_str());
    return nullptr;
  }
  auto* image = static_cast<UIImage*>(classObject()->alloc());
  image->image_ = PLImageCreateFromStraight(std::move(pixels));
  cache()[name] = image;
  return image;
}

void UIImage::clearCacheForTesting() {
  for (auto& [name, image] : cache()) image->release();
  cache().clear();
}

void UIImage::dealloc() {
  PLImageDestroy(image_);
  image_ = nullptr;
  NSObject::dealloc();
}
