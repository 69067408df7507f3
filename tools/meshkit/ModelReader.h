// The first half of importing a model: a reader turns one kind of file into
// its triangles gathered in one mesh, and ModelProcess.h makes of that what a
// model file can hold. A new kind of file is a reader in a file of its own
// and a row in ModelReaders.cpp's table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Import.h"
#include "Mesh.h"

// Every triangle of a file in one mesh: placed by the file's own transforms,
// turned y-up, facing out, without points, lines or triangles of no area, and
// coloured through ModelColours.
struct ReadModel {
  Mesh mesh;
  bool normals = false;               // mesh.normals holds one a vertex
  std::vector<uint8_t> needsNormal;   // with normals, a byte a vertex: 1 where the file has none to give
  bool texcoords = false;             // mesh.texcoords holds the file's own, two a vertex
  size_t degenerate = 0;              // triangles of no area left out
  bool upIsZ = false;                 // the file was taken as z-up and turned
  size_t texturesBaked = 0;           // base-colour images baked into the colours
  std::vector<std::string> warnings;  // one line each, without the file's name
};

// One kind of file: whether it takes a file (by its name or its first bytes),
// and how it reads one. `read` answers false with `error` set (one line that
// names the file) when it cannot; `up` is the axis asked for, or FromFile.
struct ModelReaderKind {
  bool (*takes)(const std::string& path);
  bool (*read)(const std::string& path, ImportOptions::Up up, ReadModel& out, std::string& error);
};

// The first reader in the table that takes the file; the last takes any.
const ModelReaderKind& ModelReaderFor(const std::string& path);
