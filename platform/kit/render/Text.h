// Anti-aliased text drawn into RGBA pictures with FreeType: glyph coverage
// blended over what the picture holds. Faces load on first use and glyph
// bitmaps are cached per size, so drawing the same labels every frame costs
// only the blending.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "EAGL.h"

enum class PLFontWeight { Regular, Bold };

struct PLColor {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Pixel rectangle [x0, x1) x [y0, y1).
struct PLPixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct PLTextMetrics {
  int width = 0;    // advance of the whole line, pixels
  int ascent = 0;   // face's ascender above the baseline, pixels
  int descent = 0;  // face's descender below the baseline, pixels (positive)
};

class PLTextRenderer {
 public:
  PLTextRenderer(std::string regularFontPath, std::string boldFontPath);
  ~PLTextRenderer();
  PLTextRenderer(const PLTextRenderer&) = delete;
  PLTextRenderer& operator=(const PLTextRenderer&) = delete;

  // False when the weight's font file cannot be loaded; that is logged once
  // and such text is neither measured (width 0) nor drawn.
  bool available(PLFontWeight weight);
  PLTextMetrics measure(std::string_view utf8, int pixelSize, PLFontWeight weight);
  // Draws one line with its pen starting at x and its baseline at y, clipped
  // to `clip` and to the picture. Invalid UTF-8 bytes draw as U+FFFD.
  void draw(PLImage& image, std::string_view utf8, int x, int baselineY, int pixelSize, PLFontWeight weight,
            PLColor color, PLPixelRect clip);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The renderer the compositor uses: DejaVu Sans and DejaVu Sans Bold, read
// from these files (a web page carries them at the same paths).
inline constexpr const char* kPLSharedFontFiles[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                                     "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};
PLTextRenderer& PLSharedTextRenderer();
