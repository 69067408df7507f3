// Lines with a halo and round markers, anti-aliased by each pixel's distance
// to the shape, so they read on the satellite view and the street map alike.
#include <algorithm>
#include <cmath>

#include "Canvas.h"
#include "Overlay.h"

namespace {

constexpr float kHalo = 1.5f;        // pixels of light edge round a line
constexpr uint8_t kHaloAlpha = 190;  // how much of the picture the halo hides

struct Pixel {
  double x, y;
};

// Row 0 is the top of the picture, so y is measured down from maxY while x is measured up from
// minX. With minY 0, maxY 100 and height 200, a point at y 75 lands at 50. The result keeps its
// fraction and may lie outside the picture; the drawing code does the clipping.
Pixel toPixel(const OverlayCanvas& c, const OverlayPoint& p) {
  return {(p.x - c.minX) / (c.maxX - c.minX) * c.width, (c.maxY - p.y) / (c.maxY - c.minY) * c.height};
}

// Distance from (px, py) to the segment a-b.
float segmentDistance(double px, double py, Pixel a, Pixel b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  // t is the position of the nearest point along a-b, 0 at a and 1 at b. Two equal points give
  // len2 0 and are treated as a single dot instead of dividing by zero.
  double t = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0;
  // Holding t within the segment measures pixels beyond an end from that end itself, which gives
  // strokes round ends and round joints.
  t = std::clamp(t, 0.0, 1.0);
  const double ex = a.x + t * dx - px, ey = a.y + t * dy - py;
  return float(std::sqrt(ex * ex + ey * ey));
}

// Coverage of a pixel by a stroke of half-width r whose centre line lies `d` away.
uint8_t coverage(float d, float r) { return uint8_t(std::clamp(r + 0.5f - d, 0.0f, 1.0f) * 255.0f + 0.5f); }

// The line's and its halo's coverage over the line's bounding box, taking the
// most of any segment so that joints are not drawn twice.
void strokeCoverage(const OverlayCanvas& c, const std::vector<Pixel>& line, float width, CoverageBox& core,
                    CoverageBox& halo) {
  const float r = width / 2, rh = r + kHalo;
  // The line must hold at least one point, since line[0] seeds the bounds.
  double x0 = line[0].x, x1 = x0, y0 = line[0].y, y1 = y0;
  for (const Pixel& p : line)
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  // The soft edge reaches half a pixel past the halo, so the box is padded by rh and one pixel
  // more. Its upper bounds are exclusive.
  const int bx0 = std::max(0, int(std::floor(x0 - rh - 1))), by0 = std::max(0, int(std::floor(y0 - rh - 1)));
  const int bx1 = std::min(c.width, int(std::ceil(x1 + rh + 1))), by1 = std::min(c.height, int(std::ceil(y1 + rh + 1)));
  core.reset(bx0, by0, bx1, by1);
  halo.reset(bx0, by0, bx1, by1);
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const Pixel a = line[i], b = line[i + 1];
    // Each segment visits only its own padded box, so a long diagonal line doesn't test every
    // pixel of its bounding box against every segment.
    const int sx0 = std::max(bx0, int(std::floor(std::min(a.x, b.x) - rh - 1)));
    const int sx1 = std::min(bx1, int(std::ceil(std::max(a.x, b.x) + rh + 1)));
    const int sy0 = std::max(by0, int(std::floor(std::min(a.y, b.y) - rh - 1)));
    const int sy1 = std::min(by1, int(std::ceil(std::max(a.y, b.y) + rh + 1)));
    for (int y = sy0; y < sy1; ++y)
      for (int x = sx0; x < sx1; ++x) {
        // Distances are taken from the pixel's centre. At width 3, r is 1.5 and rh is 3, so a
        // pixel 1.6 away gets a core coverage of about 0.4 and the full halo.
        const float d = segmentDistance(x + 0.5, y + 0.5, a, b);
        // Beyond this distance even the halo's coverage is zero, and the core is narrower still.
        if (d > rh + 0.5f) continue;
        core.raise(x, y, coverage(d, r));
        halo.raise(x, y, coverage(d, rh));
      }
  }
}

void strokeDisc(const OverlayCanvas& c, Pixel centre, float radius, CoverageBox& core, CoverageBox& halo) {
  const float rh = radius + kHalo;
  const int x0 = std::max(0, int(std::floor(centre.x - rh - 1))),
            x1 = std::min(c.width, int(std::ceil(centre.x + rh + 1)));
  const int y0 = std::max(0, int(std::floor(centre.y - rh - 1))),
            y1 = std::min(c.height, int(std::ceil(centre.y + rh + 1)));
  core.reset(x0, y0, x1, y1);
  halo.reset(x0, y0, x1, y1);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const float d = float(std::hypot(x + 0.5 - centre.x, y + 0.5 - centre.y));
      core.raise(x, y, coverage(d, radius));
      halo.raise(x, y, coverage(d, rh));
    }
}

void paint(OverlayCanvas& c, const CoverageBox& halo, const CoverageBox& core, const OverlayStyle& s) {
  // The halo goes first because it also covers the area under the core and would wash out the
  // colour if it came second.
  BlendCoverage(c, halo, 255, 255, 255, kHaloAlpha);
  BlendCoverage(c, core, s.r, s.g, s.b, 255);
}

}  // namespace

void CoverageBox::reset(int bx0, int by0, int bx1, int by1) {
  // A shape wholly off the canvas gives bounds in the wrong order. They collapse to an empty box
  // here, so the size below can't turn negative and loops over the box do nothing.
  x0 = bx0, y0 = by0, x1 = std::max(bx0, bx1), y1 = std::max(by0, by1);
  values.assign(size_t(x1 - x0) * size_t(y1 - y0), 0);
}

void BlendCoverage(OverlayCanvas& c, const CoverageBox& box, uint8_t r, uint8_t g, uint8_t b, uint8_t alpha) {
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x) {
      // The division rounds down, so the faintest coverage vanishes: 1 at alpha 190 gives 0 and
      // the pixel is skipped.
      const unsigned a = box.at(x, y) * alpha / 255;
      if (!a) continue;
      uint8_t* px = c.rgba + (size_t(y) * size_t(c.width) + size_t(x)) * 4;
      // Adding 127 rounds to the nearest value. A red of 100 under 255 with a = 128 becomes 45467
      // / 255 = 178.
      px[0] = uint8_t((px[0] * (255 - a) + r * a + 127) / 255);
      px[1] = uint8_t((px[1] * (255 - a) + g * a + 127) / 255);
      px[2] = uint8_t((px[2] * (255 - a) + b * a + 127) / 255);
      // Alpha is raised but never lowered, so an opaque picture stays opaque.
      px[3] = uint8_t(std::max<unsigned>(px[3], a));
    }
}

// A width of 3 gives 3.9; widths of 2 and below stay at 3 so the marker can still be seen. The
// labels use the same radius to keep clear of the disc.
float MarkerRadius(const OverlayStyle& s) { return std::max(3.0f, s.width * 1.3f); }

void DrawLinesAndMarkers(OverlayCanvas& c, const std::vector<OverlayFeatures>& files,
                         const std::vector<OverlayStyle>& styles) {
  // Both boxes are reused for every shape; the stroke functions reset them before raising any
  // value.
  CoverageBox core, halo;
  for (size_t f = 0; f < files.size(); ++f) {
    // Styles are matched to files by index, and a file past the end of the list gets the default
    // style.
    const OverlayStyle& s = f < styles.size() ? styles[f] : OverlayStyle();
    for (const auto& line : files[f].lines) {
      std::vector<Pixel> pixels;
      pixels.reserve(line.size());
      for (const OverlayPoint& p : line) pixels.push_back(toPixel(c, p));
      strokeCoverage(c, pixels, s.width, core, halo);
      // Each line is painted before the next is measured, so where two cross, the later one's halo
      // cuts across the earlier one.
      paint(c, halo, core, s);
    }
    for (const OverlayMarker& m : files[f].markers) {
      strokeDisc(c, toPixel(c, m.at), MarkerRadius(s), core, halo);
      paint(c, halo, core, s);
    }
  }
}

OverlayLabelCount DrawOverlays(OverlayCanvas& canvas, const std::vector<OverlayFeatures>& files,
                               const std::vector<OverlayStyle>& styles, const std::string& fontPath) {
  // Every file's shapes are drawn before the first label, so no line can run over a name.
  DrawLinesAndMarkers(canvas, files, styles);
  std::vector<LabelRequest> labels;
  for (size_t f = 0; f < files.size(); ++f) {
    const OverlayStyle& s = f < styles.size() ? styles[f] : OverlayStyle();
    for (const OverlayMarker& m : files[f].markers) {
      if (m.name.empty()) continue;
      const Pixel p = toPixel(canvas, m.at);
      labels.push_back({p.x, p.y, MarkerRadius(s) + kHalo, m.name});
    }
  }
  return PlaceLabels(canvas, labels, fontPath);
}
