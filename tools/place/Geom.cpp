/*
 * Plane geometry on points, open lines and closed outlines: measuring, hit tests, and building
 * shapes and curves. Outlines don't repeat their first point; loops join the last corner to the
 * first. The functions keep no state and return new values, except lineAt, which writes to its out
 * parameters.
 */
#include "Geom.h"

#include <algorithm>

namespace place {

double signedArea(const Poly& p) {
  double a = 0;
  // Reversing the corner order flips the sign. For an empty outline j wraps round, but the loop
  // never runs.
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) a += cross(p[j], p[i]);
  return a * 0.5;
}

bool inside(const Poly& p, V2 q) {
  bool in = false;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    // Counts the edges crossed to the right of q. The strict test on both ends counts a shared
    // corner once and skips level edges, so the division below can't be by zero.
    if ((p[i].y > q.y) != (p[j].y > q.y)) {
      const double x = p[j].x + (q.y - p[j].y) * (p[i].x - p[j].x) / (p[i].y - p[j].y);
      if (q.x < x) in = !in;
    }
  }
  return in;
}

V2 centroid(const Poly& p) {
  V2 s;
  for (V2 v : p) s = s + v;
  // This is the mean of the corners, not the centre of area; for a rectangle the two agree.
  return p.empty() ? s : s * (1.0 / static_cast<double>(p.size()));
}

double segDist(V2 p, V2 a, V2 b) {
  const V2 ab = b - a;
  const double l2 = dot(ab, ab);
  const double t = l2 > 0 ? std::clamp(dot(p - a, ab) / l2, 0.0, 1.0) : 0.0;
  return len(p - (a + ab * t));
}

double lineDist(const Line& l, V2 p) {
  // A line with fewer than two points keeps this value and so counts as far from everything.
  double best = 1e300;
  for (size_t i = 1; i < l.size(); ++i) best = std::min(best, segDist(p, l[i - 1], l[i]));
  return best;
}

double lineLength(const Line& l) {
  double s = 0;
  for (size_t i = 1; i < l.size(); ++i) s += len(l[i] - l[i - 1]);
  return s;
}

void lineAt(const Line& l, double s, V2& point, V2& dir) {
  for (size_t i = 1; i < l.size(); ++i) {
    const double seg = len(l[i] - l[i - 1]);
    // With segments of 10 and 5, s = 12 leaves 2 along the second. The last segment takes any
    // excess, and the clamp below stops at its end.
    if (s <= seg || i + 1 == l.size()) {
      dir = unit(l[i] - l[i - 1]);
      point = l[i - 1] + dir * std::clamp(s, 0.0, seg);
      return;
    }
    s -= seg;
  }
  point = l.empty() ? V2{} : l[0];
  dir = {1, 0};
}

Poly rect(V2 c, V2 a, double halfAlong, double halfAcross) {
  // `a` should have length 1, since the half sizes are multiplied by it.
  const V2 u = a * halfAlong, v = perp(a) * halfAcross;
  return {c - u - v, c + u - v, c + u + v, c - u + v};
}

Poly circle(V2 c, double r, int sides) {
  Poly p;
  for (int i = 0; i < sides; ++i) {
    const double t = 2 * M_PI * i / sides;
    p.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
  }
  return p;
}

Poly convexHull(std::vector<V2> pts) {
  std::sort(pts.begin(), pts.end(), [](V2 a, V2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  if (pts.size() < 3) return pts;
  // Both chains together can briefly hold more points than the input, hence the double size.
  Poly h(2 * pts.size());
  size_t k = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && cross(h[k - 1] - h[k - 2], pts[i] - h[k - 2]) <= 0) --k;
    h[k++] = pts[i];
  }
  // The second chain goes back from right to left. t keeps it from removing points of the first.
  for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(h[k - 1] - h[k - 2], pts[i - 1] - h[k - 2]) <= 0) --k;
    h[k++] = pts[i - 1];
  }
  // The last point repeats the first and is dropped.
  h.resize(k - 1);
  return h;
}

Line smoothCurve(const Line& ctrl, double step) {
  Line out;
  if (ctrl.size() < 2) return ctrl;
  for (size_t i = 0; i + 1 < ctrl.size(); ++i) {
    const V2 p0 = ctrl[i == 0 ? 0 : i - 1], p1 = ctrl[i], p2 = ctrl[i + 1];
    const V2 p3 = ctrl[std::min(i + 2, ctrl.size() - 1)];
    // A gap of 25 with step 10 gives 3 samples. The step must be above zero.
    const int n = std::max(1, static_cast<int>(std::ceil(len(p2 - p1) / step)));
    for (int k = 0; k < n; ++k) {
      const double t = static_cast<double>(k) / n, t2 = t * t, t3 = t2 * t;
      const V2 q =
          p1 * 2.0 + (p2 - p0) * t + (p0 * 2.0 - p1 * 5.0 + p2 * 4.0 - p3) * t2 + (p1 * 3.0 - p0 - p2 * 3.0 + p3) * t3;
      // At t = 0 this is exactly p1, so the curve passes through every control point. The end of
      // each span is left to the next one, and the last point is added after the loop.
      out.push_back(q * 0.5);
    }
  }
  out.push_back(ctrl.back());
  return out;
}

Poly sweep(const Poly& p, V2 by) {
  std::vector<V2> pts = p;
  for (V2 v : p) pts.push_back(v + by);
  // The hull also fills any hollow in the outline, so the result matches the swept area only for
  // convex shapes.
  return convexHull(pts);
}

}  // namespace place
