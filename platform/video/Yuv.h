// Pictures as the video formats take them: planar 4:2:0, limited range,
// with the usual standard-definition weights, in whole numbers so every
// machine makes the same bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/Image.h"

struct PLYuvFrame {
  int width = 0, height = 0;  // even
  std::vector<uint8_t> data;  // Y (width x height), then U, then V (each width/2 x height/2)
};

// Converts `picture` into `out` (already sized width x height): pixels beyond
// the picture are black, so a picture of another size is cut or padded.
void PLRgbaToYuv(const PLImage& picture, PLYuvFrame& out);
// Y of one pixel, for checking the conversion.
inline uint8_t PLLuma(int r, int g, int b) { return uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
