/*
 * Turns float images into 8-bit RGB rows and moves such rows to and from PNG files. Painted
 * pictures pass through toPixels before writePng, while readPng fills the same structure straight
 * from disk.
 */
#include "Png.h"

#include "image/Png.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace place {

namespace {
uint8_t toByte(float v, int step) {
  // Rounds to the nearest multiple of `step`. With step 2, full white gives lround(127.5) * 2 =
  // 256, which would wrap to 0 in a byte, so the cap holds it at 254.
  const long q = step * std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f / static_cast<float>(step));
  return static_cast<uint8_t>(std::min(q, 255L - 255L % step));
}

}  // namespace

Pixels toPixels(const Image& img, int step) {
  Pixels p{img.w, img.h, std::vector<uint8_t>(static_cast<size_t>(img.w) * img.h * 3)};
  for (size_t i = 0; i < img.px.size(); ++i) {
    p.rgb[i * 3] = toByte(img.px[i].r, step);
    p.rgb[i * 3 + 1] = toByte(img.px[i].g, step);
    p.rgb[i * 3 + 2] = toByte(img.px[i].b, step);
  }
  return p;
}

bool writePng(const std::string& path, const Pixels& px, std::string& error) {
  if (px.rgb.size() != static_cast<size_t>(px.w) * px.h * 3) {
    error = path + ": the pixels do not fill a " + std::to_string(px.w) + " x " + std::to_string(px.h) + " image";
    return false;
  }
  return PLWritePngPixels(path, px.w, px.h, 3, px.rgb.data(), PLPngStyle::Small, error);
}

bool readPng(const std::string& path, Pixels& px, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = path + ": " + image.message;
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  px.w = static_cast<int>(image.width);
  px.h = static_cast<int>(image.height);
  // With no background colour given, libpng composites transparent pixels onto this buffer, so the
  // zero fill makes them black.
  px.rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, px.rgb.data(), 0, nullptr)) {
    error = path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace place
