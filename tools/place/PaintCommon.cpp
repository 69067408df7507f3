/*
 * Insets polygons, shades slopes and finds pixel ranges, each from its arguments alone.
 */
#include <algorithm>
#include <cmath>

#include "Paint.h"

namespace place {

Poly inset(const Poly& p, double d) {
  // Moves every edge inwards by d (exact for convex polygons).
  const double turn = signedArea(p) > 0 ? 1 : -1;
  Poly out;
  const size_t n = p.size();
  for (size_t i = 0; i < n; ++i) {
    const V2 prev = p[(i + n - 1) % n], cur = p[i], next = p[(i + 1) % n];
    const V2 n0 = perp(unit(cur - prev)) * turn, n1 = perp(unit(next - cur)) * turn;
    const V2 bis = unit(n0 + n1);
    // A corner must move further than its edges: at a right angle c is about 0.707, so it moves
    // 1.41 d. The floor of 0.2 stops sharp corners at 5 d.
    const double c = std::max(0.2, dot(bis, n0));
    out.push_back(cur + bis * (d / c));
  }
  return out;
}

double hillShade(const Terrain& t, V2 p, double exaggerate) {
  const V2 g = t.gradient(p) * exaggerate;
  // Normal (-gx, -gy, 1); light from north-west and above (y grows south).
  const double lx = -0.55, ly = -0.55, lz = 0.63;
  const double n = std::sqrt(g.x * g.x + g.y * g.y + 1);
  // Dividing by lz makes flat ground come out as lz / lz = 1.
  return (-g.x * lx - g.y * ly + lz) / (n * lz);
}

Box bounds(const Poly& p, double margin) {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (V2 v : p) x0 = std::min(x0, v.x), y0 = std::min(y0, v.y), x1 = std::max(x1, v.x), y1 = std::max(y1, v.y);
  auto clampi = [](double v) { return std::clamp(static_cast<int>(std::floor(v)), 0, kMapSize); };
  // The extra 1 makes x1 and y1 exclusive ends for pixel loops.
  return {clampi(x0 - margin), clampi(y0 - margin), clampi(x1 + margin + 1), clampi(y1 + margin + 1)};
}

}  // namespace place
