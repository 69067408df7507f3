#include "DemTerrain.h"

#include <cpl_conv.h>
#include <gdal_alg.h>
#include <gdalwarper.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BundleOptions.h"

namespace {

constexpr float kHole = -3.0e38f;  // marks cells without a height until they are filled

Dataset MemoryRaster(int width, int height, int bands, GDALDataType type) {
  GDALDriverH mem = GDALGetDriverByName("MEM");
  return Dataset(GDALCreate(mem, "", width, height, bands, type, nullptr));
}

// Metres a coordinate unit of the DEM: its linear unit, or along a meridian
// and a parallel through the centre for a geographic system.
void GroundMetres(OGRSpatialReferenceH srs, double centreY, double& mx, double& my) {
  mx = my = 1;
  if (!srs) return;
  if (OSRIsGeographic(srs)) {
    const double radians = OSRGetAngularUnits(srs, nullptr);
    OGRErr err = OGRERR_NONE;
    double a = OSRGetSemiMajor(srs, &err);
    if (err != OGRERR_NONE || a <= 0) a = 6378137.0;
    my = a * radians;
    mx = my * std::max(1e-6, std::cos(centreY * radians));
  } else {
    mx = my = OSRGetLinearUnits(srs, nullptr);
  }
}

}  // namespace

void GroundFrame::ToFile(double x, double y, double metres, float out[3]) const {
  const double cx = 0.5 * (minX + maxX), cy = 0.5 * (minY + maxY);
  out[0] = static_cast<float>((x - cx) * metresX * unitsPerMetre);
  out[1] = static_cast<float>((metres - baseHeight) * unitsPerMetre * exaggerate);
  out[2] = static_cast<float>((cy - y) * metresY * unitsPerMetre);
}

double GroundFrame::FileToX(float fx) const { return 0.5 * (minX + maxX) + fx / (metresX * unitsPerMetre); }
double GroundFrame::FileToY(float fz) const { return 0.5 * (minY + maxY) - fz / (metresY * unitsPerMetre); }

bool OpenDem(const BundleOptions& options, DemSource& dem, std::string& error) {
  const std::string& path = options.dem;
  if (!OpenRaster(path, dem.file, error)) return false;
  GDALDatasetH ds = dem.file.get();
  if (GDALGetRasterXSize(ds) < 2 || GDALGetRasterYSize(ds) < 2) {
    error = path + ": the DEM is " + std::to_string(GDALGetRasterXSize(ds)) + " x " +
            std::to_string(GDALGetRasterYSize(ds)) + " cells; a terrain needs at least 2 x 2";
    return false;
  }
  double gt[6];
  dem.georeferenced = GDALGetGeoTransform(ds, gt) == CE_None;
  dem.srs = RasterSrs(ds);
  if (dem.srs) {
    char* text = nullptr;
    OSRExportToWkt(dem.srs.get(), &text);
    dem.wkt = text ? text : "";
    CPLFree(text);
  }
  if (dem.georeferenced && (gt[2] != 0 || gt[4] != 0 || gt[5] > 0)) {
    // A turned or south-up grid: look at it north up.
    dem.dataset.reset(GDALAutoCreateWarpedVRT(ds, nullptr, nullptr, GRA_Bilinear, 0, nullptr));
    if (!dem.dataset || GDALGetGeoTransform(dem.dataset.get(), gt) != CE_None) {
      error = path + ": cannot turn the DEM's grid north up (" + GdalLastError() + ")";
      return false;
    }
  } else {
    dem.dataset.reset(ds);
    dem.file.release();
  }
  ds = dem.dataset.get();
  dem.width = GDALGetRasterXSize(ds);
  dem.height = GDALGetRasterYSize(ds);
  if (!dem.georeferenced) {
    gt[0] = 0, gt[1] = options.cellSize, gt[2] = 0;
    gt[3] = dem.height * options.cellSize, gt[4] = 0, gt[5] = -options.cellSize;
  }
  GroundFrame& f = dem.frame;
  f.minX = gt[0];
  f.maxX = gt[0] + dem.width * gt[1];
  f.maxY = gt[3];
  f.minY = gt[3] + dem.height * gt[5];
  if (!(f.maxX > f.minX) || !(f.maxY > f.minY) || !std::isfinite(f.maxX - f.minX) || !std::isfinite(f.maxY - f.minY)) {
    error = path + ": the DEM's geo-reference gives it no ground extent";
    return false;
  }
  GroundMetres(dem.srs.get(), 0.5 * (f.minY + f.maxY), f.metresX, f.metresY);
  const double widthM = (f.maxX - f.minX) * f.metresX, heightM = (f.maxY - f.minY) * f.metresY;
  f.unitsPerMetre = 1.0 / std::max(widthM, heightM);

  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  int has = 0;
  const double scale = GDALGetRasterScale(band, &has);
  const double offset = GDALGetRasterOffset(band, nullptr);
  const char* unit = GDALGetRasterUnitType(band);
  double unitMetres = 1;
  if (unit && (!strcasecmp(unit, "ft") || !strcasecmp(unit, "foot") || !strcasecmp(unit, "feet"))) unitMetres = 0.3048;
  dem.heightFactor = (has ? scale : 1.0) * unitMetres * options.heightScale;
  dem.heightOffset = offset * unitMetres * options.heightScale;
  return true;
}

bool PostCounts(const DemSource& dem, int longest, size_t budget, int& nx, int& ny) {
  const bool wide = dem.width >= dem.height;
  const int cellsLong = wide ? dem.width : dem.height, cellsShort = wide ? dem.height : dem.width;
  for (int n = std::min(longest, cellsLong); n >= 2; --n) {
    const int m =
        std::clamp(static_cast<int>(std::lround(double(n) * cellsShort / cellsLong)), 2, std::min(n, cellsShort));
    if (static_cast<size_t>(n) * m <= budget) {
      nx = wide ? n : m;
      ny = wide ? m : n;
      return true;
    }
  }
  return false;
}

bool SamplePosts(const DemSource& dem, int nx, int ny, std::vector<float>& metres, std::string& error) {
  GDALRasterBandH band = GDALGetRasterBand(dem.dataset.get(), 1);
  metres.assign(static_cast<size_t>(nx) * ny, 0.0f);
  GDALRasterIOExtraArg extra;
  INIT_RASTERIO_EXTRA_ARG(extra);
  extra.eResampleAlg = (nx == dem.width && ny == dem.height) ? GRIORA_NearestNeighbour : GRIORA_Average;
  CPLErrorReset();
  if (GDALRasterIOEx(band, GF_Read, 0, 0, dem.width, dem.height, metres.data(), nx, ny, GDT_Float32, 0, 0, &extra) !=
      CE_None) {
    error = GDALGetDescription(dem.dataset.get()) + std::string(": cannot read the heights (") + GdalLastError() + ")";
    return false;
  }
  int hasNoData = 0;
  const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
  size_t holes = 0;
  for (float& v : metres) {
    if (!std::isfinite(v) || (hasNoData && (v == static_cast<float>(noData)))) {
      v = kHole;
      ++holes;
    }
  }
  if (holes == metres.size()) {
    error = GDALGetDescription(dem.dataset.get()) + std::string(": the DEM holds no heights, every cell is no-data");
    return false;
  }
  if (holes > 0) {
    Dataset grid = MemoryRaster(nx, ny, 1, GDT_Float32);
    GDALRasterBandH b = GDALGetRasterBand(grid.get(), 1);
    GDALSetRasterNoDataValue(b, kHole);
    if (GDALRasterIO(b, GF_Write, 0, 0, nx, ny, metres.data(), nx, ny, GDT_Float32, 0, 0) != CE_None ||
        GDALFillNodata(b, nullptr, std::max(nx, ny), 0, 0, nullptr, nullptr, nullptr) != CE_None ||
        GDALRasterIO(b, GF_Read, 0, 0, nx, ny, metres.data(), nx, ny, GDT_Float32, 0, 0) != CE_None) {
      error = "cannot fill the DEM's no-data cells (" + GdalLastError() + ")";
      return false;
    }
  }
  for (float& v : metres) v = static_cast<float>(v * dem.heightFactor + dem.heightOffset);
  return true;
}

void FinishFrame(GroundFrame& frame, const std::vector<float>& metres, double exaggerate) {
  frame.baseHeight = metres.empty() ? 0.0 : *std::min_element(metres.begin(), metres.end());
  frame.exaggerate = exaggerate;
}

namespace {

// Two triangles a cell, row-major vertices from the north-west corner, wound as
// the shipped models are.
void GridIndices(int nx, int ny, std::vector<uint32_t>& indices) {
  indices.reserve(static_cast<size_t>(nx - 1) * (ny - 1) * 6);
  for (int j = 0; j + 1 < ny; ++j)
    for (int i = 0; i + 1 < nx; ++i) {
      const uint32_t v = static_cast<uint32_t>(j * nx + i), below = v + static_cast<uint32_t>(nx);
      indices.insert(indices.end(), {v, below, below + 1, v, below + 1, v + 1});
    }
}

}  // namespace

Mesh TerrainMesh(const GroundFrame& frame, int nx, int ny, const std::vector<float>& metres) {
  Mesh mesh;
  const size_t n = static_cast<size_t>(nx) * ny;
  mesh.positions.resize(3 * n);
  mesh.normals.resize(3 * n);
  mesh.colours.assign(4 * n, 255);
  mesh.texcoords.resize(2 * n);
  const double stepX = (frame.maxX - frame.minX) / nx, stepY = (frame.maxY - frame.minY) / ny;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const size_t v = static_cast<size_t>(j) * nx + i;
      const double x = frame.minX + (i + 0.5) * stepX, y = frame.maxY - (j + 0.5) * stepY;
      frame.ToFile(x, y, metres[v], &mesh.positions[3 * v]);
      mesh.texcoords[2 * v] = frame.S(x);
      mesh.texcoords[2 * v + 1] = frame.T(y);
    }
  // Normals across the neighbours (one-sided at the edges), in the shown scale.
  auto at = [&](int i, int j) { return &mesh.positions[3 * (static_cast<size_t>(j) * nx + i)]; };
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const float *w = at(std::max(i - 1, 0), j), *e = at(std::min(i + 1, nx - 1), j);
      const float *nn = at(i, std::max(j - 1, 0)), *s = at(i, std::min(j + 1, ny - 1));
      const double a[3] = {e[0] - w[0], e[1] - w[1], e[2] - w[2]};     // east
      const double b[3] = {s[0] - nn[0], s[1] - nn[1], s[2] - nn[2]};  // south
      double c[3] = {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0]};
      const double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
      float* out = &mesh.normals[3 * (static_cast<size_t>(j) * nx + i)];
      for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(c[k] / len);
    }
  GridIndices(nx, ny, mesh.indices);
  return mesh;
}

Mesh PlanMesh(const GroundFrame& frame, int longest) {
  const double widthM = (frame.maxX - frame.minX) * frame.metresX, heightM = (frame.maxY - frame.minY) * frame.metresY;
  const bool wide = widthM >= heightM;
  const int across = std::max(
      2, static_cast<int>(std::lround((longest - 1) * std::min(widthM, heightM) / std::max(widthM, heightM))) + 1);
  const int nx = wide ? longest : across, ny = wide ? across : longest;
  Mesh mesh;
  GroundFrame flat = frame;
  flat.baseHeight = 0;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const double x = frame.minX + (frame.maxX - frame.minX) * i / (nx - 1);
      const double y = frame.maxY - (frame.maxY - frame.minY) * j / (ny - 1);
      float p[3];
      flat.ToFile(x, y, 0, p);
      mesh.positions.insert(mesh.positions.end(), p, p + 3);
      mesh.normals.insert(mesh.normals.end(), {0.0f, 1.0f, 0.0f});
      mesh.colours.insert(mesh.colours.end(), {255, 255, 255, 255});
      mesh.texcoords.insert(mesh.texcoords.end(), {frame.S(x), frame.T(y)});
    }
  GridIndices(nx, ny, mesh.indices);
  return mesh;
}
