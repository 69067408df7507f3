/*
 * Lays the river's centre line and bakes its distance to the bank into one value per map pixel.
 * layRiver smooths fixed control points and hands the curve to build(), which must run before at()
 * since that reads the stored grid.
 */
#include <algorithm>
#include <cmath>

#include "Place.h"

namespace place {

void layRiver(Place& pl) {
  // The first and last points lie outside the map, so the river runs off both edges.
  const Line ctrl = {{300, -60}, {306, 100}, {368, 232}, {348, 372}, {374, 500},
                     {360, 640}, {392, 780}, {452, 900}, {440, 1084}};
  pl.river = smoothCurve(ctrl, 3.0);
  pl.water.build(pl.river);
}

// Swings between 18 and 26 pixels along the map.
double RiverField::halfWidth(double y) const { return 22 + 4 * std::sin(y * 0.009 + 0.8); }

void RiverField::build(const Line& c) {
  sd_.assign(static_cast<size_t>(kMapSize) * kMapSize, 0.0f);
  const double reach = 160;  // beyond this the exact distance does not matter
  for (int y = 0; y < kMapSize; ++y) {
    std::vector<size_t> near;
    for (size_t i = 1; i < c.size(); ++i)
      if (std::min(c[i - 1].y, c[i].y) - reach <= y && std::max(c[i - 1].y, c[i].y) + reach >= y) near.push_back(i);
    const double half = halfWidth(y + 0.5);
    for (int x = 0; x < kMapSize; ++x) {
      const V2 p{x + 0.5, y + 0.5};
      double best = reach;
      for (size_t i : near) best = std::min(best, segDist(p, c[i - 1], c[i]));
      sd_[static_cast<size_t>(y) * kMapSize + x] = static_cast<float>(best - half);
    }
  }
}

double RiverField::at(V2 p) const {
  // Bilinear between pixel centres, clamped at the map's edge.
  const double fx = std::clamp(p.x - 0.5, 0.0, kMapSize - 1.001);
  // The upper limit of 1022.999 keeps ix + 1 and iy + 1 at 1023 or less, inside the grid.
  const double fy = std::clamp(p.y - 0.5, 0.0, kMapSize - 1.001);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const double tx = fx - ix, ty = fy - iy;
  auto v = [&](int x, int y) { return static_cast<double>(sd_[static_cast<size_t>(y) * kMapSize + x]); };
  const double top = v(ix, iy) * (1 - tx) + v(ix + 1, iy) * tx;
  const double bottom = v(ix, iy + 1) * (1 - tx) + v(ix + 1, iy + 1) * tx;
  return top * (1 - ty) + bottom * ty;
}

}  // namespace place
