/*
 * Joins meshes array by array and hands a finished one to the model file library, passing its
 * result and `error` straight back.
 */
#include "Mesh.h"

#include "modelfile/Write.h"

void AppendMesh(Mesh& into, const Mesh& from) {
  // Taken before the positions grow: with 4 vertices already in `into`, index 2 of `from` becomes
  // 6.
  const auto base = static_cast<uint32_t>(into.vertexCount());
  into.positions.insert(into.positions.end(), from.positions.begin(), from.positions.end());
  into.normals.insert(into.normals.end(), from.normals.begin(), from.normals.end());
  into.colours.insert(into.colours.end(), from.colours.begin(), from.colours.end());
  into.texcoords.insert(into.texcoords.end(), from.texcoords.begin(), from.texcoords.end());
  into.indices.reserve(into.indices.size() + from.indices.size());
  for (uint32_t i : from.indices) into.indices.push_back(base + i);
}

bool WriteModelFile(const Mesh& mesh, const std::string& path, std::string& error) {
  const modelfile::Model<float> model{mesh.positions, mesh.normals, mesh.colours, mesh.texcoords, mesh.indices};
  return modelfile::WriteModelFile(model, path, error);
}
