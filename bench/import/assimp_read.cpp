// The floor for pelmira-model import: Assimp reading a file with the steps
// of post-processing the importer asks of it (validation, triangles), and
// nothing else. Also makes the benchmark's input.
//   bench_import_assimp read FILE
//   bench_import_assimp make-ply FILE SIDE   (a binary PLY terrain of SIDE x SIDE posts)
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Read(const char* path) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path, aiProcess_ValidateDataStructure | aiProcess_Triangulate);
  if (scene == nullptr) {
    std::fprintf(stderr, "bench_import_assimp: %s: %s\n", path, importer.GetErrorString());
    return 1;
  }
  size_t vertices = 0, faces = 0;
  for (unsigned k = 0; k < scene->mNumMeshes; ++k)
    vertices += scene->mMeshes[k]->mNumVertices, faces += scene->mMeshes[k]->mNumFaces;
  std::printf("read: %zu vertices, %zu faces\n", vertices, faces);
  return 0;
}

// Rolling hills with some roughness, so that simplifying has work to do.
int MakePly(const char* path, int side) {
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) {
    std::perror(path);
    return 1;
  }
  const long faces = 2L * (side - 1) * (side - 1);
  std::fprintf(out,
               "ply\nformat binary_little_endian 1.0\nelement vertex %ld\nproperty float x\nproperty float y\n"
               "property float z\nelement face %ld\nproperty list uchar int vertex_indices\nend_header\n",
               long(side) * side, faces);
  std::vector<float> row(3 * size_t(side));
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const double h = 40 * std::sin(x * 0.013) * std::cos(y * 0.011) + 6 * std::sin(x * 0.21 + y * 0.17) +
                       ((x * 7919 + y * 104729) % 97) * 0.02;
      row[3 * x] = float(x), row[3 * x + 1] = float(y), row[3 * x + 2] = float(h);
    }
    std::fwrite(row.data(), sizeof(float), row.size(), out);
  }
  std::vector<char> face(13 * 2 * size_t(side - 1));
  for (int y = 0; y + 1 < side; ++y) {
    char* at = face.data();
    for (int x = 0; x + 1 < side; ++x) {
      const int32_t a = y * side + x;
      const int32_t tris[2][3] = {{a, a + 1, a + side + 1}, {a, a + side + 1, a + side}};
      for (const auto& t : tris) {
        *at++ = 3;
        std::memcpy(at, t, 12);
        at += 12;
      }
    }
    std::fwrite(face.data(), 1, face.size(), out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "read") == 0) return Read(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "make-ply") == 0) return MakePly(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: bench_import_assimp read FILE | make-ply FILE SIDE\n");
  return 2;
}
