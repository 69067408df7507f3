/*
 * Fills polygons with anti-aliasing and lays the result on images. Rings become a list of sloping
 * edges sorted by their top; each pixel row is cut by several sub-scanlines, whose crossings give
 * inside spans. Spans add up in a row buffer that is then merged into the mask. Circles and
 * strokes are turned into rings first, so they share that one path, and painting reads only the
 * finished mask.
 */
#include "Raster.h"

#include <algorithm>
#include <cmath>

namespace place {

namespace {
// Vertical coverage comes in steps of 1/5, while horizontal coverage is exact within each
// sub-scanline.
constexpr int kSub = 5;  // sub-scanlines per pixel row

struct Edge {
  V2 a, b;  // a.y < b.y
  int wind;
};

struct Crossing {
  double x;
  int wind;
};

// Adds the covered part of each pixel, weighted by 1 / kSub. A span from 2.25 to 4.5 adds 0.15 to
// pixel 2, 0.2 to pixel 3 and 0.1 to pixel 4.
void addSpan(std::vector<float>& row, double xa, double xb, int w) {
  xa = std::max(xa, 0.0);
  xb = std::min(xb, static_cast<double>(w));
  if (xb <= xa) return;
  const int ia = static_cast<int>(xa), ib = static_cast<int>(xb);
  const float wgt = 1.0f / kSub;
  if (ia == ib) {
    row[ia] += static_cast<float>(xb - xa) * wgt;
    return;
  }
  row[ia] += static_cast<float>(ia + 1 - xa) * wgt;
  for (int i = ia + 1; i < ib; ++i) row[i] += wgt;
  // A span clipped to the right border has ib == w, one past the last pixel.
  if (ib < w) row[ib] += static_cast<float>(xb - ib) * wgt;
}

std::vector<Edge> edgeTable(const std::vector<Poly>& rings) {
  std::vector<Edge> edges;
  for (const Poly& p : rings)
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
      // Level edges never cross a scanline, and their slope would divide by zero.
      if (p[j].y == p[i].y) continue;
      if (p[j].y < p[i].y) edges.push_back({p[j], p[i], 1});
      else edges.push_back({p[i], p[j], -1});
    }
  std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.a.y < r.a.y; });
  return edges;
}

// Crossings of one sub-scanline, keeping `active` up to date as sy grows.
void crossings(const std::vector<Edge>& edges, size_t& next, std::vector<const Edge*>& active, double sy,
               std::vector<Crossing>& out) {
  while (next < edges.size() && edges[next].a.y <= sy) active.push_back(&edges[next++]);
  // An edge counts from its top up to but not including its bottom, so a corner where one edge
  // ends and the next begins is crossed once. Callers must pass growing sy values, since dropped
  // edges do not return.
  std::erase_if(active, [sy](const Edge* e) { return e->b.y <= sy; });
  out.clear();
  for (const Edge* e : active) {
    if (e->a.y > sy) continue;
    out.push_back({e->a.x + (sy - e->a.y) * (e->b.x - e->a.x) / (e->b.y - e->a.y), e->wind});
  }
  std::sort(out.begin(), out.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
}
}  // namespace

Rgb hex(unsigned rgb) {
  return {static_cast<float>((rgb >> 16) & 255) / 255.0f, static_cast<float>((rgb >> 8) & 255) / 255.0f,
          static_cast<float>(rgb & 255) / 255.0f};
}

Image::Image(int width, int height, Rgb fill) : w(width), h(height), px(static_cast<size_t>(width) * height, fill) {}

Mask::Mask(int width, int height) : w_(width), h_(height), a_(static_cast<size_t>(width) * height, 0.0f) {}

void Mask::clear() {
  // Clears just the touched box, which keeps many small shapes on a big mask cheap. This relies on
  // raise() widening the box for every pixel it writes.
  for (int y = y0; y < y1; ++y) std::fill_n(&a_[static_cast<size_t>(y) * w_ + x0], x1 - x0, 0.0f);
  x0 = y0 = x1 = y1 = 0;
}

void Mask::raise(int x, int y, float v) {
  // Callers may reach past the border; such pixels are ignored here.
  if (x < 0 || y < 0 || x >= w_ || y >= h_ || v <= 0) return;
  float& c = a_[static_cast<size_t>(y) * w_ + x];
  c = std::max(c, std::min(v, 1.0f));
  if (x1 == x0) {
    x0 = x, y0 = y, x1 = x + 1, y1 = y + 1;
    return;
  }
  x0 = std::min(x0, x), y0 = std::min(y0, y);
  x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
}

void fillRings(Mask& m, const std::vector<Poly>& rings) {
  const std::vector<Edge> edges = edgeTable(rings);
  if (edges.empty()) return;
  double minY = 1e300, maxY = -1e300, minX = 1e300, maxX = -1e300;
  for (const Edge& e : edges) {
    minY = std::min(minY, e.a.y), maxY = std::max(maxY, e.b.y);
    minX = std::min({minX, e.a.x, e.b.x}), maxX = std::max({maxX, e.a.x, e.b.x});
  }
  const int ya = std::max(0, static_cast<int>(std::floor(minY)));
  const int yb = std::min(m.height() - 1, static_cast<int>(std::floor(maxY)));
  const int xa = std::max(0, static_cast<int>(std::floor(minX)));
  const int xb = std::min(m.width() - 1, static_cast<int>(std::floor(maxX)));
  // The shape lies wholly to the left or right of the mask.
  if (xa > xb) return;
  std::vector<float> row(m.width(), 0.0f);
  std::vector<Crossing> cr;
  std::vector<const Edge*> active;
  size_t next = 0;
  for (int y = ya; y <= yb; ++y) {
    std::fill(row.begin() + xa, row.begin() + xb + 1, 0.0f);
    for (int s = 0; s < kSub; ++s) {
      crossings(edges, next, active, y + (s + 0.5) / kSub, cr);
      int wind = 0;
      for (size_t i = 0; i + 1 < cr.size(); ++i) {
        // The running sum of winds tells whether the gap up to the next crossing is inside; zero
        // means outside.
        wind += cr[i].wind;
        if (wind != 0) addSpan(row, cr[i].x, cr[i + 1].x, m.width());
      }
    }
    for (int x = xa; x <= xb; ++x) m.raise(x, y, row[x]);
  }
}

void fillPoly(Mask& m, const Poly& p) { fillRings(m, {p}); }

void fillCircle(Mask& m, V2 c, double r) { fillPoly(m, circle(c, r, std::clamp(static_cast<int>(r * 2.5), 12, 96))); }

void strokeLine(Mask& m, const Line& l, double width) {
  // One fill of equally turned pieces, so the pieces join without seams.
  const double hw = width * 0.5;
  // More sides for wider strokes: a half width of 4 gives 20, and thin lines keep at least 8.
  const int sides = std::clamp(static_cast<int>(hw * 5), 8, 48);
  std::vector<Poly> rings;
  for (size_t i = 1; i < l.size(); ++i) {
    const V2 d = l[i] - l[i - 1];
    if (len(d) > 0) rings.push_back(rect(lerp(l[i - 1], l[i], 0.5), unit(d), len(d) * 0.5, hw));
  }
  for (size_t i = 0; i < l.size(); ++i) {
    // Joints bending less than about 1.8 degrees need no disc to close the gap. Both end points
    // always get one, so strokes have round ends that reach half a width further.
    if (i > 0 && i + 1 < l.size() && dot(unit(l[i] - l[i - 1]), unit(l[i + 1] - l[i])) > 0.9995) continue;
    rings.push_back(circle(l[i], hw, sides));
  }
  fillRings(m, rings);
}

// `dst` must be another mask: writing into `src` would let newly grown pixels grow again and widen
// the loop's own bounds.
void dilate(const Mask& src, Mask& dst, int r) {
  for (int y = src.y0; y < src.y1; ++y)
    for (int x = src.x0; x < src.x1; ++x) {
      const float v = src.at(x, y);
      if (v <= 0) continue;
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
          const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
          // A soft rim: with r = 2, a pixel 1 away gets the full value, 2 away half of it, and 2.5
          // or more nothing.
          const float fall = static_cast<float>(std::clamp(r + 0.5 - d, 0.0, 1.0));
          dst.raise(x + dx, y + dy, v * fall);
        }
    }
}

void paint(Image& img, const Mask& m, Rgb c, float opacity) {
  // Opacity and coverage multiply: 0.4 on a half covered pixel lays down 20% of the colour.
  paintWith(img, m, [&](int, int, Rgb p) { return mix(p, c, opacity); });
}

}  // namespace place
