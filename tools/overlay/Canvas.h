// The overlay library's own pieces: coverage boxes, blending and labels.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Overlay.h"

// 8-bit coverage over a pixel box [x0, x1) x [y0, y1) of the canvas.
struct CoverageBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::vector<uint8_t> values;
  void reset(int bx0, int by0, int bx1, int by1);
  uint8_t at(int x, int y) const { return values[size_t(y - y0) * size_t(x1 - x0) + size_t(x - x0)]; }
  void raise(int x, int y, uint8_t v) {
    uint8_t& slot = values[size_t(y - y0) * size_t(x1 - x0) + size_t(x - x0)];
    if (v > slot) slot = v;
  }
};

// Blends a colour over the canvas by the box's coverage times `alpha`.
void BlendCoverage(OverlayCanvas& c, const CoverageBox& box, uint8_t r, uint8_t g, uint8_t b, uint8_t alpha);

float MarkerRadius(const OverlayStyle& s);
void DrawLinesAndMarkers(OverlayCanvas& c, const std::vector<OverlayFeatures>& files,
                         const std::vector<OverlayStyle>& styles);

// A label to set beside a marker at (x, y) whose drawn radius is `clearance`.
struct LabelRequest {
  double x, y;
  float clearance;
  std::string text;
};

// The text size a label takes on a map of this size, in pixels.
int LabelPixelSize(int width, int height);

// Sets each label in turn at the first of its places (right, left, above,
// below the marker) that stays inside the picture and clear of the labels
// and markers already there; one with no such place is left out.
OverlayLabelCount PlaceLabels(OverlayCanvas& c, const std::vector<LabelRequest>& labels, const std::string& fontPath);
