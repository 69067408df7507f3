#include "Imagery.h"

#include <cpl_vsi.h>
#include <gdal_alg.h>
#include <gdal_utils.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// Posts of the filled surface under the relief's holes.
constexpr int kMaxReliefPosts = 256;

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

// The values a band's depth spans: its declared bits, or its type's; false
// when the type has no natural range (signed and floating-point values).
bool DepthRange(GDALRasterBandH band, double& high) {
  const char* bits = GDALGetMetadataItem(band, "NBITS", "IMAGE_STRUCTURE");
  const GDALDataType type = GDALGetRasterDataType(band);
  const int typeBits = GDALGetDataTypeSizeBits(type);
  if (GDALDataTypeIsFloating(type)) {
    high = 1;
    return false;
  }
  if (GDALDataTypeIsSigned(type)) return false;
  const int n = bits ? std::clamp(std::atoi(bits), 1, typeBits) : typeBits;
  high = std::ldexp(1.0, n) - 1;
  return true;
}

// The values that span black to full in the colour bands: the bands' depth
// (8-bit as is, 1-bit 0 to 1, 16-bit 0 to 65535); statistics where the depth
// says little (16-bit values that use only 12 bits or fewer, signed values,
// and floating-point ones outside 0 to 1). One range for all, so that the
// colours keep their balance.
void ValueRange(GDALDatasetH ds, const int picks[3], double& low, double& high) {
  GDALRasterBandH first = GDALGetRasterBand(ds, picks[0]);
  low = 0;
  const bool natural = DepthRange(first, high);
  const GDALDataType type = GDALGetRasterDataType(first);
  if (type == GDT_Byte && natural) return;
  double seenLow = INFINITY, seenHigh = -INFINITY;
  for (int k = 0; k < 3; ++k) {
    double mm[2];
    if (GDALComputeRasterMinMax(GDALGetRasterBand(ds, picks[k]), TRUE, mm) != CE_None) continue;
    seenLow = std::min(seenLow, mm[0]), seenHigh = std::max(seenHigh, mm[1]);
  }
  if (!(seenHigh >= seenLow)) return;
  if (natural) {
    if (high > 4095 && seenHigh <= 4095) high = std::max(1.0, seenHigh);
    return;
  }
  if (GDALDataTypeIsFloating(type) && seenLow >= 0 && seenHigh <= 1) return;  // 0 to 1
  low = seenLow;
  high = seenHigh > seenLow ? seenHigh : seenLow + 1;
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
  GDALRasterBandH first = GDALGetRasterBand(ds, 1);
  const bool palette = GDALGetRasterColorTable(first) != nullptr;
  const bool alpha = bands > 1 && GDALGetRasterColorInterpretation(GDALGetRasterBand(ds, bands)) == GCI_AlphaBand;
  const int colour = alpha ? bands - 1 : bands;
  const int picks[3] = {1, colour >= 3 ? 2 : 1, colour >= 3 ? 3 : 1};
  ArgList args;
  args << "-of"
       << "VRT";
  bool plain = false;
  if (palette) {
    args << "-expand"
         << "rgba";
  } else {
    for (int b : picks) args << "-b" << std::to_string(b);
    if (alpha)
      args << "-b" << std::to_string(bands) << "-colorinterp_4"
           << "alpha";
    double low = 0, high = 255;
    ValueRange(ds, picks, low, high);
    double alphaHigh = 255;
    if (alpha) DepthRange(GDALGetRasterBand(ds, bands), alphaHigh);
    plain = colour >= 3 && low == 0 && high == 255 && alphaHigh == 255 && GDALGetRasterDataType(first) == GDT_Byte &&
            (bands == 3 || (bands == 4 && alpha));
    args << "-ot"
         << "Byte";
    for (int b = 1; b <= 3; ++b)
      args << "-scale_" + std::to_string(b) << Number(low) << Number(high) << "0"
           << "255";
    if (alpha)
      args << "-scale_4"
           << "0" << Number(alphaHigh) << "0"
           << "255";
  }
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
  // Whether it is opaque over the whole terrain: the DEM's extent, taken into
  // the image's system, within the image, and no pixel marked transparent.
  int hasNoData = 0;
  GDALGetRasterNoDataValue(GDALGetRasterBand(ds, 1), &hasNoData);
  const bool opaque = !hasNoData && GDALGetRasterCount(image.bands()) < 4 &&
                      (GDALGetMaskFlags(GDALGetRasterBand(ds, 1)) & GMF_ALL_VALID) != 0;
  if (opaque && gt[2] == 0 && gt[4] == 0) {
    double dx0 = f.minX, dy0 = f.minY, dx1 = f.maxX, dy1 = f.maxY;
    bool ok = true;
    if (srs && !OSRIsSame(srs.get(), dem.srs.get())) {
      OGRCoordinateTransformationH back = OCTNewCoordinateTransformation(dem.srs.get(), srs.get());
      ok = back && OCTTransformBounds(back, f.minX, f.minY, f.maxX, f.maxY, &dx0, &dy0, &dx1, &dy1, 21);
      if (back) OCTDestroyCoordinateTransformation(back);
    }
    image.coversAll = ok && dx0 >= x0 && dx1 <= x1 && dy0 >= y0 && dy1 <= y1;
  }
  // Its pixels across the terrain, at the image's own resolution.
  const double across = std::max((f.maxX - f.minX) / (bx1 - bx0) * width, (f.maxY - f.minY) / (by1 - by0) * height);
  image.naturalSize = static_cast<int>(std::min(across, 1e6));
  return true;
}

int TextureSizeFor(const GroundImage& image) { return PowerOfTwoAtLeast(image.naturalSize); }

namespace {

// Where the images have nothing to show (outside their cover, transparent,
// beyond the DEM's data): a mid grey, which neither reads as land nor as a hole.
constexpr uint8_t kNeutral = 128;

// An RGB (or RGBA, laid over the neutral colour) raster written as an RGB PNG.
bool WriteOverNeutral(GDALDatasetH ds, const std::string& png, std::string& error) {
  const int bands = GDALGetRasterCount(ds);
  if (bands < 4) return WritePng(ds, png, error);
  const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<uint8_t> rgba(4 * n);
  if (GDALDatasetRasterIO(ds, GF_Read, 0, 0, w, h, rgba.data(), w, h, GDT_Byte, 4, nullptr, 4, 4 * w, 1) != CE_None) {
    error = png + ": cannot read the image (" + GdalLastError() + ")";
    return false;
  }
  std::vector<uint8_t> rgb(3 * n);
  for (size_t i = 0; i < n; ++i) {
    const unsigned a = rgba[4 * i + 3];
    for (int c = 0; c < 3; ++c)
      rgb[3 * i + c] = static_cast<uint8_t>((rgba[4 * i + c] * a + kNeutral * (255 - a) + 127) / 255);
  }
  Dataset out(GDALCreate(GDALGetDriverByName("MEM"), "", w, h, 3, GDT_Byte, nullptr));
  if (!out || GDALDatasetRasterIO(out.get(), GF_Write, 0, 0, w, h, rgb.data(), w, h, GDT_Byte, 3, nullptr, 3, 3 * w,
                                  1) != CE_None) {
    error = png + ": cannot make the image (" + GdalLastError() + ")";
    return false;
  }
  return WritePng(out.get(), png, error);
}

}  // namespace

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
    // What the image does not cover comes out transparent, then neutral.
    if (GDALGetRasterCount(image.bands()) < 4 && !image.coversAll) args << "-dstalpha";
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
  return warped && WriteOverNeutral(warped.get(), png, error);
}

bool WriteShadedRelief(const DemSource& dem, double exaggerate, int size, const std::string& png, std::string& error) {
  const GroundFrame& f = dem.frame;
  const std::string demPath = GDALGetDescription(dem.dataset.get());

  // The heights filled at post resolution: cheap, and enough to stand in
  // under the small voids and to shade the data's own edge.
  int nx = 0, ny = 0;
  std::vector<float> posts;
  std::vector<uint8_t> missing;
  if (!PostCounts(dem, kMaxReliefPosts, SIZE_MAX, nx, ny) || !SamplePosts(dem, nx, ny, posts, missing, error))
    return false;

  // The heights at the texture's resolution from a smooth (cubic) surface, so
  // that the shade has no hard step at every DEM cell.
  const bool finer = size > std::min(dem.width, dem.height);
  ArgList args;
  args << "-of"
       << "MEM"
       << "-b"
       << "1"
       << "-ot"
       << "Float32"
       << "-outsize" << std::to_string(size) << std::to_string(size) << "-r" << (finer ? "cubic" : "average")
       << "-a_ullr" << Number(f.minX) << Number(f.maxY) << Number(f.maxX) << Number(f.minY);
  Dataset heights = Translate(dem.dataset.get(), args, error, demPath);
  if (!heights) return false;
  GDALRasterBandH band = GDALGetRasterBand(heights.get(), 1);
  const size_t n = static_cast<size_t>(size) * size;
  std::vector<float> values(n);
  if (GDALRasterIO(band, GF_Read, 0, 0, size, size, values.data(), size, size, GDT_Float32, 0, 0) != CE_None) {
    error = demPath + ": cannot read the heights (" + GdalLastError() + ")";
    return false;
  }
  int hasNoData = 0;
  const float noData = static_cast<float>(GDALGetRasterNoDataValue(band, &hasNoData));
  // In metres; holes take the filled posts' surface, and where the posts are
  // missing the relief shows the neutral colour.
  std::vector<uint8_t> outside(n, 0);
  float low = INFINITY, high = -INFINITY;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float& v = values[static_cast<size_t>(y) * size + x];
      if (std::isfinite(v) && !(hasNoData && v == noData)) {
        v = static_cast<float>(v * dem.heightFactor + dem.heightOffset);
        low = std::min(low, v), high = std::max(high, v);
        continue;
      }
      const double px = (x + 0.5) * nx / size - 0.5, py = (y + 0.5) * ny / size - 0.5;
      const int i0 = std::clamp(static_cast<int>(std::floor(px)), 0, nx - 1),
                j0 = std::clamp(static_cast<int>(std::floor(py)), 0, ny - 1);
      const int i1 = std::min(i0 + 1, nx - 1), j1 = std::min(j0 + 1, ny - 1);
      const double fx = std::clamp(px - i0, 0.0, 1.0), fy = std::clamp(py - j0, 0.0, 1.0);
      auto post = [&](int i, int j) { return posts[static_cast<size_t>(j) * nx + i]; };
      v = static_cast<float>((post(i0, j0) * (1 - fx) + post(i1, j0) * fx) * (1 - fy) +
                             (post(i0, j1) * (1 - fx) + post(i1, j1) * fx) * fy);
      const int ni = std::clamp(static_cast<int>(std::lround(px)), 0, nx - 1),
                nj = std::clamp(static_cast<int>(std::lround(py)), 0, ny - 1);
      outside[static_cast<size_t>(y) * size + x] = missing[static_cast<size_t>(nj) * nx + ni];
    }
  if (!(high >= low)) low = high = 0;
  GDALDeleteRasterNoDataValue(band);
  if (GDALRasterIO(band, GF_Write, 0, 0, size, size, values.data(), size, size, GDT_Float32, 0, 0) != CE_None) {
    error = demPath + ": cannot keep the heights (" + GdalLastError() + ")";
    return false;
  }

  ArgList shadeArgs;
  shadeArgs << "-of"
            << "MEM"
            << "-compute_edges"
            << "-z" << Number(exaggerate) << "-s" << Number(f.metresY);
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
    for (int c = 0; c < 3; ++c)
      rgb[3 * i + c] = outside[i] ? kNeutral : static_cast<uint8_t>(rgb[3 * i + c] * factor + 0.5f);
  }
  Dataset out(GDALCreate(GDALGetDriverByName("MEM"), "", size, size, 3, GDT_Byte, nullptr));
  if (GDALDatasetRasterIO(out.get(), GF_Write, 0, 0, size, size, rgb.data(), size, size, GDT_Byte, 3, nullptr, 3,
                          3 * size, 1) != CE_None) {
    error = png + ": cannot make the shaded relief (" + GdalLastError() + ")";
    return false;
  }
  return WritePng(out.get(), png, error);
}
