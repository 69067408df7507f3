// Image resources: PNG files of the main bundle, decoded once and cached by name.
#include <sys/stat.h>

#include <future>
#include <map>
#include <optional>
#include <string>

#include "UIKit.h"
#include "foundation/Limits.h"
#include "gl/ImageData.h"
#include "image/Png.h"

PL_IMPLEMENT_CLASS(UIImage)

namespace {

// Never destroyed, so the cached images stay reachable until exit.
std::map<std::string, UIImage*>& cache() {
  static auto* images = new std::map<std::string, UIImage*>;
  return *images;
}

// Prefetching decodes side by side: a few images, of a few times the size of
// the shipped maps; others decode on demand only.
constexpr size_t kMaxPrefetched = 8;
constexpr off_t kMaxPrefetchedBytes = 32 << 20;

struct Decoded {
  CGImageRef image = nullptr;  // nullptr: see error
  std::string error;
};

Decoded Decode(const std::string& path) {
  PLImage pixels;
  Decoded result;
  if (PLReadPng(path, pixels, result.error, kPLMaxImageSide, kPLMaxImagePixels))
    result.image = PLImageCreateFromStraight(std::move(pixels));
  return result;
}

// Decodings started ahead of time, by resource name ("picture.png").
std::map<std::string, std::future<Decoded>>& pending() {
  static auto* decodings = new std::map<std::string, std::future<Decoded>>;
  return *decodings;
}

std::optional<std::string> ResourcePath(const std::string& name) {
  // "picture.png" is resource "picture" of type "png"; a bare name means a PNG.
  size_t dot = name.rfind('.');
  std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string type = dot == std::string::npos || dot == 0 ? "png" : name.substr(dot + 1);
  return NSBundle::mainBundle()->pathForResource(base, type);
}

}  // namespace

void UIImage::prefetchImages(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (pending().size() >= kMaxPrefetched) return;
    if (cache().count(name) || pending().count(name)) continue;
    auto path = ResourcePath(name);
    struct stat st;
    if (path && stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxPrefetchedBytes)
#ifdef __EMSCRIPTEN__
      // No threads in the page: decoded when first asked for.
      pending()[name] = std::async(std::launch::deferred, Decode, *path);
#else
      pending()[name] = std::async(std::launch::async, Decode, *path);
#endif
  }
}

void UIImage::releaseImagesNoOneHolds() {
  for (auto it = cache().begin(); it != cache().end();) {
    if (it->second->retainCount() == 1) {
      it->second->release();
      it = cache().erase(it);
    } else {
      ++it;
    }
  }
}

size_t UIImage::cachedImageCountForTesting() { return cache().size() + pending().size(); }

UIImage* UIImage::imageNamed(const std::string& name) {
  auto cached = cache().find(name);
  if (cached != cache().end()) return cached->second;

  Decoded decoded;
  auto started = pending().find(name);
  if (started != pending().end()) {
    decoded = started->second.get();
    pending().erase(started);
  } else {
    auto path = ResourcePath(name);
    if (!path) return nullptr;  // a missing image is not an error
    decoded = Decode(*path);
  }
  if (!decoded.image) {
    NSLog("%s", decoded.error.c_str());
    return nullptr;
  }
  auto* image = static_cast<UIImage*>(classObject()->alloc());
  image->image_ = decoded.image;
  cache()[name] = image;
  return image;
}

void UIImage::clearCacheForTesting() { forgetBundleImages(); }

void UIImage::forgetBundleImages() {
  for (auto& [name, decoding] : pending()) PLImageDestroy(decoding.get().image);
  pending().clear();
  for (auto& [name, image] : cache()) image->release();
  cache().clear();
}

void UIImage::dealloc() {
  PLImageDestroy(image_);
  image_ = nullptr;
  NSObject::dealloc();
}
