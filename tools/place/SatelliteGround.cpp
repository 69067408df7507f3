// Satellite view: fields, woods' floor, town ground, water and hill relief.
#include <algorithm>
#include <cmath>

#include "SatelliteParts.h"

namespace place::sat {

namespace {
Rgb cropColour(Crop c) {
  switch (c) {
    case Crop::Wheat:
      return hex(0xc2ad6e);
    case Crop::Green:
      return hex(0x6f8a45);
    case Crop::Ploughed:
      return hex(0x86684c);
    case Crop::Meadow:
      return hex(0x7b8f4d);
    case Crop::Orchard:
      return hex(0x75894a);
    case Crop::Stubble:
      return hex(0xbdaf85);
  }
  return {};
}

// Distance between furrows in pixels; 0 for meadow and orchard, which field() takes as no furrows.
double furrowPeriod(Crop c) {
  switch (c) {
    case Crop::Ploughed:
      return 2.6;
    case Crop::Green:
      return 3.4;
    case Crop::Wheat:
      return 4.5;
    case Crop::Stubble:
      return 3.0;
    default:
      return 0;
  }
}

// Orchard rows: small round crowns on a grid along the rows.
double orchardTree(const Field& f, V2 q) {
  const double a = dot(q, f.rows), b = dot(q, perp(f.rows));
  // Offsets from the middle of a 9 pixel cell, each from -0.5 to 0.5. At a = 13.5, da is 1.5 - 1 -
  // 0.5 = 0, the middle of a crown.
  const double da = a / 9 - std::floor(a / 9) - 0.5, db = b / 9 - std::floor(b / 9) - 0.5;
  // A crown of radius 3.2 pixels with a soft rim: 1 up to 2.7 from the middle, 0.5 at 3.2 and 0
  // from 3.7 on.
  return std::clamp(3.2 - std::sqrt(da * da + db * db) * 9 + 0.5, 0.0, 1.0);
}

void field(Canvas& c, const Field& f) {
  // These draws come from the canvas's one generator, which cars, trees and roofs use later. An
  // extra draw here shifts their random choices as well.
  const Rgb base = tint(cropColour(f.crop), c.rng.range(0.88, 1.1));
  const double period = furrowPeriod(f.crop), strength = c.rng.range(0.03, 0.07);
  // Gives the field its own noise pattern; s + 1 and s + 2 below keep its layers from repeating
  // each other.
  const uint32_t s = c.seed + static_cast<uint32_t>(c.rng.below(1000));
  // The inset leaves a narrow strip of the ground below as a border round the field.
  c.poly(inset(f.poly, 1.3), [&](int x, int y, Rgb) {
    const V2 q{x + 0.5, y + 0.5};
    double k = 1 + 0.09 * grain(x, y, 70, s, 3) + 0.035 * grain(x, y, 3, s + 1, 1);
    // The wave advances across the rows, so its stripes run along them.
    if (period > 0) k += strength * std::sin(dot(q, perp(f.rows)) * 2 * M_PI / period);
    Rgb col = tint(base, k);
    if (f.crop == Crop::Orchard)
      col = mix(col, tint(hex(0x3b5228), 1 + 0.15 * grain(x, y, 2, s + 2, 1)), static_cast<float>(orchardTree(f, q)));
    return col;
  });
}

// Rough pasture over the upper hill, fading into the fields below.
void pasture(Canvas& c) {
  const Terrain& t = c.pl.hill;
  for (int y = 0; y < kMapSize; ++y)
    for (int x = 0; x < 460; ++x) {
      const double h = t.height({x + 0.5, y + 0.5});
      // Blends in with height: nothing at 14, half at 21 and full cover from 28 up.
      const double a = std::clamp((h - 14) / 14, 0.0, 1.0);
      if (a <= 0) continue;
      const double patch = 0.1 * grain(x, y, 24, c.seed + 14, 3) + 0.05 * grain(x, y, 5, c.seed + 15, 1);
      const Rgb grass =
          mix(hex(0x7b8a4c), hex(0x8f8a5e), static_cast<float>(std::clamp(grain(x, y, 40, c.seed + 16), 0.0, 1.0)));
      Rgb& px = c.img.at(x, y);
      px = mix(px, tint(grass, 1 + patch), static_cast<float>(a));
    }
}

void woodsFloor(Canvas& c) {
  for (const Poly& w : c.pl.woods)
    c.poly(w, [&](int x, int y, Rgb) { return tint(hex(0x26331c), 1 + 0.2 * grain(x, y, 6, c.seed + 9)); });
}

void hillFeatures(Canvas& c) {
  const Terrain& t = c.pl.hill;
  c.poly(c.pl.vineyard, [&](int x, int y, Rgb) {
    const V2 q{x + 0.5, y + 0.5};
    // The phase follows the height, so vine rows run along the contours, one per 2.4 units of
    // climb, and crowd together where the slope is steep.
    const double row = 0.5 + 0.5 * std::sin(t.height(q) * 2 * M_PI / 2.4);
    const Rgb soil = tint(hex(0x8c765a), 1 + 0.06 * grain(x, y, 20, c.seed + 11));
    return mix(soil, tint(hex(0x4a5a2a), 1 + 0.1 * grain(x, y, 2, c.seed + 12, 1)), static_cast<float>(row * 0.85));
  });
  c.poly(c.pl.summit, [&](int x, int y, Rgb) { return tint(hex(0x8d9c5c), 1 + 0.06 * grain(x, y, 12, c.seed + 13)); });
}

void townGround(Canvas& c) {
  c.poly(c.pl.townGround, [&](int x, int y, Rgb) {
    // Bare earth starts where the noise passes 0.55 and is complete at about 0.72; the rest stays
    // grass.
    const double bare = std::clamp((fbm(x / 40.0, y / 40.0, 3, c.seed + 20) - 0.55) * 6, 0.0, 1.0);
    const Rgb grass = tint(hex(0x5f7040), 1 + 0.1 * grain(x, y, 8, c.seed + 21));
    return mix(grass, hex(0x7f7a66), static_cast<float>(bare));
  });
}

Rgb courtyard(Canvas& c, int x, int y) {
  // Green patches begin at a noise value of 0.48 and fully replace the paving at 0.68.
  const double g = std::clamp((fbm(x / 16.0, y / 16.0, 2, c.seed + 30) - 0.48) * 5, 0.0, 1.0);
  const Rgb paving = tint(hex(0x8e877c), 1 + 0.05 * grain(x, y, 4, c.seed + 31, 1));
  return mix(paving, tint(hex(0x55693a), 1 + 0.1 * grain(x, y, 5, c.seed + 32, 1)), static_cast<float>(g));
}

Rgb plaza(Canvas& c, int x, int y) {
  // Slabs follow the map's pixels, not the turned street grid: a one pixel joint every 7 pixels.
  const bool joint = (x % 7 == 0) || (y % 7 == 0);
  return tint(hex(0xb0a696), (joint ? 0.95 : 1.0) + 0.03 * grain(x, y, 10, c.seed + 33, 1));
}

Rgb lawn(Canvas& c, int x, int y, const Poly& p) {
  const V2 a = unit(p[1] - p[0]);
  // Mown bands 8 pixels wide, alternately lighter and darker, parallel to the outline's first
  // side.
  const double band = std::sin(dot({x + 0.5, y + 0.5}, perp(a)) * 2 * M_PI / 16) > 0 ? 1.03 : 0.97;
  return tint(hex(0x5e7a38), band + 0.07 * grain(x, y, 14, c.seed + 34));
}

Rgb concrete(Canvas& c, int x, int y) {
  const double stain = std::clamp((fbm(x / 9.0, y / 9.0, 2, c.seed + 35) - 0.6) * 4, 0.0, 0.3);
  return tint(hex(0x9a9890), 1 - stain + 0.03 * grain(x, y, 3, c.seed + 36, 1));
}

void blocks(Canvas& c) {
  for (const Block& b : c.pl.blocks) {
    const Poly& p = b.outline;
    switch (b.use) {
      case Use::Square:
        c.poly(p, [&](int x, int y, Rgb) { return plaza(c, x, y); });
        break;
      case Use::Park:
        c.poly(p, [&](int x, int y, Rgb) { return lawn(c, x, y, p); });
        break;
      case Use::Works:
        // Paints nothing, so the town ground stays visible except where the yards below cover it.
        break;
      case Use::Houses:
        c.poly(p, [&](int x, int y, Rgb) { return tint(hex(0x62793f), 1 + 0.09 * grain(x, y, 7, c.seed + 37)); });
        break;
      // Dense and Big blocks both get a courtyard floor.
      default:
        c.poly(p, [&](int x, int y, Rgb) { return courtyard(c, x, y); });
        break;
    }
  }
  for (const Poly& y : c.pl.yards) c.poly(y, [&](int px, int py, Rgb) { return concrete(c, px, py); });
}

Rgb waterColour(Canvas& c, int x, int y, double depth) {
  const Rgb shallow = hex(0x4d6b5e), deep = hex(0x22424a);
  Rgb w = mix(shallow, deep, static_cast<float>(std::clamp(depth, 0.0, 1.0)));
  // The noise is stretched three times longer in y than in x, so ripples lie roughly along the
  // river's north-south course.
  const double ripple = grain(x * 0.6, y * 0.2, 3, c.seed + 40, 2);
  const double glint = std::clamp((fbm(x / 3.0, y / 9.0, 1, c.seed + 41) - 0.8) * 3, 0.0, 0.25);
  return mix(tint(w, 1 + 0.06 * ripple), hex(0xa9bcb8), static_cast<float>(glint));
}
}  // namespace

// Each layer is painted over the ones before it. Pasture must follow the fields because it fades
// into them, and the blocks must follow the town ground they stand on.
void ground(Canvas& c) {
  for (const Field& f : c.pl.fields) field(c, f);
  pasture(c);
  woodsFloor(c);
  hillFeatures(c);
  townGround(c);
  blocks(c);
}

void water(Canvas& c) {
  for (int y = 0; y < kMapSize; ++y)
    for (int x = 0; x < kMapSize; ++x) {
      // Runs after roads(), so a road crossing the river is hidden here; shadows() draws the
      // bridge on top later.
      const double d = c.pl.water.at({x + 0.5, y + 0.5});
      if (d > 4) continue;
      Rgb& px = c.img.at(x, y);
      // A muddy bank fading into the water.
      const float bank = static_cast<float>(std::clamp(4 - d, 0.0, 1.0) * 0.7);
      px = mix(px, tint(hex(0x6e6852), 1 + 0.08 * grain(x, y, 3, c.seed + 42, 1)), bank);
      // The water's edge is softened over one pixel, from dry at d = 0.5 to fully wet at d = -0.5.
      const float wet = static_cast<float>(std::clamp(0.5 - d, 0.0, 1.0));
      // Depth grows with distance from the bank: 8 pixels out gives 0.5, and from 16 on the
      // deepest colour is used.
      px = mix(px, waterColour(c, x, y, -d / 16), wet);
    }
  // A plain rim, left visible by the inset water above it. The pond is not part of the river's
  // distance field, so its depth comes from noise instead.
  c.poly(c.pl.pond, [](int, int, Rgb) { return hex(0x5b6a48); });
  c.poly(inset(c.pl.pond, 1.5),
         [&](int x, int y, Rgb) { return waterColour(c, x, y, 0.2 + 0.5 * fbm(x / 20.0, y / 20.0, 1, c.seed + 43)); });
}

// Multiplies colours already in the image, so it must follow everything on the hill that should
// take its shading. Trees are painted before it and are shaded too; roofs come after it and keep
// their own light.
void relief(Canvas& c) {
  const Terrain& t = c.pl.hill;
  for (int y = 0; y < kMapSize; ++y)
    for (int x = 0; x < 460; ++x) {
      const V2 p{x + 0.5, y + 0.5};
      const double h = t.height(p);
      if (h <= 0) continue;
      // Light from the north-west, and faint bands that read as contours.
      const double shade = std::clamp(hillShade(t, p, 1.4), 0.7, 1.2);
      // One band per 9 units of height, 4.5% brighter at h = 2.25 and as much darker at 6.75.
      const double bands = 1 + 0.045 * std::sin(h * 2 * M_PI / 9);
      c.img.at(x, y) = tint(c.img.at(x, y), shade * bands);
    }
}

}  // namespace place::sat
