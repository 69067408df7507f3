// The model loader written the plain way, one fscanf call per number, with the
// same refusals as the unit. Tests compare the unit with it and the benchmark
// times it; it is never part of the program.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct ReferenceModel {
  int32_t vertices = 0;
  int32_t triangles = 0;
  std::vector<float> positions;
  std::vector<float> normals;
  std::vector<uint8_t> colours;
  std::vector<float> texcoords;
  std::vector<uint16_t> indices;

  void Clear() { *this = ReferenceModel{}; }
};

// Loads path into model, starting from whatever model holds. count_line gets
// the line the loader prints, or stays empty when none is printed.
inline int ReferenceLoad(const char* path, ReferenceModel& model, std::string& count_line) {
  count_line.clear();
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return 0;
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(file);
    return 0;
  }
  std::fscanf(file, "%d", &model.vertices);
  std::fscanf(file, "%d", &model.triangles);
  char line[64];
  std::snprintf(line, sizeof line, "v=%d i=%d\n", model.vertices, model.triangles);
  count_line = line;
  const int64_t n = model.vertices;
  const int64_t t = model.triangles;
  // Counts whose arrays are over the budget load only from a file that can
  // spell their numbers; a failed allocation refuses the file.
  const int64_t rest = static_cast<int64_t>(st.st_size) - std::ftell(file);
  const int64_t numbers = 12 * n + 3 * t;
  const bool over = 48 * n + 6 * t > (int64_t{64} << 20) && 2 * numbers - 1 > rest;
  if (n < 0 || t < 0 || t > INT32_MAX / 3 || over) {
    std::fclose(file);
    model.Clear();
    return 0;
  }
  model.positions.assign(3 * n, 0.0f);
  model.normals.assign(3 * n, 0.0f);
  model.colours.assign(4 * n, 0);
  model.texcoords.assign(2 * n, 0.0f);
  model.indices.assign(3 * t, 0);
  float f;
  unsigned u;
  int d;
  for (int64_t k = 0; k < n; ++k) {
    if (std::fscanf(file, "%f", &f) == 1) model.positions[3 * k] = f;
    if (std::fscanf(file, "%f", &f) == 1) model.positions[3 * k + 2] = f;
    if (std::fscanf(file, "%f", &f) == 1) model.positions[3 * k + 1] = -f;
  }
  for (float& v : model.normals)
    if (std::fscanf(file, "%f", &f) == 1) v = f;
  for (uint8_t& v : model.colours)
    if (std::fscanf(file, "%u", &u) == 1) v = static_cast<uint8_t>(u);
  for (float& v : model.texcoords)
    if (std::fscanf(file, "%f", &f) == 1) v = f;
  for (uint16_t& v : model.indices)
    if (std::fscanf(file, "%d", &d) == 1) v = static_cast<uint16_t>(d);
  std::fclose(file);
  for (uint16_t v : model.indices) {
    if (v >= n) {
      model.Clear();
      return 0;
    }
  }
  return 1;
}
