/*
 * Places overlay features on the terrain in two forms: drawn into a ground PNG, and as tracks at
 * terrain height in a place file. ReadOverlays runs first, since its list feeds both other
 * functions. They share the DEM's GroundFrame, whose extent maps coordinates to pixels for drawing
 * and to grid posts for heights.
 */
#include "PlaceOutput.h"

#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Gdal.h"
#include "georef/Place.h"

namespace {

const char* kLabelFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The DEM's height at (x, y) of its own system, bilinear between the posts
// (at cell centres, row 0 north); outside them, the nearest edge's.
double HeightAt(const GroundFrame& f, const std::vector<float>& metres, int nx, int ny, double x, double y) {
  const double stepX = (f.maxX - f.minX) / nx, stepY = (f.maxY - f.minY) / ny;
  // The half cell moves from cell edges to centres. With minX 0, step 10 and 4 columns, x = 20
  // gives 1.5, midway between posts 1 and 2, and x = 2 gives -0.3, clamped to post 0.
  const double fi = std::clamp((x - f.minX) / stepX - 0.5, 0.0, double(nx - 1));
  const double fj = std::clamp((f.maxY - y) / stepY - 0.5, 0.0, double(ny - 1));
  // Stops one short of the last post so that i + 1 exists: at the east edge of 4 columns i is 2
  // and u is 1. A single column or row uses index 0 with weight 0.
  const int i = std::min(int(fi), nx - 2 < 0 ? 0 : nx - 2), j = std::min(int(fj), ny - 2 < 0 ? 0 : ny - 2);
  const double u = nx > 1 ? fi - i : 0, v = ny > 1 ? fj - j : 0;
  auto at = [&](int a, int b) { return double(metres[size_t(std::min(b, ny - 1)) * nx + std::min(a, nx - 1)]); };
  return (at(i, j) * (1 - u) + at(i + 1, j) * u) * (1 - v) + (at(i, j + 1) * (1 - u) + at(i + 1, j + 1) * u) * v;
}

}  // namespace

bool ReadOverlays(const BundleOptions& options, const DemSource& dem, std::vector<OverlayFeatures>& out,
                  std::string& error) {
  out.clear();
  for (const std::string& file : options.overlays) {
    // Tested inside the loop, so a DEM without a coordinate system fails only when there are
    // overlays to place.
    if (!dem.srs) {
      error = file + ": the DEM has no coordinate system, so nothing can be placed on it";
      return false;
    }
    OverlayFeatures features;
    if (!ReadOverlay(file, dem.wkt, options.labelField, features, error)) return false;
    out.push_back(std::move(features));
  }
  return true;
}

bool DrawOverlaysIntoImage(const std::string& png, const GroundFrame& frame, const std::vector<OverlayFeatures>& files,
                           const std::vector<OverlayStyle>& styles, OverlayLabelCount& labels, std::string& error) {
  Dataset in(GDALOpen(png.c_str(), GA_ReadOnly));
  if (!in) {
    error = "cannot read back " + BaseName(png) + " to draw the overlays on: " + GdalLastError();
    return false;
  }
  const int w = GDALGetRasterXSize(in.get()), h = GDALGetRasterYSize(in.get());
  const int bands = std::min(GDALGetRasterCount(in.get()), 4);
  // Starts at 255 so that an image without an alpha band comes out opaque.
  std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4, 255);
  for (int b = 0; b < 4; ++b) {
    // Grey images give their one band to red, green and blue alike.
    const int source = bands >= 3 ? b + 1 : (b < 3 ? 1 : 2);
    // Reached for alpha when the image has one or three bands; a two-band image takes its alpha
    // from band 2.
    if (source > bands) continue;
    // Starting at byte b with a pixel step of 4 interleaves the bands as RGBA, the layout the
    // canvas is given.
    if (GDALRasterIO(GDALGetRasterBand(in.get(), source), GF_Read, 0, 0, w, h, rgba.data() + b, w, h, GDT_Byte, 4,
                     w * 4) != CE_None) {
      error = "cannot read back " + BaseName(png) + ": " + GdalLastError();
      return false;
    }
  }
  in.reset();
  OverlayCanvas canvas{rgba.data(), w, h, frame.minX, frame.minY, frame.maxX, frame.maxY};
  const OverlayLabelCount count = DrawOverlays(canvas, files, styles, kLabelFont);
  // Added to, not set, so the caller can total the labels over several images.
  labels.placed += count.placed;
  labels.leftOut += count.leftOut;

  GDALDriverH mem = GDALGetDriverByName("MEM"), pngDriver = GDALGetDriverByName("PNG");
  // Grey with alpha becomes RGBA, since the overlays may bring colour.
  const int outBands = bands == 4 || bands == 2 ? 4 : 3;
  Dataset drawn(GDALCreate(mem, "", w, h, outBands, GDT_Byte, nullptr));
  // The pixel step stays 4 even for three bands, so the alpha byte is stepped over.
  if (!drawn || GDALDatasetRasterIO(drawn.get(), GF_Write, 0, 0, w, h, rgba.data(), w, h, GDT_Byte, outBands, nullptr,
                                    4, w * 4, 1) != CE_None) {
    error = "cannot draw the overlays on " + BaseName(png) + ": " + GdalLastError();
    return false;
  }
  // Written beside the target so that the rename stays within one file system; until then the
  // original PNG is untouched.
  const std::string temp = png + ".drawn.png";
  Dataset written(GDALCreateCopy(pngDriver, temp.c_str(), drawn.get(), FALSE, nullptr, nullptr, nullptr));
  if (!written) {
    error = "cannot write " + BaseName(png) + " with its overlays: " + GdalLastError();
    return false;
  }
  // Closing the dataset finishes the file, which must happen before it is renamed.
  written.reset();
  std::error_code ec;
  std::filesystem::remove(temp + ".aux.xml", ec);
  // Resets ec, so a failed removal of the .aux.xml file is not reported.
  std::filesystem::rename(temp, png, ec);
  if (ec) {
    error = "cannot write " + BaseName(png) + " with its overlays: " + ec.message();
    return false;
  }
  return true;
}

bool WritePlaceFile(const std::string& path, const BundleOptions& options, const DemSource& dem,
                    const std::vector<float>& metres, int nx, int ny, const std::vector<OverlayFeatures>& overlays,
                    std::string& error) {
  const GroundFrame& f = dem.frame;
  Place place;
  place.crsWkt = dem.wkt;
  place.crsName = SrsName(dem.srs.get());
  // Without a coordinate system this is false, and OSRIsGeographic is not called on null.
  place.geographic = dem.srs && OSRIsGeographic(dem.srs.get());
  place.centreX = 0.5 * (f.minX + f.maxX);
  place.centreY = 0.5 * (f.minY + f.maxY);
  place.unitsX = f.metresX * f.unitsPerMetre;
  place.unitsY = f.metresY * f.unitsPerMetre;
  // The reciprocal of the frame's scale: 0.001 units per metre gives 1000 metres per unit.
  place.metresPerUnit = 1 / f.unitsPerMetre;
  place.exaggeration = f.exaggerate;
  place.lowestHeight = f.baseHeight;
  for (const std::string* p : {&options.dem, &options.image, &options.map})
    if (!p->empty()) place.sources.push_back(BaseName(*p));
  for (const std::string& m : options.models) place.sources.push_back(BaseName(m));
  for (const OverlayFeatures& o : overlays) {
    place.sources.push_back(BaseName(o.file));
    // trackNames is read by the same index, so it needs an entry for each track.
    for (size_t t = 0; t < o.tracks.size(); ++t) {
      PlaceTrack track{o.trackNames[t], BaseName(o.file), {}};
      track.points.reserve(o.tracks[t].size() * 3);
      for (const OverlayPoint& p : o.tracks[t]) {
        float xyz[3];
        // HeightAt wants x and y in the DEM's own system, so the height is looked up before ToFile
        // converts the point.
        f.ToFile(p.x, p.y, HeightAt(f, metres, nx, ny, p.x, p.y), xyz);
        track.points.insert(track.points.end(), xyz, xyz + 3);
      }
      place.tracks.push_back(std::move(track));
    }
  }
  if (!WritePlace(place, path, error)) {
    error = "cannot write place.json: " + error;
    return false;
  }
  return true;
}
