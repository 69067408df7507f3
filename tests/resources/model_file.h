// A small, strict reader of the model file format, for checking files.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct ModelFile {
  long vertices = 0, triangles = 0;
  std::vector<std::array<double, 3>> pos, nrm;  // as written in the file
  std::vector<std::array<long, 4>> col;
  std::vector<std::array<double, 2>> tex;
  std::vector<std::array<long, 3>> tri;
};

// Reads the whole file; answers false with a reason if it is short, holds a
// token that is not a number of the expected kind, or has tokens left over.
bool readModelFile(const std::string& path, ModelFile& out, std::string& error);
