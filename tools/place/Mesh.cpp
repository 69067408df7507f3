#include "Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Place.h"

namespace place {

Vec3 normalised(Vec3 v) {
  const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return l > 0 ? Vec3{v.x / l, v.y / l, v.z / l} : Vec3{0, 1, 0};
}

Vec3 cross3(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

double toModel(double pixels) { return pixels / kMapSize; }

uint32_t Mesh::vertex(V2 p, double h, Vec3 normal, Colour c, V2 texAt) {
  pos.push_back({toModel(p.x) - 0.5, toModel(h), toModel(p.y) - 0.5});
  nrm.push_back(normalised(normal));
  col.push_back(c);
  tex.push_back({std::clamp(toModel(texAt.x), 0.0, 1.0), std::clamp(toModel(texAt.y), 0.0, 1.0)});
  return static_cast<uint32_t>(pos.size() - 1);
}

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.5f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

namespace {
void line3(std::string& out, double a, double b, double c) {
  out += number(a) + ' ' + number(b) + ' ' + number(c) + '\n';
}
}  // namespace

std::string modelText(const Mesh& m) {
  std::string out = std::to_string(m.pos.size()) + ' ' + std::to_string(m.tri.size()) + '\n';
  for (const Vec3& p : m.pos) line3(out, p.x, p.y, p.z);
  // The loader turns positions (x, y, z) into (x, -z, y) but keeps normals
  // as read, so normals are written turned the same way.
  for (const Vec3& n : m.nrm) line3(out, n.x, -n.z, n.y);
  for (const Colour& c : m.col)
    out +=
        std::to_string(c.r) + ' ' + std::to_string(c.g) + ' ' + std::to_string(c.b) + ' ' + std::to_string(c.a) + '\n';
  for (const auto& t : m.tex) out += number(t[0]) + ' ' + number(t[1]) + '\n';
  for (const auto& t : m.tri)
    out += std::to_string(t[0]) + ' ' + std::to_string(t[1]) + ' ' + std::to_string(t[2]) + '\n';
  return out;
}

}  // namespace place
