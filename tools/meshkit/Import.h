// Reads a 3-D model file into a Mesh: a reader for its kind (ModelReader.h;
// Assimp reads every format it knows) gathers its triangles, and the processing
// (ModelProcess.h) makes of them what a model file can hold.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Mesh.h"

// What a colour of the file (0..1) is multiplied by before it is written: the
// viewer's light gives a vertex colour c, facing the light, c * 6.2 (and a
// specular 0.1 at most), so white comes out just under saturation there while
// walls (c * 2.2) stay clearly darker. docs/model-format.md explains it.
constexpr float kLitColourScale = 37.0f / 255.0f;

// The tallest a fitted model stands: the 3-D view starts 0.4 above the ground,
// and looks down on the model from outside it.
constexpr double kFitMaxHeight = 0.25;

// The reader's default limits; the tool's options raise them.
constexpr double kImportSeconds = 120;
constexpr uint64_t kImportMemoryFloor = 1024ull << 20, kImportMemoryPerByte = 16;

struct ImportOptions {
  enum class Up { FromFile, Y, Z } up = Up::FromFile;  // the source's up axis
  bool fit = true;                              // centre on the ground, longer ground side 1, top at most kFitMaxHeight
  double scale = 1.0;                           // with fit off: multiply positions by this
  bool simplify = true;                         // over kMeshMaxVertices: simplify (true) or refuse (false)
  bool keepUv = false;                          // keep the file's texture coordinates, not the ground's
  bool contained = true;                        // read in a child process under the limits below
  uint64_t memoryBytes = 0;                     // the child's memory; 0: kImportMemoryFloor + PerByte * size
  double seconds = kImportSeconds;              // the child's time
  std::string memoryOption = "--memory-limit";  // named when the memory limit is met
  std::string timeOption = "--time-limit";      // named when the time limit is met
};

struct ImportReport {
  size_t verticesBefore = 0, trianglesBefore = 0;  // after welding, before simplifying
  size_t verticesAfter = 0, trianglesAfter = 0;
  bool simplified = false;
  float simplifyError = 0;            // meshoptimizer's relative error when simplified
  bool upIsZ = false;                 // the source was taken as z-up (and turned to y-up)
  bool madeNormals = false;           // some normals were not in the file and were made smooth
  bool flatTexcoords = false;         // texture coordinates laid flat over the ground
  size_t texturesBaked = 0;           // base-colour images baked into the vertex colours
  std::vector<std::string> warnings;  // one line each, without the file's name
};

// The up axis a file of this name is taken to have without --up and without
// an up axis of its own: z for STL, PLY, OFF and the like, y otherwise (glTF,
// OBJ, FBX, COLLADA; 3DS, IFC and DXF arrive y-up from Assimp).
ImportOptions::Up DefaultUpAxis(const std::string& path);

// Answers false with `error` set (one line naming the file) when the file
// cannot be read or the model cannot be made to fit.
bool ImportModel(const std::string& path, const ImportOptions& options, Mesh& out, ImportReport& report,
                 std::string& error);
