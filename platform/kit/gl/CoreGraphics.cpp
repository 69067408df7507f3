// Bitmap images and bitmap contexts: enough to draw a decoded image into a
// caller's RGBA buffer, premultiplied, with source-over compositing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gl/ImageData.h"

struct CGColorSpace {
  const char* name;
};

struct CGContext {
  uint8_t* data;
  size_t width, height, bytesPerRow;
};

namespace {

CGColorSpace deviceRGB{"DeviceRGB"};

// Rounded c * a / 255.
inline uint8_t scale255(unsigned c, unsigned a) { return uint8_t((c * a + 127) / 255); }

// Source-over with premultiplied colours: dst = src + dst * (1 - src alpha).
inline void sourceOver(uint8_t* dst, const uint8_t* src) {
  unsigned alpha = src[3];
  if (alpha == 255) {
    memcpy(dst, src, 4);
  } else if (alpha != 0) {
    for (int i = 0; i < 4; ++i) dst[i] = uint8_t(std::min(255u, src[i] + unsigned(scale255(dst[i], 255 - alpha))));
  }
}

// The half-open range of pixel indices whose centres lie in [start, start + length).
void coveredRange(double start, double length, size_t limit, size_t& first, size_t& end) {
  double lo = std::clamp(std::ceil(start - 0.5), 0.0, double(limit));
  double hi = std::clamp(std::ceil(start + length - 0.5), 0.0, double(limit));
  first = size_t(lo);
  end = std::max(first, size_t(hi));
}

}  // namespace

CGImageRef PLImageCreateFromStraight(PLImage&& straight) {
  auto* image = new CGImage;
  image->width = size_t(straight.width);
  image->height = size_t(straight.height);
  image->rgba = std::move(straight.rgba);
  uint8_t* p = image->rgba.data();
  for (size_t i = 0, n = image->rgba.size(); i + 3 < n; i += 4) {
    unsigned alpha = p[i + 3];
    if (alpha == 255) continue;
    for (int c = 0; c < 3; ++c) p[i + c] = scale255(p[i + c], alpha);
  }
  return image;
}

void PLImageDestroy(CGImageRef image) { delete image; }

size_t CGImageGetWidth(CGImageRef image) { return image ? image->width : 0; }
size_t CGImageGetHeight(CGImageRef image) { return image ? image->height : 0; }
CGColorSpaceRef CGImageGetColorSpace(CGImageRef image) { return image ? &deviceRGB : nullptr; }

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent, size_t bytesPerRow,
                                   CGColorSpaceRef space, uint32_t bitmapInfo) {
  if (data == nullptr || width == 0 || height == 0 || bitsPerComponent != 8) return nullptr;
  if (bitmapInfo != kCGImageAlphaPremultipliedLast) return nullptr;
  if (space != nullptr && space != &deviceRGB) return nullptr;
  if (width > SIZE_MAX / 4 || bytesPerRow < width * 4) return nullptr;
  if (height > SIZE_MAX / bytesPerRow) return nullptr;
  return new CGContext{static_cast<uint8_t*>(data), width, height, bytesPerRow};
}

void CGContextRelease(CGContextRef context) { delete context; }

void CGContextDrawImage(CGContextRef context, CGRect rect, CGImageRef image) {
  if (context == nullptr || image == nullptr || image->width == 0 || image->height == 0) return;
  double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
  if (w < 0) x += w, w = -w;
  if (h < 0) y += h, h = -h;
  if (!(w > 0) || !(h > 0) || !std::isfinite(x) || !std::isfinite(y)) return;

  // Columns left to right; rows counted from the bottom edge, as the rect is.
  size_t firstColumn, endColumn, firstUp, endUp;
  coveredRange(x, w, context->width, firstColumn, endColumn);
  coveredRange(y, h, context->height, firstUp, endUp);
  if (firstColumn == endColumn || firstUp == endUp) return;

  // Nearest source column for each covered bitmap column.
  std::vector<size_t> sourceColumn(endColumn - firstColumn);
  for (size_t c = firstColumn; c < endColumn; ++c) {
    double u = (double(c) + 0.5 - x) / w * double(image->width);
    sourceColumn[c - firstColumn] = std::min(image->width - 1, size_t(std::max(0.0, u)));
  }
  for (size_t up = firstUp; up < endUp; ++up) {
    // The image's top row lands at the rect's top edge.
    double v = (y + h - (double(up) + 0.5)) / h * double(image->height);
    size_t sourceRow = std::min(image->height - 1, size_t(std::max(0.0, v)));
    const uint8_t* src = image->rgba.data() + sourceRow * image->width * 4;
    uint8_t* dst = context->data + (context->height - 1 - up) * context->bytesPerRow;
    for (size_t c = firstColumn; c < endColumn; ++c) sourceOver(dst + c * 4, src + sourceColumn[c - firstColumn] * 4);
  }
}
