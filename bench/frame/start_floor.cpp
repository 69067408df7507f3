// The floor of start-up: a bare program that draws the shipped plan's first
// picture (the plan model, the second map, the start pose) on the same kind
// of EGL context, with nothing of the viewer around it. It stamps the time of
// its read-back as the viewer stamps its presents (PELMIRA_PRESENT_LOG), so
// scripts/measure-start.sh can put the two side by side.
// With --both-maps it also decodes and uploads the first map, as the view's
// set-up makes both textures before its first frame.
//
// Usage: bench_start_floor [--both-maps] RESOURCES [WIDTH HEIGHT]
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GLES.h"
#include "floor.h"

namespace {

// The model file as the viewer reads it: counts, then positions (height
// second, turned to third), normals, colours, texture coordinates, indices.
bool ReadModel(const std::string& path, FloorModel& m) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  bool ok = std::fscanf(f, "%d %d", &m.vertices, &m.triangles) == 2 && m.vertices > 0 && m.triangles > 0;
  if (ok) {
    const size_t n = size_t(m.vertices), t = size_t(m.triangles);
    m.positions.resize(3 * n);
    m.normals.resize(3 * n);
    m.colours.resize(4 * n);
    m.texcoords.resize(2 * n);
    m.indices.resize(3 * t);
    for (size_t i = 0; ok && i < 3 * n; ++i) ok = std::fscanf(f, "%f", &m.positions[i]) == 1;
    for (size_t v = 0; v < n; ++v) {
      float* p = &m.positions[3 * v];
      const float y = p[1];
      p[1] = -p[2];
      p[2] = y;
    }
    for (size_t i = 0; ok && i < 3 * n; ++i) ok = std::fscanf(f, "%f", &m.normals[i]) == 1;
    for (size_t i = 0; ok && i < 4 * n; ++i) {
      int c = 0;
      ok = std::fscanf(f, "%d", &c) == 1;
      m.colours[i] = uint8_t(c);
    }
    for (size_t i = 0; ok && i < 2 * n; ++i) ok = std::fscanf(f, "%f", &m.texcoords[i]) == 1;
    for (size_t i = 0; ok && i < 3 * t; ++i) {
      int k = 0;
      ok = std::fscanf(f, "%d", &k) == 1;
      m.indices[i] = uint16_t(k);
    }
  }
  std::fclose(f);
  return ok;
}

bool ReadMap(const std::string& path, std::vector<uint8_t>& rgba, int& side) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  rgba.resize(PNG_IMAGE_SIZE(image));
  if (image.width != image.height || !png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return false;
  side = int(image.width);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* self = argv[0];
  const bool bothMaps = argc > 1 && std::strcmp(argv[1], "--both-maps") == 0;
  if (bothMaps) --argc, ++argv;
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s [--both-maps] RESOURCES [WIDTH HEIGHT]\n", self);
    return 2;
  }
  const std::string dir = argv[1];
  const int width = argc == 4 ? std::atoi(argv[2]) : 320, height = argc == 4 ? std::atoi(argv[3]) : 480;
  FloorModel model;
  std::vector<uint8_t> map;
  int side = 0;
  if (!ReadModel(dir + "/map1.txt", model) || !ReadMap(dir + "/map2.png", map, side)) {
    std::fprintf(stderr, "%s: cannot read the plan or its map in %s\n", self, dir.c_str());
    return 1;
  }
  std::vector<uint8_t> firstMap;
  int firstSide = 0;
  if (bothMaps && !ReadMap(dir + "/map1.png", firstMap, firstSide)) {
    std::fprintf(stderr, "%s: cannot read the first map in %s\n", self, dir.c_str());
    return 1;
  }
  FloorRenderer floor(width, height, model, side, map.data());
  if (!floor.ok()) {
    std::fprintf(stderr, "%s: no EGL context\n", self);
    return 1;
  }
  if (bothMaps) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, firstSide, firstSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, firstMap.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  }
  floor.frame(0, 0);
  if (const char* log = std::getenv("PELMIRA_PRESENT_LOG"); log && *log) {
    if (std::FILE* f = std::fopen(log, "w")) {
      std::fprintf(f, "%.6f\n",
                   std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
      std::fclose(f);
    }
  }
  return 0;
}
