// Satellite view: streets with cars, the bridge, shadows, trees and roofs.
#include <algorithm>
#include <cmath>

#include "SatelliteParts.h"

namespace place::sat {

namespace {
constexpr double kWalk = 3;  // pavement each side of a town street

bool townStreet(RoadKind k) { return k == RoadKind::Main || k == RoadKind::Street || k == RoadKind::Avenue; }

// `light` is the base brightness; fine grain and broad patches each vary it by about 4%.
Rgb asphalt(Canvas& c, int x, int y, double light) {
  return tint(hex(0x4d4e50), light + 0.04 * grain(x, y, 2.5, c.seed + 50, 1) + 0.04 * grain(x, y, 30, c.seed + 51));
}

void pavements(Canvas& c) {
  for (const Road& r : c.pl.roads) {
    if (!townStreet(r.kind)) continue;
    c.line(r.line, r.width + 2 * kWalk + 0.5,
           [&](int x, int y, Rgb) { return tint(hex(0x9d988e), 1 + 0.04 * grain(x, y, 3, c.seed + 52, 1)); });
  }
}

void dashes(Canvas& c, const Line& l, double on, double off, double w, Rgb col) {
  const double total = lineLength(l);
  // Starts with a gap and stops before a dash could pass the end. With 5 on and 6 off, a 20 pixel
  // line gets one dash from 6 to 11, since the next would end at 22.
  for (double s = off; s + on < total; s += on + off) {
    V2 a, b, d;
    lineAt(l, s, a, d);
    lineAt(l, s + on, b, d);
    // The dash is a straight piece between two points of the line, which is close enough on bends
    // because dashes are short.
    c.line({a, b}, w, col);
  }
}

void surface(Canvas& c, const Road& r) {
  switch (r.kind) {
    case RoadKind::Track:
      c.line(r.line, 3.8,
             [&](int x, int y, Rgb) { return tint(hex(0x9b8a6a), 1 + 0.07 * grain(x, y, 3, c.seed + 53, 1)); });
      // A strip of grass between the wheel ruts.
      c.line(r.line, 0.9, tint(hex(0x6d7544), 1.0));
      break;
    case RoadKind::Path:
      c.line(r.line, 4,
             [&](int x, int y, Rgb) { return tint(hex(0xb4aa94), 1 + 0.05 * grain(x, y, 2, c.seed + 54, 1)); });
      break;
    case RoadKind::Country:
      // The wider first stroke leaves a one pixel verge on both sides of the asphalt.
      c.line(r.line, r.width + 2,
             [&](int x, int y, Rgb) { return tint(hex(0x8c8572), 1 + 0.05 * grain(x, y, 3, c.seed + 55, 1)); });
      c.line(r.line, r.width, [&](int x, int y, Rgb) { return asphalt(c, x, y, 1.08); });
      break;
    default:
      c.line(r.line, r.width, [&](int x, int y, Rgb) { return asphalt(c, x, y, 1.0); });
      break;
  }
}

void markings(Canvas& c, const Road& r) {
  if (r.kind == RoadKind::Main || r.kind == RoadKind::Country) dashes(c, r.line, 5, 6, 0.9, hex(0xd8d6cc));
  // A planted strip down the middle; cars() keeps further out on avenues for it.
  if (r.kind == RoadKind::Avenue)
    c.line(r.line, 5,
           [&](int x, int y, Rgb) { return tint(hex(0x5a6e3a), 1 + 0.08 * grain(x, y, 3, c.seed + 56, 1)); });
}

// `d` is the heading. The body is 5 by 2.4 pixels, drawn over its own offset shadow, with a darker
// cabin slightly towards the front.
void car(Canvas& c, V2 p, V2 d) {
  static const unsigned colours[] = {0xe8e8e4, 0x1e1f22, 0xa8322c, 0x2f4f86, 0xb8bbbe, 0x70747a, 0xd9c9a0, 0x335c3a};
  // The bound must match the number of colours in the table.
  const Rgb body = hex(colours[c.rng.below(8)]);
  c.poly(rect(p + V2{0.9, 0.9}, d, 2.6, 1.3), [](int, int, Rgb px) { return tint(px, 0.55); });
  c.poly(rect(p, d, 2.5, 1.2), [&](int, int, Rgb) { return body; });
  c.poly(rect(p + d * 0.3, d, 0.9, 0.9), [&](int, int, Rgb) { return tint(body, 0.55); });
}

void cars(Canvas& c) {
  for (const Road& r : c.pl.roads) {
    if (!townStreet(r.kind) && r.kind != RoadKind::Country) continue;
    const double total = lineLength(r.line);
    // Cars keep 5 pixels from both ends. Gaps of at least 14 pixels leave room for the 5 pixel
    // bodies.
    for (double s = c.rng.range(5, 40); s < total - 5; s += c.rng.range(14, 70)) {
      V2 p, d;
      lineAt(r.line, s, p, d);
      const double side = c.rng.chance(0.5) ? 1 : -1;
      // Offset from the centre line: 3 pixels on a 12 pixel street. The same `side` picks the lane
      // and turns the car, so opposite lanes drive opposite ways.
      const double lane = r.kind == RoadKind::Avenue ? r.width * 0.33 : r.width * 0.25;
      car(c, p + perp(d) * (side * lane), d * side);
    }
  }
}

// Lays a darkened copy shifted south-east onto the water, then the deck, then the asphalt inset so
// that the deck's edge stays visible as a border.
void bridge(Canvas& c) {
  const Poly& b = c.pl.bridge;
  Poly shade;
  for (V2 v : b) shade.push_back(v + V2{4, 4});
  c.poly(shade, [](int, int, Rgb px) { return tint(px, 0.5); });
  c.poly(b, [&](int x, int y, Rgb) { return tint(hex(0xa7a29a), 1 + 0.04 * grain(x, y, 2, c.seed + 57, 1)); });
  c.poly(inset(b, 1.8), [&](int x, int y, Rgb) { return asphalt(c, x, y, 1.0); });
}
}  // namespace

void roads(Canvas& c) {
  for (const Line& l : c.pl.parkPaths)
    c.line(l, 3.4, [&](int x, int y, Rgb) { return tint(hex(0xb9ae96), 1 + 0.05 * grain(x, y, 2, c.seed + 58, 1)); });
  // All pavements go down before any town street, otherwise one street's pavement would cut across
  // another's asphalt at a junction. Markings come last for the same reason.
  pavements(c);
  for (const Road& r : c.pl.roads)
    if (!townStreet(r.kind)) surface(c, r);
  for (const Road& r : c.pl.roads)
    if (townStreet(r.kind)) surface(c, r);
  for (const Road& r : c.pl.roads) markings(c, r);
}

// Bridge and cars are drawn here, after water() has covered the road in the river, and before the
// shadows so that these also fall on them. trees() and buildings() then cover the parts of the
// shadows under the objects themselves.
void shadows(Canvas& c) {
  bridge(c);
  cars(c);
  // All shadows in one mask, so where two overlap they do not darken twice.
  c.m.clear();
  const V2 away = kToSun * -1.0;
  // Shadow length is 0.42 of the height, so a building 20 high reaches 8.4 pixels south-east.
  for (const Building& b : c.pl.buildings) fillPoly(c.m, sweep(b.foot, away * (b.height * 0.42)));
  for (const Tree& t : c.pl.trees) fillCircle(c.m, t.p + away * (t.r * 0.9), t.r * 0.95);
  paintWith(c.img, c.m, [](int, int, Rgb px) { return tint(px, 0.42); });
}

void trees(Canvas& c) {
  for (const Tree& t : c.pl.trees) {
    const Rgb base =
        tint(Rgb{0.19f, 0.29f, 0.13f}, c.rng.range(0.8, 1.2)) + Rgb{0, static_cast<float>(c.rng.range(0, 0.05)), 0};
    const Box bx = bounds(circle(t.p, t.r, 8), 2);
    for (int y = bx.y0; y < bx.y1; ++y)
      for (int x = bx.x0; x < bx.x1; ++x) {
        const V2 q{x + 0.5, y + 0.5}, o = (q - t.p) * (1.0 / t.r);
        // Noise moves the rim by up to about 12% of the radius, which makes the crown ragged.
        const double edge = t.r * (1 + 0.12 * grain(x, y, 2, c.seed + 60, 1));
        const float a = static_cast<float>(std::clamp(edge - len(q - t.p) + 0.5, 0.0, 1.0));
        if (a <= 0) continue;
        // `o` is the offset in radii. Before noise, the light is 0.85 in the middle, 1.10 at the
        // rim facing the sun and 0.20 at the opposite rim.
        const double light = 0.85 + 0.45 * dot(o, kToSun) - 0.2 * dot(o, o) + 0.18 * grain(x, y, 1.6, c.seed + 61, 1);
        Rgb& px = c.img.at(x, y);
        px = mix(px, tint(base, light), a);
      }
  }
}

namespace {
Rgb roofTone(int tone) {
  static const unsigned kTones[] = {0x9c5844, 0x7a4a3c, 0x5a5e66, 0x76604e, 0xb9b6ae,
                                    0x4e4e50, 0x6a9282, 0xae7454, 0xaea089};
  // Tones outside the table take its nearest end; the 8 must follow the table's size.
  return hex(kTones[std::clamp(tone, 0, 8)]);
}

// One roof plane: lit by how it faces the sun, tiles running along `ridge`.
void plane(Canvas& c, const Poly& p, V2 out, V2 ridgePoint, Rgb base, bool tiles) {
  // `out` is the unit direction down the slope, seen from above. Light runs from 0.62 facing away
  // from the sun to 1.22 facing it.
  const double light = 0.92 + 0.3 * dot(out, kToSun);
  c.poly(p, [&](int x, int y, Rgb) {
    const double across = dot(V2{x + 0.5, y + 0.5} - ridgePoint, out);
    double k = light + 0.03 * grain(x, y, 2, c.seed + 70, 1);
    if (tiles) k += 0.045 * std::sin(across * 2 * M_PI / 1.7);
    // Brightens the strip next to the ridge, or round the tip of a pyramid.
    if (across < 0.8) k += 0.08;
    return tint(base, k);
  });
}

void gable(Canvas& c, const Building& b, Rgb base) {
  const Poly& f = b.foot;
  // The ridge joins the middles of the two end sides, f[0]-f[3] and f[1]-f[2]. Each half then
  // slopes away from it towards one long side.
  const V2 r0 = lerp(f[0], f[3], 0.5), r1 = lerp(f[1], f[2], 0.5);
  plane(c, {f[0], f[1], r1, r0}, unit(f[0] - f[3]), r0, base, true);
  plane(c, {f[2], f[3], r0, r1}, unit(f[3] - f[0]), r0, base, true);
}

void pyramid(Canvas& c, const Building& b, Rgb base) {
  // The four planes meet at the centroid, which also serves as their ridge point.
  const V2 m = centroid(b.foot);
  for (int k = 0; k < 4; ++k) {
    const V2 a = b.foot[k], e = b.foot[(k + 1) % 4];
    plane(c, {a, e, m}, unit(lerp(a, e, 0.5) - m), m, base, false);
  }
}

void flat(Canvas& c, const Building& b, Rgb base) {
  // The whole foot is painted lighter first; the darker inset on top leaves its edge showing as a
  // raised rim.
  c.poly(b.foot, [&](int x, int y, Rgb) { return tint(base, 1.1 + 0.02 * grain(x, y, 2, c.seed + 71, 1)); });
  c.poly(inset(b.foot, 1.3), [&](int x, int y, Rgb) { return tint(base, 0.96 + 0.035 * grain(x, y, 6, c.seed + 72)); });
  const V2 o = b.foot[0], a = unit(b.foot[1] - o), d = unit(b.foot[3] - o);
  const double w = len(b.foot[1] - o), h = len(b.foot[3] - o);
  // Roofs under 220 square pixels stay bare; larger ones get one to three small boxes, each with
  // its own shadow.
  if (w * h < 220) return;
  for (int k = c.rng.below(3) + 1; k > 0; --k) {
    const V2 p = o + a * c.rng.range(4, w - 4) + d * c.rng.range(4, h - 4);
    const double s = c.rng.range(1.2, 2.2);
    c.poly(rect(p + V2{0.8, 0.8}, a, s, s), [](int, int, Rgb px) { return tint(px, 0.6); });
    c.poly(rect(p, a, s, s), [](int, int, Rgb) { return hex(0xc9c8c2); });
  }
}
}  // namespace

void buildings(Canvas& c) {
  for (const Building& b : c.pl.buildings) {
    // Varies the brightness per building, so neighbours with the same tone still differ.
    const Rgb base = tint(roofTone(b.tone), c.rng.range(0.9, 1.08));
    switch (b.roof) {
      case Roof::Gable:
        gable(c, b, base);
        break;
      case Roof::Pyramid:
        pyramid(c, b, base);
        break;
      case Roof::Flat:
        flat(c, b, base);
        break;
    }
  }
}

}  // namespace place::sat
