#include "render/PlaceMarks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kMargin = 8;  // from the picture's edges and what is taken
constexpr int kGap = 4;     // from the label and the buttons
constexpr int kPadding = 6;
constexpr int kTextSize = 11;
constexpr int kLineHeight = 16;
constexpr int kLongestBar = 100;  // points; a third of a narrow window at most
constexpr int kBarHeight = 4;
constexpr int kTick = 4;        // the bar's end ticks rise this much above it
constexpr int kLabelRise = 13;  // room for the bar's label, above its ticks
constexpr int kArrowRadius = 18;
constexpr double kNeedle = 10, kNeedleHalfWidth = 4, kLetterRadius = 14;
constexpr int kLetterSize = 9;
constexpr int kSubsamples = 4;  // a side, for the needle's anti-aliased edges
// A corner's panel slides at most this part of the height away from its edge.
constexpr int kSlideDivisor = 3;

const PLColor kPanel{0, 0, 0, 150};
const PLColor kInk{255, 255, 255, 255};
const PLColor kNorth{230, 40, 40, 255};
const PLColor kSouth{245, 245, 245, 255};
const PLColor kEdge{0, 0, 0, 255};

void blend(PLImage& image, int x, int y, PLColor c, double coverage) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height || !(coverage > 0)) return;
  const unsigned a = unsigned(std::lround(std::min(coverage, 1.0) * c.a));
  uint8_t* p = &image.rgba[(size_t(y) * image.width + x) * 4];
  p[0] = uint8_t((p[0] * (255 - a) + c.r * a + 127) / 255);
  p[1] = uint8_t((p[1] * (255 - a) + c.g * a + 127) / 255);
  p[2] = uint8_t((p[2] * (255 - a) + c.b * a + 127) / 255);
}

void fill(PLImage& image, PLPixelRect r, PLColor c) {
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) blend(image, x, y, c, 1);
}

bool empty(const PLPixelRect& r) { return r.x1 <= r.x0 || r.y1 <= r.y0; }

bool overlaps(const PLPixelRect& a, const PLPixelRect& b) {
  return !empty(a) && !empty(b) && a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// The first taken rectangle `r` overlaps, or nullptr.
const PLPixelRect* firstOverlap(const PLPixelRect& r, const std::vector<PLPixelRect>& taken) {
  for (const PLPixelRect& t : taken)
    if (overlaps(r, t)) return &t;
  return nullptr;
}

// A panel of that size in one corner, slid away from its edge past what is
// taken there; empty when it finds no room near the corner.
PLPixelRect inCorner(int width, int height, int w, int h, bool right, bool top, const std::vector<PLPixelRect>& taken) {
  const int x0 = right ? width - kMargin - w : kMargin;
  int y0 = top ? kMargin : height - kMargin - h;
  const int slide = height / kSlideDivisor;
  for (;;) {
    const PLPixelRect r{x0, y0, x0 + w, y0 + h};
    if (r.x0 < 0 || r.y0 < 0 || r.x1 > width || r.y1 > height) return {};
    const PLPixelRect* hit = firstOverlap(r, taken);
    if (!hit) return r;
    y0 = top ? hit->y1 + kGap : hit->y0 - kGap - h;
    if (top ? y0 > kMargin + slide : y0 + h < height - kMargin - slide) return {};
  }
}

// Fills the triangle with anti-aliased edges: each pixel by the part of its
// subsamples inside.
void triangle(PLImage& image, const double (&p)[3][2], PLColor c) {
  const auto side = [](const double* a, const double* b, double x, double y) {
    return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
  };
  const double area = side(p[0], p[1], p[2][0], p[2][1]);
  if (area == 0) return;
  const int x0 = int(std::floor(std::min({p[0][0], p[1][0], p[2][0]})));
  const int x1 = int(std::ceil(std::max({p[0][0], p[1][0], p[2][0]})));
  const int y0 = int(std::floor(std::min({p[0][1], p[1][1], p[2][1]})));
  const int y1 = int(std::ceil(std::max({p[0][1], p[1][1], p[2][1]})));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      int inside = 0;
      for (int sy = 0; sy < kSubsamples; ++sy)
        for (int sx = 0; sx < kSubsamples; ++sx) {
          const double px = x + (sx + 0.5) / kSubsamples, py = y + (sy + 0.5) / kSubsamples;
          const double a = side(p[0], p[1], px, py), b = side(p[1], p[2], px, py), d = side(p[2], p[0], px, py);
          if (area > 0 ? (a >= 0 && b >= 0 && d >= 0) : (a <= 0 && b <= 0 && d <= 0)) ++inside;
        }
      blend(image, x, y, c, double(inside) / (kSubsamples * kSubsamples));
    }
}

void drawArrow(PLImage& image, int cx, int cy, double northDegrees) {
  // The needle's centre is the middle of the arrow's centre pixel.
  const double a = northDegrees * M_PI / 180, ux = std::sin(a), uy = -std::cos(a);  // north on screen, y down
  const double x = cx + 0.5, y = cy + 0.5;
  const double left[2] = {x - uy * kNeedleHalfWidth, y + ux * kNeedleHalfWidth};
  const double right[2] = {x + uy * kNeedleHalfWidth, y - ux * kNeedleHalfWidth};
  const double north[3][2] = {{x + ux * kNeedle, y + uy * kNeedle}, {left[0], left[1]}, {right[0], right[1]}};
  const double south[3][2] = {{x - ux * kNeedle, y - uy * kNeedle}, {right[0], right[1]}, {left[0], left[1]}};
  triangle(image, south, kSouth);
  triangle(image, north, kNorth);
  PLTextRenderer& text = PLSharedTextRenderer();
  const PLTextMetrics m = text.measure("N", kLetterSize, PLFontWeight::Bold);
  const int lx = int(std::lround(x + ux * kLetterRadius - m.width / 2.0));
  const int base = int(std::lround(y + uy * kLetterRadius + (m.ascent - m.descent) / 2.0));
  text.draw(image, "N", lx, base, kLetterSize, PLFontWeight::Bold, kInk, {0, 0, image.width, image.height});
}

}  // namespace

std::string PLLengthLabel(double metres) {
  char text[32];
  if (metres >= 1000) std::snprintf(text, sizeof text, "%g km", metres / 1000);
  else std::snprintf(text, sizeof text, "%g m", metres);
  return text;
}

PLScaleBar PLChooseScaleBar(double metresPerPoint, int longestPixels) {
  PLScaleBar bar;
  if (!(metresPerPoint > 0) || !std::isfinite(metresPerPoint) || longestPixels < 1) return bar;
  // The longest length that fits, rounded down to the series.
  const double longest = metresPerPoint * longestPixels;
  if (longest < 1) return bar;
  double decade = std::pow(10.0, std::floor(std::log10(longest)));
  // log10 may land a hair below a power of ten.
  if (decade * 10 <= longest) decade *= 10;
  for (double step : {5.0, 2.0, 1.0}) {
    const double metres = step * decade;
    const int pixels = int(std::lround(metres / metresPerPoint));
    if (pixels <= longestPixels && pixels >= 1) {
      bar = {metres, pixels, PLLengthLabel(metres)};
      return bar;
    }
  }
  return bar;
}

PLPlaceMarksLayout PLLayPlaceMarks(int width, int height, const PLPlaceMarks& marks) {
  PLPlaceMarksLayout out;
  if (width <= 0 || height <= 0) return out;
  std::vector<PLPixelRect> taken = marks.taken;
  PLTextRenderer& text = PLSharedTextRenderer();
  if (!marks.pointerLine.empty()) {
    // Along the bottom, above whatever sits in the lower half (the buttons).
    int bottom = height;
    for (const PLPixelRect& t : marks.taken)
      if (!empty(t) && t.y0 >= height / 2) bottom = std::min(bottom, t.y0 - kGap);
    const int w =
        std::min(text.measure(marks.pointerLine, kTextSize, PLFontWeight::Regular).width + 2 * kPadding, width);
    const PLPixelRect line{(width - w) / 2, bottom - kLineHeight, (width - w) / 2 + w, bottom};
    if (line.y0 >= 0 && !firstOverlap(line, marks.taken)) {
      out.line = line;
      taken.push_back(line);
    }
  }
  if (marks.scaleShown) {
    out.bar = PLChooseScaleBar(marks.metresPerPoint, std::min(kLongestBar, width / 3));
    int barRoom = 0;
    if (out.bar.pixels > 0)
      barRoom = std::max(out.bar.pixels, text.measure(out.bar.label, kTextSize, PLFontWeight::Bold).width) + kMargin;
    const int w = 2 * kPadding + barRoom + 2 * kArrowRadius, h = 2 * kPadding + 2 * kArrowRadius;
    for (const auto& [right, top] : {std::pair{true, true}, {false, true}, {true, false}, {false, false}}) {
      out.panel = inCorner(width, height, w, h, right, top, taken);
      if (!empty(out.panel)) break;
    }
    if (!empty(out.panel)) {
      out.arrowX = out.panel.x1 - kPadding - kArrowRadius;
      out.arrowY = out.panel.y0 + kPadding + kArrowRadius;
      out.barX = out.panel.x0 + kPadding;
      out.barY = out.panel.y0 + kPadding + kLabelRise + kTick;
    }
  }
  return out;
}

void PLDrawPlaceMarks(PLImage& image, const PLPlaceMarks& marks) {
  if (marks.empty() || image.width <= 0 || image.height <= 0) return;
  const PLPlaceMarksLayout l = PLLayPlaceMarks(image.width, image.height, marks);
  PLTextRenderer& text = PLSharedTextRenderer();
  if (!empty(l.line)) {
    fill(image, l.line, kPanel);
    text.draw(image, marks.pointerLine, l.line.x0 + kPadding, l.line.y1 - 4, kTextSize, PLFontWeight::Regular, kInk,
              l.line);
  }
  if (empty(l.panel)) return;
  fill(image, l.panel, kPanel);
  if (l.bar.pixels > 0) {
    // Dark edges round a white bar, so it reads on any ground.
    const int x0 = l.barX, x1 = l.barX + l.bar.pixels, y0 = l.barY;
    fill(image, {x0 - 1, y0 - kTick - 1, x0 + 1, y0 + kBarHeight + 1}, kEdge);
    fill(image, {x1 - 1, y0 - kTick - 1, x1 + 1, y0 + kBarHeight + 1}, kEdge);
    fill(image, {x0, y0 - 1, x1, y0 + kBarHeight + 1}, kEdge);
    fill(image, {x0, y0, x1, y0 + kBarHeight}, kInk);
    fill(image, {x0, y0 - kTick, x0 + 1, y0}, kInk);
    fill(image, {x1 - 1, y0 - kTick, x1, y0}, kInk);
    text.draw(image, l.bar.label, x0, l.panel.y0 + kPadding + kLabelRise - 2, kTextSize, PLFontWeight::Bold, kInk,
              l.panel);
  }
  drawArrow(image, l.arrowX, l.arrowY, marks.northDegrees);
}
