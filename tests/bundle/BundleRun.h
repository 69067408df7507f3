// Running the tools as their users do and reading back what they wrote: a
// program's exit status and output, and a model file through the viewer's loader.
#pragma once
#include <string>
#include <vector>
#include "BundleInputs.h"  // ReadAll

struct RunResult {
  int exitCode = -1;
  std::string out, err;
};

// Runs program with args; its standard output and error pass through files in
// `dir`, removed again.
RunResult RunProgram(const char* program, const std::vector<std::string>& args, const std::string& dir);

// The loaded model, copied out of the loader's globals.
struct Loaded {
  int vertices = 0, triangles = 0;
  std::vector<float> positions, normals, texcoords;
  std::vector<unsigned char> colours;
  std::vector<unsigned short> indices;
  const float* Position(int v) const { return &positions[3 * v]; }
  const float* Normal(int v) const { return &normals[3 * v]; }
};

bool LoadModel(const std::string& path, Loaded& out);
