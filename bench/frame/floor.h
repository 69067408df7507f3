// The floor: the frame's GL calls on a bare EGL compatibility context, with
// nothing of the program or the platform around them.
#pragma once
#include <cstdint>
#include <vector>

struct FloorModel {
  int vertices = 0, triangles = 0;
  std::vector<float> positions, normals, texcoords;
  std::vector<uint8_t> colours;
  std::vector<uint16_t> indices;
};

// A grid of side x side vertices over [-0.5, 0.5]^2, two triangles a cell.
FloorModel MakeGridModel(int side);

class FloorRenderer {
 public:
  // `texels` (textureSize squared, RGBA) is the map; without, a made-up one.
  FloorRenderer(int width, int height, const FloorModel& model, int textureSize, const uint8_t* texels = nullptr);
  ~FloorRenderer();
  bool ok() const { return ok_; }
  void frame(float theta, float phi);  // clear, transform, draw, read back the picture
 private:
  bool ok_ = false;
  void* display_ = nullptr;
  void* context_ = nullptr;
  unsigned framebuffer_ = 0, colour_ = 0, depth_ = 0, readFramebuffer_ = 0, texture_ = 0;
  int width_, height_;
  const FloorModel& model_;
  std::vector<uint8_t> pixels_;
};
