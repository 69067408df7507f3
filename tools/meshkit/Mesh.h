// A model as the tools build it before it is written as a model file: plain
// arrays in the file's own axes (x east, y up, z south: the loader turns the
// file's (x, y, z) into the viewer's (x, -z, y)).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Mesh {
  std::vector<float> positions;   // 3 a vertex, file axes
  std::vector<float> normals;     // 3 a vertex, file axes, unit length
  std::vector<uint8_t> colours;   // 4 a vertex: r, g, b, a, 0..255
  std::vector<float> texcoords;   // 2 a vertex: s, t
  std::vector<uint32_t> indices;  // 3 a triangle

  size_t vertexCount() const { return positions.size() / 3; }
  size_t triangleCount() const { return indices.size() / 3; }
};

// The most vertices a model file may hold: its indices are 16-bit.
constexpr size_t kMeshMaxVertices = 65536;

// Appends `from` to `into`, renumbering its indices.
void AppendMesh(Mesh& into, const Mesh& from);

// Writes the mesh with the model file library's writer (modelfile/Write.h):
// through a temporary file and a rename, every float read back as the very
// same bits. Answers false with `error` set (one line) when it cannot.
bool WriteModelFile(const Mesh& mesh, const std::string& path, std::string& error);
