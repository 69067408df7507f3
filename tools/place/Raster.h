// A small anti-aliased rasteriser: shapes become coverage masks, masks are
// painted onto a float RGB image with a colour or a per-pixel colour rule.
#pragma once
#include <vector>

#include "Geom.h"

namespace place {

struct Rgb {
  float r = 0, g = 0, b = 0;
};
inline Rgb operator*(Rgb c, float s) { return {c.r * s, c.g * s, c.b * s}; }
inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb mix(Rgb a, Rgb b, float t) { return a * (1 - t) + b * t; }
Rgb hex(unsigned rgb);

struct Image {
  Image(int width, int height, Rgb fill = {});
  Rgb& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
  const Rgb& at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
  int w, h;
  std::vector<Rgb> px;
};

// Coverage in [0, 1] per pixel; shapes added to it unite (the larger wins).
class Mask {
 public:
  Mask(int width, int height);
  void clear();
  float at(int x, int y) const { return a_[static_cast<size_t>(y) * w_ + x]; }
  void raise(int x, int y, float v);
  int width() const { return w_; }
  int height() const { return h_; }
  // Bounding box of touched pixels, [x0, x1) x [y0, y1).
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

 private:
  int w_, h_;
  std::vector<float> a_;
};

// Rings filled together with the non-zero rule (opposite turns cut holes).
void fillRings(Mask& m, const std::vector<Poly>& rings);
void fillPoly(Mask& m, const Poly& p);
void fillCircle(Mask& m, V2 c, double r);
void strokeLine(Mask& m, const Line& l, double width);
// Grows the mask by `r` pixels (for text halos and outlines).
void dilate(const Mask& src, Mask& dst, int r);

void paint(Image& img, const Mask& m, Rgb c, float opacity = 1);
// rule(x, y, current colour) gives the colour laid down at that pixel.
template <class Rule>
void paintWith(Image& img, const Mask& m, Rule rule) {
  for (int y = m.y0; y < m.y1; ++y)
    for (int x = m.x0; x < m.x1; ++x) {
      const float a = m.at(x, y);
      if (a <= 0) continue;
      Rgb& p = img.at(x, y);
      p = mix(p, rule(x, y, p), a);
    }
}

}  // namespace place
