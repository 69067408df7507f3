/*
 * Finds where a ray first meets the loaded model by testing its triangles one after another, so a
 * pick costs time in proportion to their number. PickModel keeps the smallest ray parameter that
 * crossing returns and turns it into a point; ModelHeightAt is the same search with a vertical
 * ray. Both read the global model arrays and change nothing there.
 */
#include "GroundPick.h"

#include <cmath>
#include <limits>

#include "data.h"

namespace {

// Möller–Trumbore: the ray's parameter where it crosses the triangle, or
// infinity. Both faces count: the ground is picked from wherever it is seen.
double crossing(const GroundRay& r, const float* a, const float* b, const float* c) {
  const double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
  const double e2[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
  const double p[3] = {r.dir[1] * e2[2] - r.dir[2] * e2[1], r.dir[2] * e2[0] - r.dir[0] * e2[2],
                       r.dir[0] * e2[1] - r.dir[1] * e2[0]};
  const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
  constexpr double kNone = std::numeric_limits<double>::infinity();
  // The ray runs parallel to the triangle's plane or the triangle has no area; dividing by det
  // would blow up.
  if (std::fabs(det) < 1e-18) return kNone;
  const double inv = 1 / det;
  const double s[3] = {r.origin[0] - a[0], r.origin[1] - a[1], r.origin[2] - a[2]};
  // u and v are the shares of e1 and e2 at the crossing. With corners (0,0,0), (1,0,0), (0,1,0)
  // and a ray from (0.25,0.25,2) along (0,0,-1), u = v = 0.25 and t = 2.
  const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
  if (u < 0 || u > 1) return kNone;
  const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
  const double v = (r.dir[0] * q[0] + r.dir[1] * q[1] + r.dir[2] * q[2]) * inv;
  if (v < 0 || u + v > 1) return kNone;
  const double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
  return t > 0 ? t : kNone;
}

}  // namespace

bool PickModel(const GroundRay& ray, double hit[3]) {
  if (!model_vertices || !model_indicies || num_model_vertices <= 0) return false;
  double best = std::numeric_limits<double>::infinity();
  const long n = long(num_model_vertices);
  for (long i = 0; i < 3L * num_model_indicies; i += 3) {
    const long ia = model_indicies[i], ib = model_indicies[i + 1], ic = model_indicies[i + 2];
    if (ia >= n || ib >= n || ic >= n) continue;  // drawn as nothing either
    const double t = crossing(ray, model_vertices + 3 * ia, model_vertices + 3 * ib, model_vertices + 3 * ic);
    if (t < best) best = t;
  }
  // Still infinite when no triangle was met; hit is then left unwritten.
  if (!std::isfinite(best)) return false;
  for (int k = 0; k < 3; ++k) hit[k] = ray.origin[k] + best * ray.dir[k];
  return true;
}

bool ModelHeightAt(double x, double y, double& z) {
  // From far above, straight down: the first surface met is the top.
  const GroundRay down = {{x, y, 1e6}, {0, 0, -1}};
  double hit[3];
  if (!PickModel(down, hit)) return false;
  z = hit[2];
  return true;
}
