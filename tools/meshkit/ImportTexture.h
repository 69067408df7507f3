// A model's base-colour image, decoded small enough to sample at vertices.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TextureImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // rows top down

  // The colour (0..1 each) at texture coordinates (s, t), t up from the
  // image's bottom row as the model files give it; repeats outside 0..1.
  void Sample(float s, float t, float out[4]) const;
};

// Decodes an encoded image (PNG, JPEG, BMP, GIF) from memory or from a file,
// at most kTextureSide pixels a side. Answers false with `error` (a reason,
// no file name) when it cannot.
bool DecodeTextureBytes(const void* bytes, size_t size, TextureImage& out, std::string& error);
bool DecodeTextureFile(const std::string& path, TextureImage& out, std::string& error);

// Colours at vertices need no more detail than this.
constexpr int kTextureSide = 512;
