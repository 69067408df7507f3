// A picture in memory, as the compositor, the snapshots and the PNG files see it.
#pragma once
#include <cstdint>
#include <vector>

// 8-bit RGBA, straight alpha, top row first, no row gaps.
struct PLImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};
