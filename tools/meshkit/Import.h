// Reads a 3-D model file of any format Assimp knows into a Mesh.
#pragma once
#include <string>

#include "Mesh.h"

struct ImportOptions {
  enum class Up { FromFile, Y, Z } up = Up::FromFile;  // the source's up axis
  bool fit = true;                                     // centre on the ground and scale the longer ground side to 1
  double scale = 1.0;                                  // with fit off: multiply positions by this
  bool simplify = true;                                // over kMeshMaxVertices: simplify (true) or refuse (false)
};

struct ImportReport {
  size_t verticesBefore = 0, trianglesBefore = 0;  // after welding, before simplifying
  size_t verticesAfter = 0, trianglesAfter = 0;
  bool simplified = false;
  float simplifyError = 0;     // meshoptimizer's relative error when simplified
  bool upIsZ = false;          // the source was taken as z-up (and turned to y-up)
  bool madeNormals = false;    // some normals were not in the file and were made smooth
  bool flatTexcoords = false;  // texture coordinates laid flat over the ground
};

// The up axis a file of this name is taken to have without --up: z for STL,
// PLY, 3DS and the like, y otherwise (glTF, OBJ, FBX, COLLADA, ...).
ImportOptions::Up DefaultUpAxis(const std::string& path);

// Answers false with `error` set (one line naming the file) when the file
// cannot be read or the model cannot be made to fit.
bool ImportModel(const std::string& path, const ImportOptions& options, Mesh& out, ImportReport& report,
                 std::string& error);
