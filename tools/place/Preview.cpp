/*
 * Renders a textured mesh in software with one perspective camera and a depth buffer. Each vertex
 * is first moved to eye space, projected to the screen and lit; the triangles then share those
 * results. Inside a triangle, texture position and light are interpolated per pixel and
 * multiplied, and the nearest surface found so far keeps the pixel.
 */
#include "Preview.h"

#include <algorithm>
#include <cmath>

namespace place {

namespace {
constexpr int kW = 640, kH = 960;

struct Eye {
  double x, y, z;  // eye space
  double sx, sy;   // screen
  Rgb lit;
  double s, t;
};

// Stored frame (x, -z, y) of a file-frame point, then the camera
// Rx(theta) * T(0, 0, -height) * Rz(phi).
Eye toEye(const Vec3& p, double theta, double phi, double height) {
  // The model's y is its height, so it becomes the z that `height` is taken from. With theta 0 the
  // camera looks straight down and ground at y = 0 lands at eye z = -height; visible points have
  // negative z.
  const double x0 = p.x, y0 = -p.z, z0 = p.y;
  const double cp = std::cos(phi), sp = std::sin(phi), ct = std::cos(theta), st = std::sin(theta);
  const double x1 = cp * x0 - sp * y0, y1 = sp * x0 + cp * y0, z1 = z0 - height;
  return {x1, ct * y1 - st * z1, st * y1 + ct * z1, 0, 0, {}, 0, 0};
}

Rgb litColour(const Colour& c, const Vec3& n) {
  // Ambient 2 + global 0.2, diffuse 4 from straight above; clamped like GL.
  const float k = static_cast<float>(2.2 + 4 * std::max(0.0, n.y));
  auto ch = [k](uint8_t v) { return std::min(1.0f, v / 255.0f * k); };
  return {ch(c.r), ch(c.g), ch(c.b)};
}

Rgb sample(const Image& tex, double s, double t) {
  const int x = std::clamp(static_cast<int>(s * tex.w), 0, tex.w - 1);
  const int y = std::clamp(static_cast<int>(t * tex.h), 0, tex.h - 1);
  return tex.at(x, y);
}

void triangle(Image& img, std::vector<float>& depth, const Image& tex, const Eye* v) {
  // Twice the signed screen area. Dividing the weights by it makes them positive inside for either
  // turn, so triangles seen from behind are drawn too.
  const double area = (v[1].sx - v[0].sx) * (v[2].sy - v[0].sy) - (v[2].sx - v[0].sx) * (v[1].sy - v[0].sy);
  if (std::abs(area) < 1e-12) return;
  const int x0 = std::max(0, static_cast<int>(std::floor(std::min({v[0].sx, v[1].sx, v[2].sx}))));
  const int x1 = std::min(kW - 1, static_cast<int>(std::ceil(std::max({v[0].sx, v[1].sx, v[2].sx}))));
  const int y0 = std::max(0, static_cast<int>(std::floor(std::min({v[0].sy, v[1].sy, v[2].sy}))));
  const int y1 = std::min(kH - 1, static_cast<int>(std::ceil(std::max({v[0].sy, v[1].sy, v[2].sy}))));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      double w[3];
      for (int k = 0; k < 3; ++k) {
        const Eye &a = v[(k + 1) % 3], &b = v[(k + 2) % 3];
        w[k] = ((b.sx - a.sx) * (py - a.sy) - (px - a.sx) * (b.sy - a.sy)) / area;
      }
      if (w[0] < 0 || w[1] < 0 || w[2] < 0) continue;
      // Perspective-correct: weights over eye depth.
      double q = 0, s = 0, t = 0, z = 0;
      Rgb c{};
      for (int k = 0; k < 3; ++k) {
        // Halfway on screen between depths 1 and 3, with s running from 0 to 1, q is 0.667 and the
        // sum for s 0.167, so s / q is 0.25: the nearer end takes up more of the screen.
        const double wk = w[k] / -v[k].z;
        q += wk, s += wk * v[k].s, t += wk * v[k].t, z += w[k] * v[k].z;
        c = c + v[k].lit * static_cast<float>(wk);
      }
      float& d = depth[static_cast<size_t>(y) * kW + x];
      if (-z >= d) continue;
      d = static_cast<float>(-z);
      const Rgb tx = sample(tex, s / q, t / q), l = c * static_cast<float>(1 / q);
      img.at(x, y) = {tx.r * l.r, tx.g * l.g, tx.b * l.b};
    }
}
}  // namespace

Image preview(const Mesh& m, const Image& texture, double theta, double phi, double height) {
  Image img(kW, kH, Rgb{0.2f, 0.8f, 0.8f});
  std::vector<float> depth(static_cast<size_t>(kW) * kH, 1e30f);
  // f is about 1.73, a 60 degree field of view across the width. The kW / kH factor below gives
  // the vertical axis the same pixel scale.
  const double th = theta * M_PI / 180, ph = phi * M_PI / 180, f = 1 / std::tan(M_PI / 6);
  std::vector<Eye> eye(m.pos.size());
  for (size_t i = 0; i < m.pos.size(); ++i) {
    Eye e = toEye(m.pos[i], th, ph, height);
    e.sx = (1 + f * e.x / -e.z) * kW / 2;
    e.sy = (1 - f * e.y / -e.z * kW / kH) * kH / 2;
    e.lit = litColour(m.col[i], m.nrm[i]);
    e.s = m.tex[i][0], e.t = m.tex[i][1];
    eye[i] = e;
  }
  for (const auto& t : m.tri) {
    const Eye v[3] = {eye[t[0]], eye[t[1]], eye[t[2]]};
    // A triangle is dropped whole if one corner lies behind or almost at the eye, because that
    // corner's projected position is meaningless.
    if (v[0].z > -0.01 || v[1].z > -0.01 || v[2].z > -0.01) continue;  // no near clipping
    triangle(img, depth, texture, v);
  }
  return img;
}

}  // namespace place
