/*
 * Builds the plan and relief meshes and a height picture of a mesh. reliefModel() samples the hill
 * into a Ground, lays its grid as triangles, then stands buildings and trees on heights read back
 * from that same Ground, not from the Terrain, so they meet the surface as drawn. building() finds
 * base and top and passes them to the code for its roof; walls, slopes and gable ends add their
 * own vertices, which keeps the edges between them sharp. Heights stay in pixels until
 * Mesh::vertex() scales them.
 */
#include "Models.h"

#include <algorithm>
#include <cmath>

#include "Paint.h"

namespace place {

namespace {
const Vec3 kUp{0, 1, 0};
const Colour kWhite{255, 255, 255, 255};
const V2 kSun = unit({-1, -1});  // the side walls brighten towards: north-west

// n must be the size g was built with. Normals come from the terrain's own slope, not from the
// triangles, so the ground shades smoothly.
void groundGrid(Mesh& m, const Ground& g, const Terrain* t, int n) {
  const uint32_t first = static_cast<uint32_t>(m.pos.size());
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const V2 p{i * g.spacing(), j * g.spacing()};
      Vec3 normal = kUp;
      if (t) {
        const V2 d = t->gradient(p);
        normal = {-d.x, 1, -d.y};
      }
      m.vertex(p, g.node(i, j), normal, kWhite);
    }
  auto id = [&](int i, int j) { return first + static_cast<uint32_t>(j * n + i); };
  // Listing corner (i, j) first makes quad() cut along the diagonal that Ground::at() relies on.
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) m.quad(id(i, j), id(i, j + 1), id(i + 1, j + 1), id(i + 1, j));
}

Colour wallColour(V2 outward) {
  // Levels run from 0.30 to 0.42: a wall facing north-west gets 0.42 * 255, rounded to 107, with
  // slightly less blue for a warm grey.
  const double level = 0.36 + 0.06 * dot(outward, kSun);
  const auto v = static_cast<uint8_t>(std::lround(level * 255));
  return {v, v, static_cast<uint8_t>(std::lround(level * 0.96 * 255)), 255};
}

// The wall texture comes from just inside the footprint's edge, so walls
// take the colour of their roof's rim rather than of the street.
V2 wallTex(V2 corner, V2 centre) { return corner + unit(centre - corner) * 2.0; }

void wall(Mesh& m, V2 a, V2 b, double base, double ha, double hb, V2 centre) {
  V2 out = perp(unit(b - a));
  // perp() may point either way, depending on the corner order; the side away from the centre is
  // the outer one.
  if (dot(out, lerp(a, b, 0.5) - centre) < 0) out = out * -1.0;
  const Vec3 n{out.x, 0, out.y};
  const Colour c = wallColour(out);
  const V2 ta = wallTex(a, centre), tb = wallTex(b, centre);
  const uint32_t a0 = m.vertex(a, base, n, c, ta), b0 = m.vertex(b, base, n, c, tb);
  const uint32_t b1 = m.vertex(b, hb, n, c, tb), a1 = m.vertex(a, ha, n, c, ta);
  m.quad(a0, b0, b1, a1);
}

Vec3 faceNormal(V2 a, double ha, V2 b, double hb, V2 c, double hc) {
  const Vec3 pa{a.x, ha, a.y}, pb{b.x, hb, b.y}, pc{c.x, hc, c.y};
  Vec3 n = normalised(cross3(pb - pa, pc - pa));
  if (n.y < 0) n = {-n.x, -n.y, -n.z};
  return n;
}

void flatRoof(Mesh& m, const Poly& f, double top) {
  uint32_t v[4];
  for (int k = 0; k < 4; ++k) v[k] = m.vertex(f[k], top, kUp, kWhite);
  m.quad(v[0], v[1], v[2], v[3]);
}

void slope(Mesh& m, V2 a, V2 b, V2 c, V2 d, double eave, double ridge) {
  // a, b on the eave; c, d on the ridge.
  const Vec3 n = faceNormal(a, eave, b, eave, c, ridge);
  m.quad(m.vertex(a, eave, n, kWhite), m.vertex(b, eave, n, kWhite), m.vertex(c, ridge, n, kWhite),
         m.vertex(d, ridge, n, kWhite));
}

void gableEnd(Mesh& m, V2 a, V2 b, V2 apex, double eave, double ridge, V2 centre) {
  V2 out = perp(unit(b - a));
  if (dot(out, apex - centre) < 0) out = out * -1.0;
  const Vec3 n{out.x, 0, out.y};
  const Colour c = wallColour(out);
  m.triangle(m.vertex(a, eave, n, c, wallTex(a, centre)), m.vertex(b, eave, n, c, wallTex(b, centre)),
             m.vertex(apex, ridge, n, c, wallTex(apex, centre)));
}

void gableRoof(Mesh& m, const Poly& f, double base, double top) {
  const double span = len(f[3] - f[0]);
  // Wide spans get a flatter pitch, and the roof takes at most 45 % of the full height. With 25
  // from base to top, a span of 20 rises min(9, 11.25) = 9 and one of 40 rises 10.
  const double rise = std::min(span * (span > 30 ? 0.25 : 0.45), (top - base) * 0.45);
  const double eave = top - rise;
  const V2 c = centroid(f), r0 = lerp(f[0], f[3], 0.5), r1 = lerp(f[1], f[2], 0.5);
  wall(m, f[0], f[1], base, eave, eave, c);
  wall(m, f[2], f[3], base, eave, eave, c);
  wall(m, f[1], f[2], base, eave, eave, c);
  wall(m, f[3], f[0], base, eave, eave, c);
  gableEnd(m, f[1], f[2], r1, eave, top, c);
  gableEnd(m, f[3], f[0], r0, eave, top, c);
  slope(m, f[0], f[1], r1, r0, eave, top);
  // The ridge ends swap here: c must lie beside b and d beside a, or the quad would cross itself.
  slope(m, f[2], f[3], r0, r1, eave, top);
}

void pyramidRoof(Mesh& m, const Poly& f, double base, double top) {
  const double half = std::min(len(f[1] - f[0]), len(f[2] - f[1])) / 2;
  // A footprint 14 square has half = 7, so its roof rises 11.2 unless half the full height is
  // less.
  const double eave = top - std::min(half * 1.6, (top - base) * 0.5);
  const V2 c = centroid(f);
  for (int k = 0; k < 4; ++k) wall(m, f[k], f[(k + 1) % 4], base, eave, eave, c);
  for (int k = 0; k < 4; ++k) {
    const V2 a = f[k], b = f[(k + 1) % 4];
    const Vec3 n = faceNormal(a, eave, b, eave, c, top);
    m.triangle(m.vertex(a, eave, n, kWhite), m.vertex(b, eave, n, kWhite), m.vertex(c, top, n, kWhite));
  }
}

// Lowest and highest ground under a footprint.
void groundUnder(const Ground& g, const Poly& f, double& lo, double& hi) {
  // Samples each side at its corner and quarter points, and again halfway to the centre, so a bump
  // between corners can count: 32 points for four corners.
  lo = 1e300, hi = -1e300;
  const V2 c = centroid(f);
  for (size_t k = 0; k < f.size(); ++k)
    for (int t = 0; t < 4; ++t)
      for (double w : {0.0, 0.5}) {
        const V2 p = lerp(lerp(f[k], f[(k + 1) % f.size()], t / 4.0), c, w);
        lo = std::min(lo, g.at(p)), hi = std::max(hi, g.at(p));
      }
}

void building(Mesh& m, const Ground& g, const Building& b) {
  double lo, hi;
  groundUnder(g, b.foot, lo, hi);
  // Height counts from the highest ground and walls start just under the lowest, so a slope shows
  // no gap. Ground from 10 to 14 with height 20 gives a base of 9.7 and a top of 34.
  const double base = lo > 0 ? lo - 0.3 : 0, top = hi + b.height;
  if (b.roof == Roof::Gable) return gableRoof(m, b.foot, base, top);
  if (b.roof == Roof::Pyramid) return pyramidRoof(m, b.foot, base, top);
  const V2 c = centroid(b.foot);
  for (int k = 0; k < 4; ++k) wall(m, b.foot[k], b.foot[(k + 1) % 4], base, top, top, c);
  flatRoof(m, b.foot, top);
}

// A tree: a six-sided double cone, smooth-shaded, standing on the ground.
void tree(Mesh& m, const Ground& g, const Tree& t) {
  const double h0 = g.at(t.p), rim = h0 + t.r * 1.5, top = rim + t.r * 1.3;
  const Colour c{58, 66, 52, 255};
  const int sides = 6;
  const uint32_t apex = m.vertex(t.p, top, kUp, c);
  const uint32_t foot = m.vertex(t.p, h0, {0, -1, 0}, c);
  uint32_t up[sides], down[sides];
  for (int k = 0; k < sides; ++k) {
    const double a = 2 * M_PI * k / sides;
    const V2 d{std::cos(a), std::sin(a)};
    const V2 p = t.p + d * (t.r * 0.95);
    // The rim is stored twice, with normals tilted up and down, so the two cones shade apart.
    up[k] = m.vertex(p, rim, {d.x, 0.8, d.y}, c);
    down[k] = m.vertex(p, rim, {d.x, -0.6, d.y}, c);
  }
  for (int k = 0; k < sides; ++k) {
    const int n = (k + 1) % sides;
    m.triangle(apex, up[n], up[k]);
    m.triangle(foot, down[k], down[n]);
  }
}
}  // namespace

// n must be at least 2; 65 nodes on a 1024 pixel map lie 16 apart.
Ground::Ground(const Terrain* t, int n) : n_(n), step_(static_cast<double>(kMapSize) / (n - 1)) {
  h_.assign(static_cast<size_t>(n) * n, 0.0);
  if (!t) return;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) h_[static_cast<size_t>(j) * n + i] = t->height({i * step_, j * step_});
}

double Ground::at(V2 p) const {
  // Stopping just short of n - 1 keeps i + 1 and j + 1 on the grid: with 65 nodes i is at most 63.
  // Points off the map take the height at its edge.
  const double fx = std::clamp(p.x / step_, 0.0, n_ - 1.0001), fy = std::clamp(p.y / step_, 0.0, n_ - 1.0001);
  const int i = static_cast<int>(fx), j = static_cast<int>(fy);
  const double u = fx - i, v = fy - j;
  // Same split as the mesh: the diagonal from (i, j) to (i+1, j+1).
  if (u >= v) return node(i, j) + (node(i + 1, j) - node(i, j)) * u + (node(i + 1, j + 1) - node(i + 1, j)) * v;
  return node(i, j) + (node(i, j + 1) - node(i, j)) * v + (node(i + 1, j + 1) - node(i, j + 1)) * u;
}

Mesh planModel() {
  Mesh m;
  const Ground flat(nullptr, kPlanGrid);
  groundGrid(m, flat, nullptr, kPlanGrid);
  return m;
}

Mesh reliefModel(const Place& pl) {
  Mesh m;
  const Ground g(&pl.hill, kReliefGrid);
  groundGrid(m, g, &pl.hill, kReliefGrid);
  for (const Building& b : pl.buildings) building(m, g, b);
  // The bridge goes in as a flat-roofed building 3 high; building() does not read the tone.
  building(m, g, {pl.bridge, 3, Roof::Flat, 4});
  for (const Tree& t : pl.trees)
    if (t.solid) tree(m, g, t);
  return m;
}

Image heightPicture(const Mesh& m) {
  Image img(kMapSize, kMapSize);
  // Highest surface so far at each pixel; -1 lets ground at height 0 still be drawn.
  std::vector<double> top(static_cast<size_t>(kMapSize) * kMapSize, -1);
  for (const auto& t : m.tri) {
    V2 p[3];
    double h[3], shade = 0;
    for (int k = 0; k < 3; ++k) {
      const Vec3& v = m.pos[t[k]];
      p[k] = {(v.x + 0.5) * kMapSize, (v.z + 0.5) * kMapSize};
      h[k] = v.y * kMapSize;
      shade += m.nrm[t[k]].y / 3;
    }
    const double area = cross(p[1] - p[0], p[2] - p[0]);
    // Upright walls shrink to a line from above, with no area to divide by.
    if (std::abs(area) < 1e-9) continue;
    const Box b = bounds({p[0], p[1], p[2]}, 1);
    for (int y = b.y0; y < b.y1; ++y)
      for (int x = b.x0; x < b.x1; ++x) {
        const V2 q{x + 0.5, y + 0.5};
        // Weights of the three corners at the pixel's centre. Dividing by the signed area makes
        // them positive inside for either corner order.
        const double w1 = cross(q - p[0], p[2] - p[0]) / area, w2 = cross(p[1] - p[0], q - p[0]) / area;
        const double w0 = 1 - w1 - w2;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        const double z = w0 * h[0] + w1 * h[1] + w2 * h[2];
        double& best = top[static_cast<size_t>(y) * kMapSize + x];
        if (z <= best) continue;
        best = z;
        // Blue at the river's level through green and yellow to red at 120 px.
        const float lvl = static_cast<float>(std::clamp(z / 120.0, 0.0, 1.0));
        const Rgb ramp =
            lvl < 0.5f ? mix(hex(0x2040c0), hex(0x40c040), lvl * 2) : mix(hex(0xe0e040), hex(0xe03020), lvl * 2 - 1);
        img.at(x, y) = ramp * static_cast<float>(0.5 + 0.5 * shade);
      }
  }
  return img;
}

}  // namespace place
