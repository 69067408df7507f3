/*
 * Makes small geographic inputs of known shape with GDAL and reads results back. The DEM comes
 * from TestDem::Height and the geo-referenced image from Quadrants::At, so a test can work out the
 * expected value at a place from the same formulas. UtmToLonLat links the two coordinate systems,
 * placing both the colour split and the edges of the image. Pixels are interleaved by band on the
 * way out and on the way in.
 */
#include "BundleInputs.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// GDAL finds no driver by name until they are registered. With PAM off it writes no .aux.xml files
// beside the rasters, which would otherwise turn up in the test folder.
struct Init {
  Init() {
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    GDALAllRegister();
  }
};
// Built during static initialisation, so the drivers are there before main starts the tests.
const Init init;

// GDAL allocates the exported text, so it is copied into a string and then released with CPLFree.
std::string Wkt(int epsg) {
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, epsg);
  char* text = nullptr;
  OSRExportToWkt(srs, &text);
  std::string wkt = text;
  CPLFree(text);
  OSRDestroySpatialReference(srs);
  return wkt;
}

void Transform(int from, int to, double& x, double& y) {
  OGRSpatialReferenceH a = OSRNewSpatialReference(nullptr), b = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(a, from);
  OSRImportFromEPSG(b, to);
  // The traditional order makes x the longitude in EPSG:4326 too. Without it GDAL follows the
  // authority's order, latitude first, and the two results would come back swapped.
  OSRSetAxisMappingStrategy(a, OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(b, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH ct = OCTNewCoordinateTransformation(a, b);
  OCTTransform(ct, 1, &x, &y, nullptr);
  OCTDestroyCoordinateTransformation(ct);
  OSRDestroySpatialReference(a);
  OSRDestroySpatialReference(b);
}

}  // namespace

double TestDem::Height(int col, int row) {
  // A round bell over the peak: 500 m at its centre, and three cells away 100 + 400 * exp(-9 /
  // 50), about 434 m.
  const double d2 = (col - kPeakCol) * (col - kPeakCol) + (row - kPeakRow) * (row - kPeakRow);
  return kLow + kPeakRise * std::exp(-d2 / 50.0);
}

void UtmToLonLat(double x, double y, double& lon, double& lat) {
  Transform(32633, 4326, x, y);
  lon = x, lat = y;
}

bool WriteTestDem(const std::string& path, DemFormat format, int holeCol, int holeRow) {
  const int n = TestDem::kCells;
  std::vector<float> heights(static_cast<size_t>(n) * n);
  const float noData = -9999.0f;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      // A negative holeCol turns the hole off; otherwise it takes the cells up to one step away,
      // diagonals included.
      const bool hole = holeCol >= 0 && std::abs(c - holeCol) <= 1 && std::abs(r - holeRow) <= 1;
      heights[static_cast<size_t>(r) * n + c] =
          hole ? noData : static_cast<float>(TestDem::Height(c, r) / (format == DemFormat::PngHeightMap ? 2 : 1));
    }
  // Built in memory first because the AAIGrid and PNG drivers can only copy a finished dataset,
  // not create one to be filled.
  GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", n, n, 1,
                                format == DemFormat::PngHeightMap ? GDT_UInt16 : GDT_Float32, nullptr);
  GDALRasterBandH band = GDALGetRasterBand(mem, 1);
  if (format == DemFormat::PngHeightMap) {
    std::vector<uint16_t> grey(heights.size());
    // Rounding to whole steps of 2 m costs up to 1 m of height: 434.1 m is stored as 217 and reads
    // back as 434.
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint16_t>(std::lround(heights[i]));
    if (GDALRasterIO(band, GF_Write, 0, 0, n, n, grey.data(), n, n, GDT_UInt16, 0, 0) != CE_None) return false;
  } else {
    if (GDALRasterIO(band, GF_Write, 0, 0, n, n, heights.data(), n, n, GDT_Float32, 0, 0) != CE_None) return false;
    GDALSetRasterNoDataValue(band, noData);
    // The origin is the outer corner of the north-west cell, at northing 5000000 + 64 * 30 =
    // 5001920. The row step is negative because row 0 is the north edge.
    double gt[6] = {TestDem::kWest, TestDem::kCell, 0, TestDem::kSouth + TestDem::Span(), 0, -TestDem::kCell};
    GDALSetGeoTransform(mem, gt);
    GDALSetProjection(mem, Wkt(32633).c_str());
  }
  const char* driver = format == DemFormat::GeoTiff ? "GTiff" : format == DemFormat::AsciiGrid ? "AAIGrid" : "PNG";
  GDALDatasetH out = GDALCreateCopy(GDALGetDriverByName(driver), path.c_str(), mem, FALSE, nullptr, nullptr, nullptr);
  const bool ok = out != nullptr;
  // Closing the copy flushes it to disk, so the file is complete when the caller hands it to
  // another program.
  if (out) GDALClose(out);
  GDALClose(mem);
  return ok;
}

void WriteFlatGrid(const std::string& path, int cols, int rows, const std::string& prj) {
  std::ofstream grid(path);
  grid << "ncols " << cols << "\nnrows " << rows << "\nxllcorner " << TestDem::kWest << "\nyllcorner "
       << TestDem::kSouth << "\ncellsize 30\n";
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) grid << "250 ";
    grid << "\n";
  }
  // The projection goes beside the grid under the same stem, one.asc with one.prj, where GDAL
  // looks for it. The temporary stream closes at the end of the statement.
  if (!prj.empty()) std::ofstream(path.substr(0, path.rfind('.')) + ".prj") << prj;
}

Quadrants WriteQuadrantImage(const std::string& path, double splitX, double splitY, double offsetDeg) {
  Quadrants q;
  q.splitX = splitX, q.splitY = splitY;
  UtmToLonLat(splitX, splitY, q.splitLon, q.splitLat);
  double west = TestDem::kWest - 300, south = TestDem::kSouth - 300;
  double east = TestDem::kWest + TestDem::Span() + 300, north = TestDem::kSouth + TestDem::Span() + 300;
  double lonW, latS, lonE, latN, lon2, lat2;
  UtmToLonLat(west, south, lonW, latS);
  UtmToLonLat(east, north, lonE, latN);
  UtmToLonLat(west, north, lon2, lat2);
  // The UTM grid is turned against the meridians, so the two western corners differ in longitude
  // and the two northern ones in latitude. The outermost values keep the north-west corner inside
  // the image.
  lonW = std::min(lonW, lon2), latN = std::max(latN, lat2);
  const int w = 300, h = 300;
  const double dx = (lonE - lonW) / w, dy = (latN - latS) / h;
  std::vector<unsigned char> rgb(static_cast<size_t>(3) * w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Sampled at the pixel's centre, hence the halves; latitude falls as y grows because row 0
      // is the north edge.
      const int k = q.At(lonW + (x + 0.5) * dx, latN - (y + 0.5) * dy);
      for (int c = 0; c < 3; ++c) rgb[(static_cast<size_t>(y) * w + x) * 3 + c] = Quadrants::kColours[k][c];
    }
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), w, h, 3, GDT_Byte, nullptr);
  if (GDALDatasetRasterIO(ds, GF_Write, 0, 0, w, h, rgb.data(), w, h, GDT_Byte, 3, nullptr, 3, 3 * w, 1) != CE_None)
    q.splitLon = NAN;  // no image: every check against it fails
  // Only the geo-reference moves by offsetDeg; the pixels and the returned split stay where they
  // were computed.
  double gt[6] = {lonW + offsetDeg, dx, 0, latN, 0, -dy};
  GDALSetGeoTransform(ds, gt);
  GDALSetProjection(ds, Wkt(4326).c_str());
  GDALClose(ds);
  return q;
}

void WritePlainQuadrantPng(const std::string& path, int size) {
  std::vector<unsigned char> rgb(static_cast<size_t>(3) * size * size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Gives the same numbering as Quadrants::At: at size 64, column 32 and row 32 are the first
      // of the eastern and southern halves.
      const int k = (y >= size / 2 ? 2 : 0) + (x >= size / 2 ? 1 : 0);
      for (int c = 0; c < 3; ++c) rgb[(static_cast<size_t>(y) * size + x) * 3 + c] = Quadrants::kColours[k][c];
    }
  GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", size, size, 3, GDT_Byte, nullptr);
  if (GDALDatasetRasterIO(mem, GF_Write, 0, 0, size, size, rgb.data(), size, size, GDT_Byte, 3, nullptr, 3, 3 * size,
                          1) == CE_None)
    GDALClose(GDALCreateCopy(GDALGetDriverByName("PNG"), path.c_str(), mem, FALSE, nullptr, nullptr, nullptr));
  GDALClose(mem);
}

bool ReadPicture(const std::string& path, Picture& out) {
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  if (!ds) return false;
  out.width = GDALGetRasterXSize(ds);
  out.height = GDALGetRasterYSize(ds);
  out.bands = GDALGetRasterCount(ds);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * out.bands);
  const bool ok =
      GDALDatasetRasterIO(ds, GF_Read, 0, 0, out.width, out.height, out.pixels.data(), out.width, out.height, GDT_Byte,
                          out.bands, nullptr, out.bands, out.bands * out.width, 1) == CE_None;
  GDALClose(ds);
  return ok;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // A file that cannot be opened adds nothing to the stream, so it gives the same empty string as
  // an empty file.
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> WorkFoldersIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // Matches anywhere in the name and returns bare names, in whatever order the directory yields
    // them.
    if (name.find(".part-") != std::string::npos || name.find(".old-") != std::string::npos) names.push_back(name);
  }
  return names;
}
