/*
 * Cuts a square out of a picture, shrinks it by area averaging and sets it in a rounded, bordered
 * shape. The caller passes the square from IconCentredSquare to IconScaleSquare, and that picture
 * to IconApplyFrame. Pixels are four bytes each, row by row, with colours not multiplied by their
 * alpha. Scaling is done in whole numbers; placing the square and testing the shape's edge use
 * floating point.
 */
#include "IconImage.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kSamples = 4;  // per pixel and axis, for the anti-aliased edge

struct Span {
  int first = 0;                 // first source pixel
  std::vector<uint64_t> weight;  // its overlap and the following pixels', 1/size units
};

// Output pixel i of `size` covers source [start*size + i*side, start*size + (i+1)*side)
// in units of 1/size source pixel: whole numbers throughout.
std::vector<Span> Spans(int start, int side, int size) {
  std::vector<Span> spans(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) {
    // For start 0, side 5 and size 2, output pixel 0 covers units 0 to 5 and gets weights 2, 2, 1
    // from source pixel 0 on; pixel 1 covers 5 to 10 and gets 1, 2, 2 from source pixel 2 on. The
    // weights of a span add up to side.
    int64_t from = int64_t(start) * size + int64_t(i) * side;
    int64_t to = from + side;
    Span& span = spans[size_t(i)];
    span.first = int(from / size);
    for (int64_t p = span.first; p * size < to; ++p) {
      int64_t lo = std::max(from, p * size), hi = std::min(to, (p + 1) * size);
      span.weight.push_back(uint64_t(hi - lo));
    }
  }
  return spans;
}

// Signed distance from (x, y) to the edge of the square [0, n]^2 with corners
// rounded by r: negative inside.
double RoundedSquareDistance(double x, double y, double n, double r) {
  double half = n / 2;
  // Folds the four corners into one and measures from the centre of its arc. With n 240 and r 40
  // the middle gives -120, and the point (0, 0) gives hypot(40, 40) - 40, about 16.6, so it is
  // outside.
  double qx = std::fabs(x - half) - (half - r), qy = std::fabs(y - half) - (half - r);
  double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - r;
}

// Rounds to nearest; parts must be above 0 and bParts no larger than it.
uint8_t Mix(uint8_t a, uint8_t b, int bParts, int parts) {
  return uint8_t((a * (parts - bParts) + b * bParts + parts / 2) / parts);
}

}  // namespace

IconSquare IconCentredSquare(const PLImage& source, double cx, double cy, double sideFraction) {
  IconSquare square;
  // Capped by both dimensions, which keeps the upper bound of the clamp below from going negative.
  square.side = std::min({int(std::lround(sideFraction * source.width)), source.width, source.height});
  auto place = [&](double centre, int extent) {
    int start = int(std::lround(centre * extent)) - square.side / 2;
    // A centre of 0.9 on 1000 pixels with side 400 would start at 700; it is moved back to 600.
    return std::clamp(start, 0, extent - square.side);
  };
  square.x = place(cx, source.width);
  square.y = place(cy, source.height);
  return square;
}

PLImage IconScaleSquare(const PLImage& source, IconSquare square, int size) {
  PLImage out;
  out.width = out.height = size;
  out.rgba.assign(size_t(size) * size * 4, 0);
  std::vector<Span> columns = Spans(square.x, square.side, size);
  std::vector<Span> rows = Spans(square.y, square.side, size);
  for (int oy = 0; oy < size; ++oy) {
    const Span& row = rows[size_t(oy)];
    for (int ox = 0; ox < size; ++ox) {
      const Span& column = columns[size_t(ox)];
      uint64_t colour[3] = {0, 0, 0}, alpha = 0, area = 0;
      for (size_t j = 0; j < row.weight.size(); ++j) {
        const uint8_t* line = &source.rgba[(size_t(row.first + int(j)) * size_t(source.width)) * 4];
        for (size_t i = 0; i < column.weight.size(); ++i) {
          const uint8_t* p = line + size_t(column.first + int(i)) * 4;
          uint64_t w = row.weight[j] * column.weight[i];
          // Weighting by alpha keeps transparent pixels from tinting the result: an opaque 200 and
          // a clear 0 in equal shares give colour 200 at alpha 128.
          for (int c = 0; c < 3; ++c) colour[c] += w * p[3] * p[c];
          alpha += w * p[3];
          area += w;
        }
      }
      uint8_t* q = &out.rgba[(size_t(oy) * size_t(size) + size_t(ox)) * 4];
      // With no alpha at all there is no colour to recover, and the division is avoided.
      for (int c = 0; c < 3; ++c) q[c] = alpha ? uint8_t((colour[c] + alpha / 2) / alpha) : 0;
      q[3] = uint8_t((alpha + area / 2) / area);
    }
  }
  return out;
}

PLImage IconApplyFrame(const PLImage& content, const IconFrame& frame) {
  // The width serves for both directions, so content must be square.
  int n = content.width;
  PLImage out;
  out.width = out.height = n + 2 * frame.margin;
  out.rgba.assign(size_t(out.width) * size_t(out.height) * 4, 0);
  const int samples = kSamples * kSamples;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      int inside = 0, onBorder = 0;
      for (int s = 0; s < samples; ++s) {
        // Samples sit at 1/8, 3/8, 5/8 and 7/8 of the pixel on each axis.
        double sx = x + (s % kSamples + 0.5) / kSamples, sy = y + (s / kSamples + 0.5) / kSamples;
        double d = RoundedSquareDistance(sx, sy, n, frame.radius);
        if (d < 0) ++inside;
        if (d < 0 && d > -frame.border) ++onBorder;
      }
      // Leaves the pixel transparent, and keeps parts above 0 for Mix.
      if (inside == 0) continue;
      const uint8_t* p = &content.rgba[(size_t(y) * size_t(n) + size_t(x)) * 4];
      uint8_t* q = &out.rgba[(size_t(y + frame.margin) * size_t(out.width) + size_t(x + frame.margin)) * 4];
      // The border covers its share of the inside samples at its own opacity.
      int borderParts = onBorder * frame.borderRgba[3], parts = inside * 255;
      for (int c = 0; c < 3; ++c) q[c] = Mix(p[c], frame.borderRgba[c], borderParts, parts);
      // The shape's edge fades through alpha alone: opaque content with 8 of 16 samples inside
      // gets 128.
      q[3] = uint8_t((p[3] * inside + samples / 2) / samples);
    }
  }
  return out;
}
