/*
 * Fills the planar frame in one pass over 2 x 2 blocks, each giving four luma bytes and one byte
 * in both chroma planes, which is why width and height must be even.
 */
#include "Yuv.h"

void PLRgbaToYuv(const PLImage& picture, PLYuvFrame& out) {
  const int w = out.width, h = out.height;
  out.data.resize(size_t(w) * h * 3 / 2);
  uint8_t* y = out.data.data();
  uint8_t* u = y + size_t(w) * h;
  uint8_t* v = u + size_t(w / 2) * (h / 2);
  const int pw = picture.width, ph = picture.height;
  const auto pixel = [&](int px, int py, int& r, int& g, int& b) {
    if (px < pw && py < ph) {
      const uint8_t* p = picture.rgba.data() + (size_t(py) * pw + px) * 4;
      r = p[0], g = p[1], b = p[2];
    } else {
      r = g = b = 0;
    }
  };
  for (int row = 0; row < h; row += 2) {
    for (int col = 0; col < w; col += 2) {
      int sr = 0, sg = 0, sb = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          int r, g, b;
          pixel(col + dx, row + dy, r, g, b);
          y[size_t(row + dy) * w + col + dx] = PLLuma(r, g, b);
          sr += r, sg += g, sb += b;
        }
      // The mean of the four pixels, then the chroma weights, rounded.
      const int r = (sr + 2) >> 2, g = (sg + 2) >> 2, b = (sb + 2) >> 2;
      const size_t c = size_t(row / 2) * (w / 2) + col / 2;
      // Each set of weights sums to 0, so any grey lands on 128. Pure blue gives (112 * 255 + 128)
      // >> 8 = 112, so U is 240, the top of the range.
      u[c] = uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
      v[c] = uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    }
  }
}
