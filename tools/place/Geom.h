// Small 2-D geometry in map pixels: x east, y south, 1024 across the map.
#pragma once
#include <algorithm>
#include <cmath>
#include <vector>

namespace place {

struct V2 {
  double x = 0, y = 0;
};
inline V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
inline V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
inline V2 operator*(V2 a, double s) { return {a.x * s, a.y * s}; }
inline double dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
inline double cross(V2 a, V2 b) { return a.x * b.y - a.y * b.x; }
inline double len(V2 a) { return std::sqrt(dot(a, a)); }
inline V2 unit(V2 a) {
  const double l = len(a);
  return l > 0 ? a * (1.0 / l) : V2{1, 0};
}
inline V2 perp(V2 a) { return {-a.y, a.x}; }
inline V2 lerp(V2 a, V2 b, double t) { return a + (b - a) * t; }

using Poly = std::vector<V2>;
using Line = std::vector<V2>;

double signedArea(const Poly& p);
bool inside(const Poly& p, V2 q);
V2 centroid(const Poly& p);
double segDist(V2 p, V2 a, V2 b);
double lineDist(const Line& l, V2 p);
double lineLength(const Line& l);
// Point and unit direction at arc length s along the line (clamped).
void lineAt(const Line& l, double s, V2& point, V2& dir);
// Rectangle with centre c, unit axis a, half extents along a and across it.
Poly rect(V2 c, V2 a, double halfAlong, double halfAcross);
Poly circle(V2 c, double r, int sides);
Poly convexHull(std::vector<V2> pts);
// Dense curve through the control points (Catmull-Rom), about `step` apart.
Line smoothCurve(const Line& ctrl, double step);
// Splits a line where `keep` turns false, resampled every `step`.
template <class Keep>
std::vector<Line> splitLine(const Line& l, double step, Keep keep);
// Polygon made by sweeping a polygon along a vector (its shadow).
Poly sweep(const Poly& p, V2 by);

template <class Keep>
std::vector<Line> splitLine(const Line& l, double step, Keep keep) {
  std::vector<Line> out;
  Line cur;
  const double total = lineLength(l);
  const int n = std::max(1, static_cast<int>(std::ceil(total / step)));
  for (int i = 0; i <= n; ++i) {
    V2 p, d;
    lineAt(l, total * i / n, p, d);
    if (keep(p)) {
      cur.push_back(p);
    } else if (!cur.empty()) {
      if (cur.size() > 1) out.push_back(cur);
      cur.clear();
    }
  }
  if (cur.size() > 1) out.push_back(cur);
  return out;
}

}  // namespace place
