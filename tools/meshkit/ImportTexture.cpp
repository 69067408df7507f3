/*
 * Turns an encoded image into a small RGBA copy and looks up colours in it. Both ways in, bytes
 * and file, lead to Decode, which registers GDAL's drivers once and keeps its messages quiet
 * around DecodeQuietly. Bytes first get a name in GDAL's in-memory file system, so that they can
 * be opened like a file. Sample then blends the stored texels, and answers white when there are
 * none.
 */
#include "ImportTexture.h"

#include <gdal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {

// Only still-image decoders: a texture name must not reach GDAL's network,
// archive or database drivers.
const char* const kDrivers[] = {"PNG", "JPEG", "BMP", "GIF", nullptr};

std::string LastGdalError(const char* fallback) {
  const char* message = CPLGetLastErrorMsg();
  return message != nullptr && *message != '\0' ? message : fallback;
}

bool DecodeQuietly(const std::string& name, TextureImage& out, std::string& error);

bool Decode(const std::string& name, TextureImage& out, std::string& error) {
  static std::once_flag registered;
  std::call_once(registered, GDALAllRegister);
  // The decoders' complaints are not the user's concern unless nothing can
  // be read; then the last one is the reason.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  const bool ok = DecodeQuietly(name, out, error);
  CPLPopErrorHandler();
  return ok;
}

bool DecodeQuietly(const std::string& name, TextureImage& out, std::string& error) {
  // Clears what an earlier call left, so that LastGdalError cannot give a stale message as this
  // image's reason.
  CPLErrorReset();
  GDALDatasetH data = GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, kDrivers, nullptr, nullptr);
  if (data == nullptr) {
    error = LastGdalError("not an image of a kind that can be read (PNG, JPEG, BMP, GIF)");
    return false;
  }
  const int w = GDALGetRasterXSize(data), h = GDALGetRasterYSize(data), bands = GDALGetRasterCount(data);
  bool ok = w > 0 && h > 0 && bands > 0;
  if (!ok) error = "an image without pixels";
  // Decimated on read: the decoder never holds more than the small copy.
  const double shrink = ok ? std::max({1.0, double(w) / kTextureSide, double(h) / kTextureSide}) : 1;
  // One factor for both sides keeps the proportions: 2048 x 1024 has shrink 4 and becomes 512 x
  // 256. The minimum of 1 matters for thin images: 4096 x 3 has shrink 8, and 3 / 8 would be cut
  // to 0.
  out.width = std::max(1, int(w / shrink)), out.height = std::max(1, int(h / shrink));
  const size_t pixels = size_t(out.width) * size_t(out.height);
  std::vector<uint8_t> band(pixels);
  // Opaque white to start with, so alpha stays 255 where neither a band nor the palette gives one.
  out.rgba.assign(4 * pixels, 255);
  GDALRasterBandH first = ok ? GDALGetRasterBand(data, 1) : nullptr;
  GDALColorTableH palette = first != nullptr && GDALGetRasterColorInterpretation(first) == GCI_PaletteIndex
                                ? GDALGetRasterColorTable(first)
                                : nullptr;
  for (int b = 1; ok && b <= std::min(bands, 4); ++b) {
    // By default GDALRasterIO picks the nearest pixel when it shrinks, so palette indices are not
    // averaged into unrelated entries.
    ok = GDALRasterIO(GDALGetRasterBand(data, b), GF_Read, 0, 0, w, h, band.data(), out.width, out.height, GDT_Byte, 0,
                      0) == CE_None;
    if (!ok) {
      error = LastGdalError("cannot read its pixels");
      break;
    }
    const GDALColorInterp role = GDALGetRasterColorInterpretation(GDALGetRasterBand(data, b));
    for (size_t k = 0; k < pixels; ++k) {
      uint8_t* p = &out.rgba[4 * k];
      if (palette != nullptr && b == 1) {
        GDALColorEntry e;
        if (GDALGetColorEntryAsRGB(palette, band[k], &e))
          p[0] = uint8_t(e.c1), p[1] = uint8_t(e.c2), p[2] = uint8_t(e.c3);
        const GDALColorEntry* raw = GDALGetColorEntry(palette, band[k]);
        if (raw != nullptr) p[3] = uint8_t(raw->c4);
      } else if (role == GCI_AlphaBand) {
        p[3] = band[k];
      } else if (bands <= 2) {  // grey, with or without alpha
        p[0] = p[1] = p[2] = band[k];
      } else if (b <= 3) {
        p[b - 1] = band[k];
      }
    }
  }
  GDALClose(data);
  if (!ok) out = TextureImage{};
  return ok;
}

}  // namespace

void TextureImage::Sample(float s, float t, float out[4]) const {
  if (width == 0 || !std::isfinite(s) || !std::isfinite(t)) {
    for (int c = 0; c < 4; ++c) out[c] = 1;
    return;
  }
  // Bilinear between the four nearest texel centres, wrapping around.
  const double x = (s - std::floor(s)) * width - 0.5, y = (1.0 - (t - std::floor(t))) * height - 0.5;
  const double x0 = std::floor(x), y0 = std::floor(y), fx = x - x0, fy = y - y0;
  // In C++ % keeps a negative sign, hence the added n: with n = 4, -1 becomes 3. So at width 4, s
  // = 0 gives x = -0.5, x0 = -1 and fx = 0.5, which mixes columns 3 and 0 half and half across the
  // seam.
  const auto wrap = [](double v, int n) { return int(((long long)v % n + n) % n); };
  const int xs[2] = {wrap(x0, width), wrap(x0 + 1, width)}, ys[2] = {wrap(y0, height), wrap(y0 + 1, height)};
  for (int c = 0; c < 4; ++c) {
    double v = 0;
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i)
        v += (i ? fx : 1 - fx) * (j ? fy : 1 - fy) * rgba[4 * (size_t(ys[j]) * width + xs[i]) + c];
    out[c] = float(v / 255.0);
  }
}

bool DecodeTextureBytes(const void* bytes, size_t size, TextureImage& out, std::string& error) {
  static std::atomic<unsigned> serial{0};
  // A fresh number for each call keeps decodes on several threads from sharing a name.
  const std::string name = "/vsimem/pelmira-texture-" + std::to_string(serial++);
  // FALSE leaves ownership with the caller: GDAL reads `bytes` in place, so they must stay valid
  // until VSIUnlink.
  VSILFILE* file = VSIFileFromMemBuffer(name.c_str(), static_cast<GByte*>(const_cast<void*>(bytes)), size, FALSE);
  if (file == nullptr) {
    error = "cannot hold the image in memory";
    return false;
  }
  VSIFCloseL(file);
  const bool ok = Decode(name, out, error);
  VSIUnlink(name.c_str());
  return ok;
}

bool DecodeTextureFile(const std::string& path, TextureImage& out, std::string& error) {
  return Decode(path, out, error);
}
