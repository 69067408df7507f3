// Shared by the satellite painter's parts: the canvas and colour helpers.
#pragma once
#include <cstdint>

#include "Noise.h"
#include "Paint.h"

namespace place::sat {

// Direction towards the sun on the map: north-west, so shadows fall south-east.
inline const V2 kToSun = unit({-1, -1});

struct Canvas {
  Canvas(const Place& p, uint64_t s)
      : pl(p), img(kMapSize, kMapSize, hex(0x5f6b45)), m(kMapSize, kMapSize), rng(s), seed(static_cast<uint32_t>(s)) {}
  const Place& pl;
  Image img;
  Mask m;
  Rng rng;
  uint32_t seed;

  template <class Rule>
  void poly(const Poly& p, Rule rule) {
    m.clear();
    fillPoly(m, p);
    paintWith(img, m, rule);
  }
  template <class Rule>
  void line(const Line& l, double w, Rule rule) {
    m.clear();
    strokeLine(m, l, w);
    paintWith(img, m, rule);
  }
  void line(const Line& l, double w, Rgb c) {
    line(l, w, [c](int, int, Rgb) { return c; });
  }
};

inline Rgb tint(Rgb c, double f) { return c * static_cast<float>(f); }
// Signed noise in about [-1, 1] at a given feature size in pixels.
inline double grain(double x, double y, double size, uint32_t seed, int octaves = 2) {
  return 2 * fbm(x / size, y / size, octaves, seed) - 1;
}

void ground(Canvas& c);
void water(Canvas& c);
void roads(Canvas& c);
void shadows(Canvas& c);
void trees(Canvas& c);
void relief(Canvas& c);
void buildings(Canvas& c);

}  // namespace place::sat
