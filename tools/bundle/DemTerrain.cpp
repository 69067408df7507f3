#include "DemTerrain.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal_alg.h>
#include <gdal_utils.h>
#include <gdalwarper.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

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

namespace {

// One value far below all the others, with no slope leading down to it: the
// mark of a no-data value the file does not declare (-32768, -9999,
// -3.4e38...). Read from a sample of the cells; false when there is none.
bool FindUndeclaredNoData(GDALRasterBandH band, int width, int height, double& value, double& low, double& high) {
  const int sw = std::min(width, 1024), sh = std::min(height, 1024);
  std::vector<double> cells(static_cast<size_t>(sw) * sh);
  if (GDALRasterIO(band, GF_Read, 0, 0, width, height, cells.data(), sw, sh, GDT_Float64, 0, 0) != CE_None)
    return false;
  double lowest = INFINITY;
  for (double v : cells)
    if (std::isfinite(v)) lowest = std::min(lowest, v);
  low = INFINITY, high = -INFINITY;
  for (double v : cells)
    if (std::isfinite(v) && v != lowest) low = std::min(low, v), high = std::max(high, v);
  if (!std::isfinite(lowest) || !(high >= low)) return false;
  // The gap to the rest dwarfs the rest's own range.
  const double gap = low - lowest;
  if (!(gap > 100 && gap > 10 * (high - low))) return false;
  value = lowest;
  return true;
}

std::string Exact(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

std::string Shown(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.8g", v);
  return text;
}

// A view of the file that declares `noData`.
Dataset MarkNoData(GDALDatasetH file, double noData, std::string& error) {
  ArgList args;
  args << "-of"
       << "VRT"
       << "-a_nodata" << Exact(noData);
  GDALTranslateOptions* options = GDALTranslateOptionsNew(args.get(), nullptr);
  CPLErrorReset();
  Dataset out(GDALTranslate("", file, options, nullptr));
  GDALTranslateOptionsFree(options);
  if (!out) error = std::string(GDALGetDescription(file)) + ": cannot mark its no-data value (" + GdalLastError() + ")";
  return out;
}

// The turned grid seen north up; outside the grid is no-data, not 0, so it
// makes no cliffs.
Dataset NorthUp(GDALDatasetH ds) {
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  int has = 0;
  const double noData = GDALGetRasterNoDataValue(band, &has);
  GDALWarpOptions* wo = GDALCreateWarpOptions();
  wo->nBandCount = 1;
  wo->panSrcBands = static_cast<int*>(CPLMalloc(sizeof(int)));
  wo->panDstBands = static_cast<int*>(CPLMalloc(sizeof(int)));
  wo->panSrcBands[0] = wo->panDstBands[0] = 1;
  wo->padfDstNoDataReal = static_cast<double*>(CPLMalloc(sizeof(double)));
  wo->padfDstNoDataReal[0] = has ? noData : kHole;
  if (has) {
    wo->padfSrcNoDataReal = static_cast<double*>(CPLMalloc(sizeof(double)));
    wo->padfSrcNoDataReal[0] = noData;
  }
  wo->papszWarpOptions = CSLSetNameValue(wo->papszWarpOptions, "INIT_DEST", "NO_DATA");
  Dataset out(GDALAutoCreateWarpedVRT(ds, nullptr, nullptr, GRA_Bilinear, 0, wo));
  GDALDestroyWarpOptions(wo);
  if (out) {
    GDALRasterBandH b = GDALGetRasterBand(out.get(), 1);
    if (b) GDALSetRasterNoDataValue(b, has ? noData : kHole);
  }
  return out;
}

}  // namespace

bool OpenDem(const BundleOptions& options, DemSource& dem, std::string& error) {
  const std::string& path = options.dem;
  if (!OpenRaster(path, dem.file, error)) return false;
  GDALDatasetH ds = dem.file.get();
  if (GDALGetRasterXSize(ds) < 2 || GDALGetRasterYSize(ds) < 2) {
    error = path + ": the DEM is " + std::to_string(GDALGetRasterXSize(ds)) + " x " +
            std::to_string(GDALGetRasterYSize(ds)) + " cells; a terrain needs at least 2 x 2";
    return false;
  }
  // The no-data value: as stated, as declared, or found and said.
  int declared = 0;
  GDALGetRasterNoDataValue(GDALGetRasterBand(ds, 1), &declared);
  double noData = options.noData, low = 0, high = 0;
  bool mark = options.hasNoData;
  if (!mark && !declared &&
      FindUndeclaredNoData(GDALGetRasterBand(ds, 1), GDALGetRasterXSize(ds), GDALGetRasterYSize(ds), noData, low,
                           high)) {
    mark = true;
    dem.warning = path + ": warning: the value " + Shown(noData) + " lies far below the rest (" + Shown(low) + " to " +
                  Shown(high) + ") and is taken as no-data; --nodata V states the value";
  }
  if (mark) {
    dem.marked = MarkNoData(ds, noData, error);
    if (!dem.marked) return false;
    ds = dem.marked.get();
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
    dem.dataset = NorthUp(ds);
    if (!dem.dataset || GDALGetGeoTransform(dem.dataset.get(), gt) != CE_None) {
      error = path + ": cannot turn the DEM's grid north up (" + GdalLastError() + ")";
      return false;
    }
  } else if (dem.marked) {
    dem.dataset = std::move(dem.marked);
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

namespace {

// Voids of at most this many posts, closed in by data, are filled: a few
// posts' worth of lost cells, not a lake or the land beyond the border.
constexpr size_t kSmallVoid = 16;

// Marks the hole posts that belong to a large void or touch the grid's edge.
std::vector<uint8_t> LargeVoids(int nx, int ny, const std::vector<uint8_t>& hole) {
  std::vector<uint8_t> large(hole.size(), 0), seen(hole.size(), 0);
  std::vector<size_t> component, stack;
  for (size_t start = 0; start < hole.size(); ++start) {
    if (!hole[start] || seen[start]) continue;
    component.clear();
    stack.assign(1, start);
    seen[start] = 1;
    bool edge = false;
    while (!stack.empty()) {
      const size_t v = stack.back();
      stack.pop_back();
      component.push_back(v);
      const int i = static_cast<int>(v % nx), j = static_cast<int>(v / nx);
      edge = edge || i == 0 || j == 0 || i == nx - 1 || j == ny - 1;
      const int next[4][2] = {{i - 1, j}, {i + 1, j}, {i, j - 1}, {i, j + 1}};
      for (const auto& n : next) {
        if (n[0] < 0 || n[1] < 0 || n[0] >= nx || n[1] >= ny) continue;
        const size_t w = static_cast<size_t>(n[1]) * nx + n[0];
        if (hole[w] && !seen[w]) seen[w] = 1, stack.push_back(w);
      }
    }
    if (edge || component.size() > kSmallVoid)
      for (size_t v : component) large[v] = 1;
  }
  return large;
}

}  // namespace

bool SamplePosts(const DemSource& dem, int nx, int ny, std::vector<float>& metres, std::vector<uint8_t>& missing,
                 std::string& error) {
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
  std::vector<uint8_t> hole(metres.size(), 0);
  size_t holes = 0;
  for (size_t k = 0; k < metres.size(); ++k) {
    float& v = metres[k];
    if (!std::isfinite(v) || (hasNoData && (v == static_cast<float>(noData)))) {
      v = kHole;
      hole[k] = 1;
      ++holes;
    }
  }
  if (holes == metres.size()) {
    error = GDALGetDescription(dem.dataset.get()) + std::string(": the DEM holds no heights, every cell is no-data");
    return false;
  }
  missing = holes > 0 ? LargeVoids(nx, ny, hole) : std::vector<uint8_t>(metres.size(), 0);
  if (holes > 0) {
    // Every hole gets a height from the data round it (a weighted mean, so
    // within the data's range): small voids keep it, the others are missing.
    Dataset grid = MemoryRaster(nx, ny, 1, GDT_Float32);
    GDALRasterBandH b = GDALGetRasterBand(grid.get(), 1);
    GDALSetRasterNoDataValue(b, kHole);
    if (GDALRasterIO(b, GF_Write, 0, 0, nx, ny, metres.data(), nx, ny, GDT_Float32, 0, 0) != CE_None ||
        GDALFillNodata(b, nullptr, std::max(nx, ny), 0, 0, nullptr, nullptr, nullptr) != CE_None ||
        GDALRasterIO(b, GF_Read, 0, 0, nx, ny, metres.data(), nx, ny, GDT_Float32, 0, 0) != CE_None) {
      error = "cannot fill the DEM's no-data cells (" + GdalLastError() + ")";
      return false;
    }
    // Posts the fill did not reach take the nearest row's data.
    for (float& v : metres)
      if (v == kHole) v = std::numeric_limits<float>::quiet_NaN();
    float anyData = 0;
    for (size_t k = 0; k < metres.size(); ++k)
      if (!hole[k]) anyData = metres[k];
    for (float& v : metres)
      if (std::isnan(v)) v = anyData;
  }
  for (float& v : metres) v = static_cast<float>(v * dem.heightFactor + dem.heightOffset);
  return true;
}

void FinishFrame(GroundFrame& frame, const std::vector<float>& metres, double exaggerate, int texture) {
  frame.baseHeight = metres.empty() ? 0.0 : *std::min_element(metres.begin(), metres.end());
  frame.exaggerate = exaggerate;
  frame.texture = texture;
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

namespace {

// Texture coordinates half a texel inside the image's edge: the viewer's
// texture wraps, and an edge sample would blend in the opposite edge.
float Inset(const GroundFrame& frame, float st) {
  if (frame.texture <= 0) return st;
  const float half = 0.5f / static_cast<float>(frame.texture);
  return std::clamp(st, half, 1.0f - half);
}

// The viewer lights with colour material: a vertex colour c is shown as
// c * (2.2 + 4 max(0, n.l)) plus a specular glint of at most 0.1 of full, the
// light straight above the ground. A colour of at most 36 stays below full on
// a flat top, glint included; slopes are darkened further by a shade from the
// same overhead light, its slopes scaled to the terrain's own so that gentle
// relief shows too.
constexpr double kTopColour = 36;
constexpr double kDarkest = 0.3;     // the shade's floor, a share of the top colour
constexpr double kMostGain = 20;     // slopes are shaded as if at most this much steeper
constexpr double kSteepShare = 0.9;  // the steepest tenth of the terrain is shaded as steep

// Shades the posts of an nx x ny grid; missing posts take no part in the
// terrain's slopes. With so few levels, the colours are dithered (a 4 x 4
// ordered pattern) so that the shade turns without bands.
void ShadeColours(Mesh& mesh, int nx, int ny, const std::vector<uint8_t>& missing) {
  const size_t n = static_cast<size_t>(nx) * ny;
  std::vector<double> slope(n), present;
  present.reserve(n);
  for (size_t v = 0; v < n; ++v) {
    const float* nv = &mesh.normals[3 * v];
    slope[v] = std::hypot(nv[0], nv[2]) / std::max(1e-6, static_cast<double>(nv[1]));
    if (missing.empty() || !missing[v]) present.push_back(slope[v]);
  }
  double steep = 0;
  if (!present.empty()) {
    auto at = present.begin() + static_cast<std::ptrdiff_t>(kSteepShare * (present.size() - 1));
    std::nth_element(present.begin(), at, present.end());
    steep = *at;
  }
  const double gain = steep > 0 ? std::min(kMostGain, 1.0 / steep) : 0;
  static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  mesh.colours.resize(4 * n);
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const size_t v = static_cast<size_t>(j) * nx + i;
      const double t = gain * slope[v];
      const double shade = kDarkest + (1 - kDarkest) / std::sqrt(1 + t * t);
      const double dither = (kBayer[j & 3][i & 3] + 0.5) / 16;
      const uint8_t c = static_cast<uint8_t>(std::min(kTopColour, std::floor(kTopColour * shade + dither)));
      uint8_t* out = &mesh.colours[4 * v];
      out[0] = out[1] = out[2] = c;
      out[3] = 255;
    }
}

// Keeps the vertices that some triangle uses, renumbering the triangles.
void DropUnused(Mesh& mesh) {
  const size_t n = mesh.vertexCount();
  std::vector<uint32_t> renumber(n, UINT32_MAX);
  for (uint32_t i : mesh.indices) renumber[i] = 0;
  Mesh kept;
  uint32_t next = 0;
  for (size_t v = 0; v < n; ++v) {
    if (renumber[v] == UINT32_MAX) continue;
    renumber[v] = next++;
    kept.positions.insert(kept.positions.end(), &mesh.positions[3 * v], &mesh.positions[3 * v] + 3);
    kept.normals.insert(kept.normals.end(), &mesh.normals[3 * v], &mesh.normals[3 * v] + 3);
    kept.colours.insert(kept.colours.end(), &mesh.colours[4 * v], &mesh.colours[4 * v] + 4);
    kept.texcoords.insert(kept.texcoords.end(), &mesh.texcoords[2 * v], &mesh.texcoords[2 * v] + 2);
  }
  kept.indices.reserve(mesh.indices.size());
  for (uint32_t i : mesh.indices) kept.indices.push_back(renumber[i]);
  mesh = std::move(kept);
}

}  // namespace

Mesh TerrainMesh(const GroundFrame& frame, int nx, int ny, const std::vector<float>& metres,
                 const std::vector<uint8_t>& missing) {
  Mesh mesh;
  const size_t n = static_cast<size_t>(nx) * ny;
  auto present = [&](int i, int j) { return missing.empty() || !missing[static_cast<size_t>(j) * nx + i]; };
  mesh.positions.resize(3 * n);
  mesh.normals.resize(3 * n);
  mesh.texcoords.resize(2 * n);
  const double stepX = (frame.maxX - frame.minX) / nx, stepY = (frame.maxY - frame.minY) / ny;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const size_t v = static_cast<size_t>(j) * nx + i;
      const double x = frame.minX + (i + 0.5) * stepX, y = frame.maxY - (j + 0.5) * stepY;
      frame.ToFile(x, y, metres[v], &mesh.positions[3 * v]);
      mesh.texcoords[2 * v] = Inset(frame, frame.S(x));
      mesh.texcoords[2 * v + 1] = Inset(frame, frame.T(y));
    }
  // Normals across the neighbours (one-sided at the edges of the data), in the
  // shown scale.
  auto at = [&](int i, int j, int di, int dj) {
    const int ni = std::clamp(i + di, 0, nx - 1), nj = std::clamp(j + dj, 0, ny - 1);
    const int k = present(ni, nj) ? nj * nx + ni : j * nx + i;
    return &mesh.positions[3 * static_cast<size_t>(k)];
  };
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const float *w = at(i, j, -1, 0), *e = at(i, j, 1, 0);
      const float *nn = at(i, j, 0, -1), *s = at(i, j, 0, 1);
      const double a[3] = {e[0] - w[0], e[1] - w[1], e[2] - w[2]};     // east
      const double b[3] = {s[0] - nn[0], s[1] - nn[1], s[2] - nn[2]};  // south
      double c[3] = {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0]};
      const double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
      float* out = &mesh.normals[3 * (static_cast<size_t>(j) * nx + i)];
      for (int k = 0; k < 3; ++k) out[k] = len > 0 ? static_cast<float>(c[k] / len) : (k == 1 ? 1.0f : 0.0f);
    }
  GridIndices(nx, ny, mesh.indices);
  if (!missing.empty()) {
    // No triangle reaches into missing ground: the terrain's outline is the data's.
    std::vector<uint32_t> kept;
    kept.reserve(mesh.indices.size());
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
      const uint32_t* tri = &mesh.indices[t];
      if (missing[tri[0]] || missing[tri[1]] || missing[tri[2]]) continue;
      kept.insert(kept.end(), tri, tri + 3);
    }
    mesh.indices = std::move(kept);
  }
  ShadeColours(mesh, nx, ny, missing);
  if (!missing.empty()) DropUnused(mesh);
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
      // Full white: the light saturates it, and the plan shows the images as they are.
      mesh.colours.insert(mesh.colours.end(), {255, 255, 255, 255});
      mesh.texcoords.insert(mesh.texcoords.end(), {Inset(frame, frame.S(x)), Inset(frame, frame.T(y))});
    }
  GridIndices(nx, ny, mesh.indices);
  return mesh;
}
