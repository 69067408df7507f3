// The platform's limits, each named once, with why it is that number. Input
// beyond a limit is refused with a message that names it.
#pragma once
#include <cstddef>

// A window side in points: larger than any screen today at zoom 1, while a
// window's picture (4 bytes a pixel) stays at 64 MiB.
constexpr int kPLMaxWindowSide = 4096;
// A window side in points below which the buttons along the bottom overlap.
constexpr int kPLMinWindowSide = 64;
// Window pixels per point: 8 already makes the largest window 32768 pixels a
// side, beyond what a display shows.
constexpr int kPLMaxZoom = 8;
// A composited picture's side in pixels: four times the largest window, room
// for views laid out beyond it, while a picture (4 bytes a pixel) stays
// within 1 GiB.
constexpr int kPLMaxPictureSide = 16384;
// Window points beyond this are no place on any screen, and keep every
// coordinate exact as a float (24-bit mantissa).
constexpr double kPLMaxCoordinate = 1e6;
// An image that is to become a texture: the side most OpenGL drivers take,
// and 64 Mi pixels (256 MiB decoded) in all.
constexpr int kPLMaxImageSide = 8192;
constexpr long kPLMaxImagePixels = 64L << 20;
// Glyph bitmaps kept by the text drawing: the program's text is a few short
// labels; the bound only stops unbounded growth from odd input.
constexpr size_t kPLMaxCachedGlyphs = 4096;
