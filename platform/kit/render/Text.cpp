// FreeType text: faces loaded once, glyph coverage cached per (weight, size,
// character), blended over the picture.
#include "render/Text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Foundation.h"
#include "foundation/Limits.h"

namespace {

// Sizes outside this range measure as zero and draw nothing. The upper bound also keeps a size
// within the 16 bits that key() leaves for it.
constexpr int kMinPixelSize = 1;
constexpr int kMaxPixelSize = 256;

// A copy of what FreeType rendered, since the face's glyph slot is overwritten by the next load.
struct Glyph {
  FT_UInt index = 0;
  int left = 0, top = 0;  // bitmap offset from the pen position (top: above the baseline)
  int width = 0, rows = 0;
  FT_Pos advance = 0;             // 26.6 fixed point
  std::vector<uint8_t> coverage;  // width * rows
};

// Next code point of `text` from `pos`; malformed sequences give U+FFFD and
// consume one byte.
char32_t nextCodePoint(std::string_view text, size_t& pos) {
  // Plain char may be signed, which would break the shifts and comparisons below for bytes from
  // 0x80 up.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char c = byte(pos);
  // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or a
  // byte that can't start a sequence.
  int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (length == 1) {
    ++pos;
    return c;
  }
  if (length == 0 || pos + length > text.size()) {
    ++pos;
    return 0xFFFD;
  }
  // Keeps the lead byte's payload bits; each following byte adds six. For E2 82 AC the length is
  // 3, so cp goes 0x2, 0x82, 0x20AC.
  char32_t cp = c & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  static constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, surrogates and values past Unicode's end. C0 80 decodes to 0, below
  // the 0x80 a two-byte form needs, so it yields two U+FFFD, one for each byte.
  if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += length;
  return cp;
}

// Mixes by alpha in 0..255; the added 127 rounds the division to the nearest value instead of
// down.
uint8_t blendChannel(uint8_t dst, uint8_t src, unsigned alpha) {
  return static_cast<uint8_t>((dst * (255 - alpha) + src * alpha + 127) / 255);
}

}  // namespace

// Holds the FreeType handles and both caches. Even measuring fills the caches and nothing here
// locks, so calls on one renderer must not overlap.
struct PLTextRenderer::Impl {
  struct Face {
    std::string path;
    FT_Face face = nullptr;
    bool tried = false;
    int currentSize = 0;
  };

  FT_Library library = nullptr;
  bool libraryFailed = false;
  Face faces[2];
  std::unordered_map<uint64_t, Glyph> glyphs;
  std::unordered_map<uint64_t, std::pair<int, int>> metrics;

  ~Impl() {
    // Faces go before the library, because FT_Done_FreeType frees the faces it still owns and
    // closing them afterwards would free them twice.
    for (Face& f : faces)
      if (f.face) FT_Done_Face(f.face);
    if (library) FT_Done_FreeType(library);
  }

  static uint64_t key(PLFontWeight weight, int size, char32_t cp) {
    // Code points need 21 bits, so they stay below the size at bit 24, and the weight sits above
    // it at bit 40. No two combinations share a key.
    return (static_cast<uint64_t>(weight == PLFontWeight::Bold) << 40) | (static_cast<uint64_t>(size) << 24) | cp;
  }

  Face& faceFor(PLFontWeight weight) { return faces[weight == PLFontWeight::Bold ? 1 : 0]; }

  // The face of that weight, or nullptr when the font cannot be loaded.
  FT_Face face(PLFontWeight weight) {
    Face& f = faceFor(weight);
    if (!f.tried) {
      // Set before opening, so a font that fails is neither retried nor logged again on each
      // character.
      f.tried = true;
      open(f);
    }
    return f.face;
  }

  // The face set to `size`. Changing sizes runs the font's hinting set-up, so
  // only cache misses come here.
  FT_Face sized(PLFontWeight weight, int size) {
    FT_Face ft = face(weight);
    if (!ft) return nullptr;
    Face& f = faceFor(weight);
    if (f.currentSize != size) {
      if (FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(size)) != 0) return nullptr;
      // Recorded only after success, so a failed size change is attempted again next time.
      f.currentSize = size;
    }
    return ft;
  }

  void open(Face& f) {
    if (!library && !libraryFailed && FT_Init_FreeType(&library) != 0) {
      libraryFailed = true;
      NSLog("cannot start FreeType; drawing no text");
    }
    if (!library) return;
    FT_Error err = FT_New_Face(library, f.path.c_str(), 0, &f.face);
    if (err == 0) return;
    f.face = nullptr;
    // FreeType's error code doesn't say why a file could not be opened, so the system is asked for
    // the reason.
    std::string why = access(f.path.c_str(), R_OK) != 0
                          ? std::strerror(errno)
                          : "not a font FreeType can read (error " + std::to_string(err) + ")";
    NSLog("cannot load font %s: %s; drawing no text in it", f.path.c_str(), why.c_str());
  }

  // The pointer holds only until the next call, which may empty the cache; layout() is done with
  // each glyph before asking for another. A character the font lacks gets index 0, the font's
  // missing-glyph shape. Failures give nullptr and are not cached.
  const Glyph* glyph(PLFontWeight weight, int size, char32_t cp) {
    uint64_t k = key(weight, size, cp);
    auto it = glyphs.find(k);
    if (it != glyphs.end()) return &it->second;
    FT_Face ft = sized(weight, size);
    if (!ft) return nullptr;
    FT_UInt index = FT_Get_Char_Index(ft, cp);
    if (FT_Load_Glyph(ft, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) return nullptr;
    const FT_GlyphSlot slot = ft->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    // A blank glyph such as a space has no pixels, so its pixel mode doesn't matter and its
    // advance is still kept.
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.rows * bm.width != 0) return nullptr;
    if (glyphs.size() >= kPLMaxCachedGlyphs) glyphs.clear();
    Glyph g;
    g.index = index;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(bm.width);
    g.rows = static_cast<int>(bm.rows);
    g.advance = slot->advance.x;
    g.coverage.resize(static_cast<size_t>(g.width) * g.rows);
    // FreeType's rows may be padded to `pitch` bytes, while coverage is packed at exactly `width`
    // a row.
    for (int row = 0; row < g.rows; ++row)
      std::memcpy(&g.coverage[static_cast<size_t>(row) * g.width], bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch,
                  static_cast<size_t>(g.width));
    return &glyphs.emplace(k, std::move(g)).first->second;
  }

  // Kerning in 26.6, whole pixels, from the unscaled table so the face's size
  // need not change.
  FT_Pos kerning(PLFontWeight weight, int size, FT_UInt previous, FT_UInt current) {
    FT_Face ft = face(weight);
    // Index 0 for `previous` means the line's start or a missing glyph; neither is kerned.
    if (!ft || !previous || !FT_HAS_KERNING(ft) || ft->units_per_EM == 0) return 0;
    FT_Vector delta{};
    if (FT_Get_Kerning(ft, previous, current, FT_KERNING_UNSCALED, &delta) != 0) return 0;
    // For example, -150 units at size 11 in a face of 2048 units per em is -0.81 pixels, rounded
    // to -1 and returned as -64.
    const double pixels = static_cast<double>(delta.x) * size / ft->units_per_EM;
    return static_cast<FT_Pos>(std::lround(pixels)) * 64;
  }

  // Ascent and descent of the face at `size`, in pixels.
  bool lineMetrics(PLFontWeight weight, int size, int& ascent, int& descent) {
    const uint64_t k = key(weight, size, 0x110000);  // beyond every code point
    auto it = metrics.find(k);
    if (it == metrics.end()) {
      FT_Face ft = sized(weight, size);
      if (!ft) return false;
      // Adding 32, half a pixel in 26.6, rounds to the nearest pixel. FreeType's descender is
      // negative below the baseline, hence the sign change.
      const int a = static_cast<int>((ft->size->metrics.ascender + 32) >> 6);
      const int d = static_cast<int>((-ft->size->metrics.descender + 32) >> 6);
      it = metrics.emplace(k, std::make_pair(a, d)).first;
    }
    ascent = it->second.first;
    descent = it->second.second;
    return true;
  }

  // Calls visit(glyph, penX) for each character; answers the line's advance in 26.6.
  template <class Visit>
  FT_Pos layout(std::string_view text, int size, PLFontWeight weight, Visit visit) {
    FT_Pos pen = 0;
    FT_UInt previous = 0;
    for (size_t pos = 0; pos < text.size();) {
      const Glyph* g = glyph(weight, size, nextCodePoint(text, pos));
      // A glyph that can't be loaded takes no space, and `previous` stays, so its neighbours are
      // kerned against each other.
      if (!g) continue;
      pen += kerning(weight, size, previous, g->index);
      visit(*g, pen);
      pen += g->advance;
      previous = g->index;
    }
    return pen;
  }
};

PLTextRenderer::PLTextRenderer(std::string regularFontPath, std::string boldFontPath) : impl_(new Impl) {
  impl_->faces[0].path = std::move(regularFontPath);
  impl_->faces[1].path = std::move(boldFontPath);
}

PLTextRenderer::~PLTextRenderer() = default;

bool PLTextRenderer::available(PLFontWeight weight) { return impl_->face(weight) != nullptr; }

PLTextMetrics PLTextRenderer::measure(std::string_view utf8, int pixelSize, PLFontWeight weight) {
  PLTextMetrics m;
  if (pixelSize < kMinPixelSize || pixelSize > kMaxPixelSize) return m;
  FT_Pos advance = impl_->layout(utf8, pixelSize, weight, [](const Glyph&, FT_Pos) {});
  // The width is set only after this succeeds, so an unusable face leaves all metrics at zero.
  if (!impl_->lineMetrics(weight, pixelSize, m.ascent, m.descent)) return m;
  m.width = static_cast<int>((advance + 32) >> 6);
  return m;
}

void PLTextRenderer::draw(PLImage& image, std::string_view utf8, int x, int baselineY, int pixelSize,
                          PLFontWeight weight, PLColor color, PLPixelRect clip) {
  if (pixelSize < kMinPixelSize || pixelSize > kMaxPixelSize || color.a == 0) return;
  if (image.width <= 0 || image.height <= 0 || image.rgba.size() < static_cast<size_t>(image.width) * image.height * 4)
    return;
  clip.x0 = std::max(clip.x0, 0);
  clip.y0 = std::max(clip.y0, 0);
  clip.x1 = std::min(clip.x1, image.width);
  clip.y1 = std::min(clip.y1, image.height);
  if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) return;
  impl_->layout(utf8, pixelSize, weight, [&](const Glyph& g, FT_Pos pen) {
    // The pen is rounded only for placement, so rounding errors don't add up along the line.
    const int gx = x + static_cast<int>((pen + 32) >> 6) + g.left;
    const int gy = baselineY - g.top;
    const int cx0 = std::max(gx, clip.x0), cx1 = std::min(gx + g.width, clip.x1);
    const int cy0 = std::max(gy, clip.y0), cy1 = std::min(gy + g.rows, clip.y1);
    for (int py = cy0; py < cy1; ++py) {
      const uint8_t* cov = &g.coverage[static_cast<size_t>(py - gy) * g.width];
      uint8_t* dst = &image.rgba[(static_cast<size_t>(py) * image.width + cx0) * 4];
      for (int px = cx0; px < cx1; ++px, dst += 4) {
        // Coverage scaled by the colour's opacity: 128 with an opacity of 150 gives 75.
        const unsigned alpha = cov[px - gx] * color.a / 255u;
        if (alpha == 0) continue;
        dst[0] = blendChannel(dst[0], color.r, alpha);
        dst[1] = blendChannel(dst[1], color.g, alpha);
        dst[2] = blendChannel(dst[2], color.b, alpha);
        // Opacity only grows: 100 under an alpha of 128 becomes 177, and an opaque pixel stays at
        // 255.
        dst[3] = static_cast<uint8_t>(dst[3] + (255 - dst[3]) * alpha / 255);
      }
    }
  });
}

PLTextRenderer& PLSharedTextRenderer() {
  // Built on the first call, which only stores the paths; a font file is opened when its weight is
  // first used.
  static PLTextRenderer renderer(kPLSharedFontFiles[0], kPLSharedFontFiles[1]);
  return renderer;
}
