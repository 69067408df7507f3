// Private to the image code: what a CGImage holds and how one is made.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CoreGraphics.h"
#include "EAGL.h"

// Decoded pixels: 8-bit RGBA, premultiplied alpha, top row first, no row gaps.
struct CGImage {
  size_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// Takes straight-alpha pixels and stores them premultiplied.
CGImageRef PLImageCreateFromStraight(PLImage&& straight);
void PLImageDestroy(CGImageRef image);
