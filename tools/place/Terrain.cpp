/*
 * Gives the hill's height and slope at a map point: a dome whose foot radius varies with
 * direction, by at most 19 percent, plus a lower shoulder; the slope comes from height differences
 * half a unit either side.
 */
#include <algorithm>
#include <cmath>

#include "Place.h"

namespace place {

namespace {
// Rounded dome profile: flat top, flat foot, zero beyond s = 1.
double dome(double s) { return s < 1 ? (1 - s * s) * (1 - s * s) : 0; }
}  // namespace

double Terrain::height(V2 p) const {
  const V2 d = p - top;
  const double ang = std::atan2(d.y, d.x);
  const double r = radius * (1 + 0.12 * std::sin(2 * ang + 0.7) + 0.07 * std::sin(3 * ang - 1.1));
  const double shoulder = 34 * dome(len(p - V2{245, 930}) / 95);
  return peak * dome(len(d) / r) + shoulder;
}

V2 Terrain::gradient(V2 p) const {
  const double e = 0.5;
  return {(height(p + V2{e, 0}) - height(p - V2{e, 0})) / (2 * e),
          (height(p + V2{0, e}) - height(p - V2{0, e})) / (2 * e)};
}

}  // namespace place
