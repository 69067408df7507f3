// PNG files through libpng: 8-bit RGB without alpha, strongest compression.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Raster.h"

namespace place {

struct Pixels {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;  // top row first, 3 bytes a pixel
};

// Colours to bytes; with `step` 2 only even values are used, which keeps a
// busy photographic picture's file smaller at no visible cost.
Pixels toPixels(const Image& img, int step = 1);
// Answers false, with a reason in `error`, when the file cannot be written.
bool writePng(const std::string& path, const Pixels& px, std::string& error);
// Decodes any PNG to 8-bit RGB (alpha dropped). Answers false on failure.
bool readPng(const std::string& path, Pixels& px, std::string& error);

}  // namespace place
