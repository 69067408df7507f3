// PNG files through libpng.
#pragma once
#include <cstdint>
#include <string>
#include "foundation/Limits.h"
#include "image/Image.h"

// Decodes any PNG (grey, palette, 16-bit, with or without alpha) into 8-bit
// RGBA, straight (not premultiplied) alpha, top row first. Refuses images of
// more than `maxSide` pixels a side or `maxPixels` pixels. On failure answers
// false and says why in `error`, one line naming the file.
bool PLReadPng(const std::string& path, PLImage& out, std::string& error, int maxSide = kPLMaxImageSide,
               long maxPixels = kPLMaxImagePixels);
// How a PNG is written: pictures of the running program fast (snapshots are
// taken while it runs), images made once and shipped small.
enum class PLPngStyle { Fast, Small };

// The one PNG writer. `pixels` holds `height` rows of `width` pixels of
// `channels` bytes (3: RGB, 4: RGBA), top row first, no row gaps. The file is
// written beside `path` under a temporary name and renamed into place, so a
// failed write (a full disk, a file-size limit) leaves the old file as it was;
// a `path` that exists and is no regular file (a device, a pipe) is written
// directly. Answers false and says why in `error`, one line naming the file.
bool PLWritePngPixels(const std::string& path, int width, int height, int channels, const uint8_t* pixels,
                      PLPngStyle style, std::string& error);
// Writes 8-bit RGBA, fast.
bool PLWritePng(const std::string& path, const PLImage& image, std::string& error);
