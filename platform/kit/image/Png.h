// PNG files through libpng.
#pragma once
#include <string>
#include "image/Image.h"

// Decodes any PNG (grey, palette, 16-bit, with or without alpha) into 8-bit
// RGBA, straight (not premultiplied) alpha, top row first. Refuses images of
// more than `maxSide` pixels a side or `maxPixels` pixels. On failure answers
// false and says why in `error`, one line naming the file.
bool PLReadPng(const std::string& path, PLImage& out, std::string& error, int maxSide = 8192,
               long maxPixels = 8192L * 8192L);
// Writes 8-bit RGBA. Answers false and says why in `error`.
bool PLWritePng(const std::string& path, const PLImage& image, std::string& error);
