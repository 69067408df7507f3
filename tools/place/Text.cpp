/*
 * Draws text along a curved path into a mask, one glyph at a time, with FreeType. drawAlong
 * measures the text, centres it on the path, then steps letter by letter, turning each to the
 * path's direction at its middle. The face keeps its size and transform between calls, so open
 * comes first and the order of the calls inside matters.
 */
#include "Text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace place {

Font::~Font() {
  // The face belongs to the library, so it goes first.
  if (face_) FT_Done_Face(face_);
  if (lib_) FT_Done_FreeType(lib_);
}

bool Font::open(const std::string& path, std::string& error) {
  if (FT_Init_FreeType(&lib_) != 0) {
    error = "cannot start FreeType";
    return false;
  }
  if (FT_New_Face(lib_, path.c_str(), 0, &face_) != 0) {
    error = path + ": cannot open font";
    face_ = nullptr;
    return false;
  }
  return true;
}

double Font::advance(char c) {
  // glyph leaves its rotation set on the face, and FreeType would turn the advance by it too.
  FT_Set_Transform(face_, nullptr, nullptr);
  if (FT_Load_Char(face_, static_cast<unsigned char>(c), FT_LOAD_NO_HINTING) != 0) return 0;
  return face_->glyph->advance.x / 64.0;
}

double Font::width(const std::string& text, double size) {
  FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72);
  double w = 0;
  for (char c : text) w += advance(c);
  return w;
}

void Font::glyph(Mask& m, char c, V2 origin, V2 dir) {
  // FreeType's y axis points up, the map's down: turn the other way.
  FT_Matrix rot;
  rot.xx = static_cast<FT_Fixed>(std::lround(dir.x * 65536));
  rot.xy = static_cast<FT_Fixed>(std::lround(dir.y * 65536));
  rot.yx = static_cast<FT_Fixed>(std::lround(-dir.y * 65536));
  rot.yy = static_cast<FT_Fixed>(std::lround(dir.x * 65536));
  // Whole pixels place the bitmap; the rest, in 64ths, goes to FreeType: y = 10.25 gives iy 10 and
  // delta.y -16.
  const double ix = std::floor(origin.x), iy = std::floor(origin.y);
  FT_Vector delta;
  delta.x = static_cast<FT_Pos>(std::lround((origin.x - ix) * 64));
  delta.y = static_cast<FT_Pos>(std::lround(-(origin.y - iy) * 64));
  FT_Set_Transform(face_, &rot, &delta);
  if (FT_Load_Char(face_, static_cast<unsigned char>(c), FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) return;
  const FT_Bitmap& bm = face_->glyph->bitmap;
  const int left = static_cast<int>(ix) + face_->glyph->bitmap_left;
  const int top = static_cast<int>(iy) - face_->glyph->bitmap_top;
  for (unsigned r = 0; r < bm.rows; ++r)
    for (unsigned k = 0; k < bm.width; ++k) {
      const unsigned char v = bm.buffer[static_cast<int>(r) * bm.pitch + static_cast<int>(k)];
      if (v) m.raise(left + static_cast<int>(k), top + static_cast<int>(r), v / 255.0f);
    }
}

void Font::drawAlong(Mask& m, const std::string& text, const Line& path, double size) {
  Line l = path;
  if (l.size() < 2) return;
  if (l.front().x > l.back().x) std::reverse(l.begin(), l.end());
  const double total = lineLength(l);
  // width also sets the size on the face that advance and glyph use below, so it must run before
  // them.
  double s = (total - width(text, size)) / 2;
  for (char c : text) {
    const double adv = advance(c);
    V2 mid, dir;
    lineAt(l, s + adv / 2, mid, dir);
    // Baseline a little below the path, so the letters sit centred on it.
    const V2 origin = mid - dir * (adv / 2) + perp(dir) * (size * 0.36);
    glyph(m, c, origin, dir);
    s += adv;
  }
}

}  // namespace place
