// Triangle meshes in the model file's frame (x east, y up, z south, the map
// spanning -0.5..0.5 in x and z), written as model files.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Geom.h"

namespace place {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};
Vec3 normalised(Vec3 v);
Vec3 cross3(Vec3 a, Vec3 b);
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

struct Colour {
  uint8_t r, g, b, a;
};

struct Mesh {
  // Adds a vertex at map point p (pixels) and height h (pixels) with the
  // map's texture coordinates at `texAt`; answers its number.
  uint32_t vertex(V2 p, double h, Vec3 normal, Colour c, V2 texAt);
  uint32_t vertex(V2 p, double h, Vec3 normal, Colour c) { return vertex(p, h, normal, c, p); }
  void triangle(uint32_t a, uint32_t b, uint32_t c) { tri.push_back({a, b, c}); }
  void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { triangle(a, b, c), triangle(a, c, d); }

  std::vector<Vec3> pos, nrm;  // nrm with y up, as for the positions
  std::vector<Colour> col;
  std::vector<std::array<double, 2>> tex;
  std::vector<std::array<uint32_t, 3>> tri;
};

// Map pixels to model units.
double toModel(double pixels);
// Writes the mesh as a model file with the model file library's writer;
// error says why it did not.
bool writeModel(const Mesh& m, const std::string& path, std::string& error);

}  // namespace place
