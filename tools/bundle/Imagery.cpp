#include "Imagery.h"

#include <cpl_vsi.h>
#include <gdal_alg.h>
#include <gdal_utils.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// PNG deflate level: the images are large and written once; level 3 is within
// a few per cent of the default's size in a fraction of its time.
const char* const kPngOptions[] = {"ZLEVEL=3", nullptr};

std::string Number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

std::string Threads() { return std::to_string(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)); }

Dataset Translate(GDALDatasetH src, ArgList& args, std::string& error, const std::string& what) {
  GDALTranslateOptions* options = GDALTranslateOptionsNew(args.get(), nullptr);
  GDALTranslateOptionsSetProgress(options, GdalProgress, nullptr);
  CPLErrorReset();
  Dataset out(GDALTranslate("", src, options, nullptr));
  GDALTranslateOptionsFree(options);
  if (!out) error = what + ": " + GdalLastError();
  return out;
}

bool WritePng(GDALDatasetH ds, const std::string& png, std::string& error) {
  GDALDriverH driver = GDALGetDriverByName("PNG");
  CPLErrorReset();
  Dataset out(GDALCreateCopy(driver, png.c_str(), ds, FALSE, const_cast<char**>(kPngOptions), GdalProgress, nullptr));
  if (!out) {
    error = png + ": cannot write the image (" + GdalLastError() + ")";
    return false;
  }
  return true;
}

int PowerOfTwoAtLeast(double pixels) {
  int size = 64;
  while (size < 4096 && size < pixels) size *= 2;
  return size;
}

}  // namespace

bool OpenGroundImage(const std::string& path, const DemSource& dem, GroundImage& image, std::string& error) {
  image.path = path;
  if (!OpenRaster(path, image.file, error)) return false;
  GDALDatasetH ds = image.file.get();
  const int width = GDALGetRasterXSize(ds), height = GDALGetRasterYSize(ds), bands = GDALGetRasterCount(ds);

  // Whatever the bands, show them as 8-bit RGB (with alpha when the image has one).
  ArgList args;
  args << "-of"
       << "VRT";
  GDALRasterBandH first = GDALGetRasterBand(ds, 1);
  const bool palette = GDALGetRasterColorTable(first) != nullptr;
  const bool alpha = GDALGetRasterColorInterpretation(GDALGetRasterBand(ds, bands)) == GCI_AlphaBand;
  if (palette) {
    args << "-expand"
         << "rgba";
  } else {
    const int colour = alpha ? bands - 1 : bands;
    const int picks[3] = {1, colour >= 3 ? 2 : 1, colour >= 3 ? 3 : 1};
    for (int b : picks) args << "-b" << std::to_string(b);
    if (alpha)
      args << "-b" << std::to_string(bands) << "-colorinterp_4"
           << "alpha";
    if (GDALGetRasterDataType(first) != GDT_Byte)
      args << "-ot"
           << "Byte"
           << "-scale";
  }
  const bool plain = !palette && GDALGetRasterDataType(first) == GDT_Byte && (bands == 3 || (bands == 4 && alpha));
  if (!plain) {
    image.source = Translate(ds, args, error, path);
    if (!image.source) return false;
  }

  double gt[6];
  image.georeferenced = GDALGetGeoTransform(ds, gt) == CE_None || GDALGetGCPCount(ds) > 0;
  if (!image.georeferenced) {
    image.naturalSize = std::max(width, height);
    return true;
  }
  Srs srs = RasterSrs(ds);
  if (!srs && GDALGetGCPCount(ds) > 0 && GDALGetGCPSpatialRef(ds)) {
    srs.reset(OSRClone(GDALGetGCPSpatialRef(ds)));
    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
  }
  const std::string demPath = GDALGetDescription(dem.dataset.get());
  if (srs && !dem.srs) {
    error = demPath + ": the DEM has no coordinate system GDAL knows, so " + path + " (in " + SrsName(srs.get()) +
            ") cannot be placed on it";
    return false;
  }
  image.assumeDemSrs = !srs;
  if (GDALGetGCPCount(ds) > 0 && GDALGetGeoTransform(ds, gt) != CE_None) {
    // Ground control points: leave the fit to the warp.
    image.naturalSize = PowerOfTwoAtLeast(std::max(width, height));
    return true;
  }
  // The image's corners in the DEM's system.
  double x0 = gt[0], x1 = gt[0] + width * gt[1] + height * gt[2];
  double y0 = gt[3] + width * gt[4] + height * gt[5], y1 = gt[3];
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  double bx0 = x0, by0 = y0, bx1 = x1, by1 = y1;
  if (srs && !OSRIsSame(srs.get(), dem.srs.get())) {
    OGRCoordinateTransformationH ct = OCTNewCoordinateTransformation(srs.get(), dem.srs.get());
    const bool ok = ct && OCTTransformBounds(ct, x0, y0, x1, y1, &bx0, &by0, &bx1, &by1, 21);
    if (ct) OCTDestroyCoordinateTransformation(ct);
    if (!ok) {
      error = path + ": cannot relate its coordinate system, " + SrsName(srs.get()) + ", to the DEM's, " +
              SrsName(dem.srs.get());
      return false;
    }
  }
  const GroundFrame& f = dem.frame;
  if (!(bx0 < f.maxX && bx1 > f.minX && by0 < f.maxY && by1 > f.minY)) {
    char text[512];
    std::snprintf(text, sizeof text,
                  ": does not overlap the terrain (the image covers x %.6g to %.6g, y %.6g to %.6g; the DEM x %.6g "
                  "to %.6g, y %.6g to %.6g in %s)",
                  bx0, bx1, by0, by1, f.minX, f.maxX, f.minY, f.maxY, SrsName(dem.srs.get()).c_str());
    error = path + text;
    return false;
  }
  // Its pixels across the terrain, at the image's own resolution.
  const double across = std::max((f.maxX - f.minX) / (bx1 - bx0) * width, (f.maxY - f.minY) / (by1 - by0) * height);
  image.naturalSize = static_cast<int>(std::min(across, 1e6));
  return true;
}

int TextureSizeFor(const GroundImage& image) { return PowerOfTwoAtLeast(image.naturalSize); }

bool WriteGroundImage(const GroundImage& image, const DemSource& dem, int size, const std::string& png,
                      std::string& error) {
  const GroundFrame& f = dem.frame;
  Dataset warped;
  if (!image.georeferenced) {
    // Taken as covering the terrain: only its size changes.
    ArgList args;
    args << "-of"
         << "MEM"
         << "-outsize" << std::to_string(size) << std::to_string(size) << "-r"
         << "bilinear";
    warped = Translate(image.bands(), args, error, image.path);
  } else {
    ArgList args;
    args << "-of"
         << "MEM"
         << "-te" << Number(f.minX) << Number(f.minY) << Number(f.maxX) << Number(f.maxY) << "-ts"
         << std::to_string(size) << std::to_string(size) << "-r"
         << "bilinear"
         << "-multi"
         << "-wo"
         << "NUM_THREADS=" + Threads();
    if (!dem.wkt.empty()) {
      args << "-t_srs" << dem.wkt;
      if (image.assumeDemSrs) args << "-s_srs" << dem.wkt;
    }
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(args.get(), nullptr);
    GDALWarpAppOptionsSetProgress(options, GdalProgress, nullptr);
    GDALDatasetH src = image.bands();
    CPLErrorReset();
    warped.reset(GDALWarp("", nullptr, 1, &src, options, nullptr));
    GDALWarpAppOptionsFree(options);
    if (!warped) error = image.path + ": cannot warp the image onto the terrain (" + GdalLastError() + ")";
  }
  return warped && WritePng(warped.get(), png, error);
}

bool WriteShadedRelief(const DemSource& dem, double exaggerate, int size, const std::string& png, std::string& error) {
  const GroundFrame& f = dem.frame;
  const std::string demPath = GDALGetDescription(dem.dataset.get());
  ArgList args;
  args << "-of"
       << "MEM"
       << "-b"
       << "1"
       << "-ot"
       << "Float32"
       << "-outsize" << std::to_string(size) << std::to_string(size) << "-r"
       << "bilinear"
       << "-a_ullr" << Number(f.minX) << Number(f.maxY) << Number(f.maxX) << Number(f.minY);
  Dataset heights = Translate(dem.dataset.get(), args, error, demPath);
  if (!heights) return false;
  GDALRasterBandH band = GDALGetRasterBand(heights.get(), 1);

  // Holes filled first, so the relief has none.
  std::vector<float> values(static_cast<size_t>(size) * size);
  if (GDALRasterIO(band, GF_Read, 0, 0, size, size, values.data(), size, size, GDT_Float32, 0, 0) != CE_None) {
    error = demPath + ": cannot read the heights (" + GdalLastError() + ")";
    return false;
  }
  int hasNoData = 0;
  const float noData = static_cast<float>(GDALGetRasterNoDataValue(band, &hasNoData));
  float low = INFINITY, high = -INFINITY;
  bool holes = false;
  for (float& v : values) {
    if (!std::isfinite(v) || (hasNoData && v == noData)) {
      holes = true;
      v = -3.0e38f;
    } else {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  if (holes) {
    GDALSetRasterNoDataValue(band, -3.0e38);
    if (GDALRasterIO(band, GF_Write, 0, 0, size, size, values.data(), size, size, GDT_Float32, 0, 0) != CE_None ||
        GDALFillNodata(band, nullptr, size, 0, 0, nullptr, nullptr, nullptr) != CE_None) {
      error = demPath + ": cannot fill the DEM's no-data cells (" + GdalLastError() + ")";
      return false;
    }
    GDALDeleteRasterNoDataValue(band);
  }
  if (!(high >= low)) low = high = 0;

  ArgList shadeArgs;
  shadeArgs << "-of"
            << "MEM"
            << "-compute_edges"
            << "-z" << Number(dem.heightFactor * exaggerate) << "-s" << Number(f.metresY);
  GDALDEMProcessingOptions* shadeOptions = GDALDEMProcessingOptionsNew(shadeArgs.get(), nullptr);
  GDALDEMProcessingOptionsSetProgress(shadeOptions, GdalProgress, nullptr);
  CPLErrorReset();
  Dataset shade(GDALDEMProcessing("", heights.get(), "hillshade", nullptr, shadeOptions, nullptr));
  GDALDEMProcessingOptionsFree(shadeOptions);

  // Colours by height: lowland green through brown to pale grey on the tops.
  static const struct {
    double at;
    int r, g, b;
  } kRamp[] = {
      {0.0, 86, 140, 76}, {0.25, 140, 170, 96}, {0.5, 196, 180, 120}, {0.75, 160, 128, 96}, {1.0, 238, 236, 230}};
  const std::string rampPath =
      "/vsimem/pelmira-bundle-ramp-" + std::to_string(reinterpret_cast<uintptr_t>(&dem)) + ".txt";
  std::string ramp;
  for (const auto& r : kRamp)
    ramp += Number(low + r.at * (high - low)) + " " + std::to_string(r.r) + " " + std::to_string(r.g) + " " +
            std::to_string(r.b) + "\n";
  VSILFILE* file = VSIFileFromMemBuffer(rampPath.c_str(), reinterpret_cast<GByte*>(ramp.data()), ramp.size(), FALSE);
  if (file) VSIFCloseL(file);
  ArgList colourArgs;
  colourArgs << "-of"
             << "MEM";
  GDALDEMProcessingOptions* colourOptions = GDALDEMProcessingOptionsNew(colourArgs.get(), nullptr);
  Dataset colour(GDALDEMProcessing("", heights.get(), "color-relief", rampPath.c_str(), colourOptions, nullptr));
  GDALDEMProcessingOptionsFree(colourOptions);
  VSIUnlink(rampPath.c_str());
  if (!shade || !colour) {
    error = demPath + ": cannot make the shaded relief (" + GdalLastError() + ")";
    return false;
  }

  // Blend: the colour darkened where the slope faces away from the light.
  const size_t n = static_cast<size_t>(size) * size;
  std::vector<uint8_t> rgb(3 * n), light(n);
  if (GDALDatasetRasterIO(colour.get(), GF_Read, 0, 0, size, size, rgb.data(), size, size, GDT_Byte, 3, nullptr, 3,
                          3 * size, 1) != CE_None ||
      GDALRasterIO(GDALGetRasterBand(shade.get(), 1), GF_Read, 0, 0, size, size, light.data(), size, size, GDT_Byte, 0,
                   0) != CE_None) {
    error = demPath + ": cannot read the shaded relief (" + GdalLastError() + ")";
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    const float factor = std::min(1.0f, 0.3f + light[i] / 200.0f);
    for (int c = 0; c < 3; ++c) rgb[3 * i + c] = static_cast<uint8_t>(rgb[3 * i + c] * factor + 0.5f);
  }
  Dataset out(GDALCreate(GDALGetDriverByName("MEM"), "", size, size, 3, GDT_Byte, nullptr));
  if (GDALDatasetRasterIO(out.get(), GF_Write, 0, 0, size, size, rgb.data(), size, size, GDT_Byte, 3, nullptr, 3,
                          3 * size, 1) != CE_None) {
    error = png + ": cannot make the shaded relief (" + GdalLastError() + ")";
    return false;
  }
  return WritePng(out.get(), png, error);
}
