// The picture operations that turn a map into an application icon.
#pragma once
#include "EAGL.h"

struct IconSquare {
  int x = 0, y = 0, side = 0;  // pixels of the source picture
};

struct IconFrame {
  int margin = 0;                        // transparent pixels around the shape
  double radius = 0;                     // corner radius of the shape, pixels
  double border = 0;                     // width of the line along the shape's edge, pixels
  uint8_t borderRgba[4] = {0, 0, 0, 0};  // its colour; alpha is its opacity
};

// The square of `side` source pixels centred on (cx, cy) given as fractions of
// the picture's width and height, moved inside the picture when it overhangs.
IconSquare IconCentredSquare(const PLImage& source, double cx, double cy, double sideFraction);

// Box-filters `square` of `source` (which must lie inside it) down to `size`
// pixels a side. Every source pixel counts by the area it covers of each output
// pixel, colours weighted by their alpha; integer arithmetic, so the result is
// the same on every machine.
PLImage IconScaleSquare(const PLImage& source, IconSquare square, int size);

// Places `content` in a picture of `content.width + 2 * margin` pixels a side
// inside a rounded square, with the border line drawn just inside its edge and
// everything outside transparent; edges anti-aliased with 4 x 4 samples a pixel.
PLImage IconApplyFrame(const PLImage& content, const IconFrame& frame);
