// Labels drawn with FreeType, each glyph turned to follow its path.
#pragma once
#include <string>

#include "Geom.h"
#include "Raster.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace place {

class Font {
 public:
  Font() = default;
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  bool open(const std::string& path, std::string& error);
  // Width of the text, unturned, at `size` pixels.
  double width(const std::string& text, double size);
  // Draws the text centred along the path (read left to right) into `m`.
  void drawAlong(Mask& m, const std::string& text, const Line& path, double size);

 private:
  double advance(char c);
  void glyph(Mask& m, char c, V2 origin, V2 dir);

  FT_LibraryRec_* lib_ = nullptr;
  FT_FaceRec_* face_ = nullptr;
};

}  // namespace place
