// Marker names set into the map with FreeType: dark text on a light halo,
// placed greedily so that no two labels overlap.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

#include "Canvas.h"

namespace {

constexpr int kHaloPixels = 2;
constexpr int kGap = 2;  // pixels between a marker and its label

struct Box {
  int x0, y0, x1, y1;
  // Upper bounds are exclusive, so boxes that only share an edge don't overlap.
  bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

struct Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // A failure leaves `face` null, which is the one thing callers need to test.
  Face(const std::string& path, int pixelSize) {
    if (FT_Init_FreeType(&library) != 0) return;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize)) != 0) {
      if (face) FT_Done_Face(face);
      // Cleared so that the destructor doesn't release the same face again.
      face = nullptr;
    }
  }
  ~Face() {
    // The face belongs to the library, so it has to go first.
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
};

// Decodes one UTF-8 sequence at `i`; a broken one reads as U+FFFD.
char32_t nextCodePoint(const std::string& s, size_t& i) {
  // The index moves on by at least one byte per call, so loops over a text end even on broken
  // input.
  const unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  const int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : -1;
  if (extra < 0 || i + size_t(extra) > s.size()) return 0xfffd;
  // The mask keeps the payload bits of the lead byte: 0x1f, 0x0f or 0x07 for one, two or three
  // further bytes. For C3 A9, C3 gives 3, and 3 << 6 | 0x29 is U+00E9.
  char32_t cp = c & (0x3f >> extra);
  for (int k = 0; k < extra; ++k) {
    const unsigned char cc = static_cast<unsigned char>(s[i]);
    // The index stays on the offending byte, which is then read as the start of the next
    // character.
    if ((cc & 0xc0) != 0x80) return 0xfffd;
    cp = (cp << 6) | (cc & 0x3f);
    ++i;
  }
  return cp;
}

// The text's coverage with its pen at (0, ascent) in a box of its own size,
// plus a margin for the halo.
CoverageBox renderText(FT_Face face, const std::string& text) {
  // FreeType gives these sizes in 64ths of a pixel, and the descender is negative below the
  // baseline.
  const int ascent = int(face->size->metrics.ascender >> 6), descent = int(-face->size->metrics.descender >> 6);
  int width = 0;
  for (size_t i = 0; i < text.size();) {
    // This pass only adds up the advances. The drawing pass below truncates them the same way, so
    // its pen ends where the measured width does.
    if (FT_Load_Char(face, nextCodePoint(text, i), FT_LOAD_DEFAULT) == 0) width += int(face->glyph->advance.x >> 6);
  }
  CoverageBox box;
  box.reset(0, 0, width + 2 * kHaloPixels, ascent + descent + 2 * kHaloPixels);
  int pen = kHaloPixels;
  for (size_t i = 0; i < text.size();) {
    if (FT_Load_Char(face, nextCodePoint(text, i), FT_LOAD_RENDER) != 0) continue;
    const FT_Bitmap& bm = face->glyph->bitmap;
    // bitmap_top counts upwards from the baseline while rows count downwards, hence the
    // subtraction.
    const int left = pen + face->glyph->bitmap_left, top = kHaloPixels + ascent - face->glyph->bitmap_top;
    for (unsigned r = 0; r < bm.rows; ++r)
      for (unsigned col = 0; col < bm.width; ++col) {
        const int x = left + int(col), y = top + int(r);
        // A glyph may reach past its advance or the font's ascent, so pixels outside the box are
        // dropped.
        if (x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1)
          box.raise(x, y, bm.buffer[r * unsigned(bm.pitch) + col]);
      }
    pen += int(face->glyph->advance.x >> 6);
  }
  return box;
}

// The coverage grown by the halo's width (the most within that distance).
CoverageBox dilate(const CoverageBox& in) {
  CoverageBox out;
  // The box keeps its size: renderText has already left kHaloPixels of margin on each side for the
  // halo to grow into.
  out.reset(in.x0, in.y0, in.x1, in.y1);
  for (int y = in.y0; y < in.y1; ++y)
    for (int x = in.x0; x < in.x1; ++x) {
      uint8_t most = 0;
      for (int dy = -kHaloPixels; dy <= kHaloPixels; ++dy)
        for (int dx = -kHaloPixels; dx <= kHaloPixels; ++dx) {
          const int sx = x + dx, sy = y + dy;
          if (sx >= in.x0 && sx < in.x1 && sy >= in.y0 && sy < in.y1) most = std::max(most, in.at(sx, sy));
        }
      out.raise(x, y, most);
    }
  return out;
}

// The box moved so that its top-left corner is at (x, y).
CoverageBox moved(const CoverageBox& in, int x, int y) {
  CoverageBox out = in;
  // Only the corners shift; the coverage values stay as they are.
  out.x0 += x, out.x1 += x, out.y0 += y, out.y1 += y;
  return out;
}

// The part of a box that lies on the canvas.
CoverageBox clipped(const CoverageBox& in, const OverlayCanvas& c) {
  CoverageBox out;
  out.reset(std::max(in.x0, 0), std::max(in.y0, 0), std::min(in.x1, c.width), std::min(in.y1, c.height));
  for (int y = out.y0; y < out.y1; ++y)
    for (int x = out.x0; x < out.x1; ++x) out.raise(x, y, in.at(x, y));
  return out;
}

}  // namespace

int LabelPixelSize(int width, int height) {
  // One 48th of the shorter side, kept within 10 to 96 pixels. A 1200 x 900 picture gives 18.75,
  // so 19.
  return std::clamp(int(std::lround(std::min(width, height) / 48.0)), 10, 96);
}

OverlayLabelCount PlaceLabels(OverlayCanvas& c, const std::vector<LabelRequest>& labels, const std::string& fontPath) {
  OverlayLabelCount count;
  if (labels.empty()) return count;
  Face face(fontPath, LabelPixelSize(c.width, c.height));
  if (!face.face) {
    // Without a usable font nothing is drawn, and every label is counted as left out.
    count.leftOut = int(labels.size());
    return count;
  }
  std::vector<Box> taken;
  // All labelled markers are reserved before any text is placed, so an early label can't cover a
  // marker that comes later in the list. Box k belongs to label k.
  for (const LabelRequest& l : labels) {
    const int r = int(std::ceil(l.clearance));
    taken.push_back({int(l.x) - r, int(l.y) - r, int(l.x) + r + 1, int(l.y) + r + 1});
  }
  for (size_t i = 0; i < labels.size(); ++i) {
    const LabelRequest& l = labels[i];
    const CoverageBox text = renderText(face.face, l.text);
    const int w = text.x1 - text.x0, h = text.y1 - text.y0;
    const int gap = int(std::ceil(l.clearance)) + kGap, cx = int(std::lround(l.x)), cy = int(std::lround(l.y));
    // Tried in order: right, left, above, below. Adding h back after taking h / 2 keeps odd sizes
    // whole: a height of 15 runs from cy - 7 to cy + 8.
    const Box places[] = {{cx + gap, cy - h / 2, cx + gap + w, cy - h / 2 + h},
                          {cx - gap - w, cy - h / 2, cx - gap, cy - h / 2 + h},
                          {cx - w / 2, cy - gap - h, cx - w / 2 + w, cy - gap},
                          {cx - w / 2, cy + gap, cx - w / 2 + w, cy + gap + h}};
    bool placed = false;
    for (const Box& b : places) {
      // A label that would be cut off by the picture's edge is not placed there.
      if (b.x0 < 0 || b.y0 < 0 || b.x1 > c.width || b.y1 > c.height) continue;
      bool clear = true;
      // Entry i is the label's own marker, which the gap already clears. Entries past the first
      // labels.size() are labels placed so far.
      for (size_t k = 0; k < taken.size() && clear; ++k) clear = k == i || !b.overlaps(taken[k]);
      if (!clear) continue;
      BlendCoverage(c, clipped(moved(dilate(text), b.x0, b.y0), c), 255, 255, 255, 200);
      BlendCoverage(c, clipped(moved(text, b.x0, b.y0), c), 25, 25, 25, 255);
      // Appended at the end, so the marker boxes keep the indices the check above relies on.
      taken.push_back(b);
      placed = true;
      break;
    }
    placed ? ++count.placed : ++count.leftOut;
  }
  return count;
}
