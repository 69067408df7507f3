/*
 * Collects vertices in parallel arrays and flattens them into the plain number lists the model
 * file writer takes. Callers work in map pixels; vertex() is where these become model units.
 */
#include "Mesh.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Place.h"
#include "modelfile/Write.h"

namespace place {

Vec3 normalised(Vec3 v) {
  const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return l > 0 ? Vec3{v.x / l, v.y / l, v.z / l} : Vec3{0, 1, 0};
}

Vec3 cross3(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

double toModel(double pixels) { return pixels / kMapSize; }

// One index serves pos, nrm, col and tex, so the four must grow together. On a map 1024 across,
// p.x = 256 gives x = 0.25 - 0.5 = -0.25; height is scaled but not shifted.
uint32_t Mesh::vertex(V2 p, double h, Vec3 normal, Colour c, V2 texAt) {
  pos.push_back({toModel(p.x) - 0.5, toModel(h), toModel(p.y) - 0.5});
  nrm.push_back(normalised(normal));
  col.push_back(c);
  // Texture points off the map are held to its edge.
  tex.push_back({std::clamp(toModel(texAt.x), 0.0, 1.0), std::clamp(toModel(texAt.y), 0.0, 1.0)});
  return static_cast<uint32_t>(pos.size() - 1);
}

bool writeModel(const Mesh& m, const std::string& path, std::string& error) {
  std::vector<double> pos, nrm, tex;
  std::vector<uint8_t> col;
  std::vector<uint32_t> tri;
  for (const Vec3& p : m.pos) pos.insert(pos.end(), {p.x, p.y, p.z});
  for (const Vec3& n : m.nrm) nrm.insert(nrm.end(), {n.x, n.y, n.z});
  for (const Colour& c : m.col) col.insert(col.end(), {c.r, c.g, c.b, c.a});
  for (const auto& t : m.tex) tex.insert(tex.end(), t.begin(), t.end());
  for (const auto& t : m.tri) tri.insert(tri.end(), t.begin(), t.end());
  // Five decimals: a hundredth of a map pixel, and files that diff well.
  return modelfile::WriteModelFile(modelfile::Model<double>{pos, nrm, col, tex, tri}, 5, path, error);
}

}  // namespace place
