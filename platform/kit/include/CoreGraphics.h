// Bitmap images and bitmap contexts, enough to draw a decoded image into a
// caller's RGBA buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include "Foundation.h"

struct CGImage;
using CGImageRef = CGImage*;
struct CGColorSpace;
using CGColorSpaceRef = CGColorSpace*;
struct CGContext;
using CGContextRef = CGContext*;

enum CGImageAlphaInfo : uint32_t {
  kCGImageAlphaNone = 0,
  kCGImageAlphaPremultipliedLast = 1,
  kCGImageAlphaPremultipliedFirst = 2,
  kCGImageAlphaLast = 3,
};

// All of these accept nullptr: sizes read 0, release does nothing.
size_t CGImageGetWidth(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);
CGColorSpaceRef CGImageGetColorSpace(CGImageRef image);
// Only 8 bits per component with premultiplied alpha last (RGBA) is supported;
// other settings answer nullptr.
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent, size_t bytesPerRow,
                                   CGColorSpaceRef space, uint32_t bitmapInfo);
// Draws the image scaled into `rect` (origin bottom-left, as the platform's
// bitmap contexts use) over what the buffer holds (source-over).
void CGContextDrawImage(CGContextRef context, CGRect rect, CGImageRef image);
void CGContextRelease(CGContextRef context);
