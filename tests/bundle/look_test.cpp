// What a bundle looks like: terrain shaded under the viewer's light, no-data
// left out rather than invented, images of every kind in their own colours,
// and pictures without seams or blocks. Inputs are written here with GDAL;
// bundles are read back with the viewer's loader and drawn by the viewer.
#include <cpl_conv.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../support/ScratchDir.h"
#include "BundleInputs.h"
#include "BundleRun.h"

namespace {

// The light as the viewer sets it up: colour c is shown as
// c * (0.2 + 2 + 4 n.l) plus a glint of at most 0.1 of full.
constexpr double kLitFlat = 6.2, kGlint = 25.5;

std::string Wkt(int epsg) {
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, epsg);
  char* text = nullptr;
  OSRExportToWkt(srs, &text);
  std::string wkt = text ? text : "";
  CPLFree(text);
  OSRDestroySpatialReference(srs);
  return wkt;
}

// The test ground's corners (UTM 33N) in another system.
void GroundIn(int epsg, double& west, double& south, double& east, double& north) {
  OGRSpatialReferenceH a = OSRNewSpatialReference(nullptr), b = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(a, 32633);
  OSRImportFromEPSG(b, epsg);
  OSRSetAxisMappingStrategy(a, OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(b, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH ct = OCTNewCoordinateTransformation(a, b);
  const double margin = 200;
  OCTTransformBounds(ct, TestDem::kWest - margin, TestDem::kSouth - margin, TestDem::kWest + TestDem::Span() + margin,
                     TestDem::kSouth + TestDem::Span() + margin, &west, &south, &east, &north, 21);
  OCTDestroyCoordinateTransformation(ct);
  OSRDestroySpatialReference(a);
  OSRDestroySpatialReference(b);
}

// A raster written through GDAL: values by band and pixel.
struct Raster {
  const char* driver = "GTiff";
  int width = 16, height = 16, bands = 1;
  GDALDataType type = GDT_Byte;
  int epsg = 0;                       // 0: no geo-reference
  double gt[6] = {0, 0, 0, 0, 0, 0};  // when epsg: set by Cover() or by hand
  bool alpha = false;                 // the last band is alpha
  bool hasNoData = false;
  double noData = 0;
  std::vector<std::array<short, 4>> palette;
  std::vector<std::string> options;  // creation options
  std::function<double(int band, int x, int y)> value;

  // Geo-referenced in `code` over the test ground and a margin.
  Raster& Cover(int code) {
    epsg = code;
    double w, s, e, n;
    GroundIn(code, w, s, e, n);
    gt[0] = w, gt[1] = (e - w) / width, gt[3] = n, gt[5] = -(n - s) / height;
    return *this;
  }

  bool Write(const std::string& path) const {
    GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", width, height, bands, type, nullptr);
    std::vector<double> row(width);
    bool ok = true;
    for (int b = 1; b <= bands; ++b) {
      GDALRasterBandH band = GDALGetRasterBand(mem, b);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) row[x] = value(b, x, y);
        ok = ok && GDALRasterIO(band, GF_Write, 0, y, width, 1, row.data(), width, 1, GDT_Float64, 0, 0) == CE_None;
      }
      if (hasNoData) GDALSetRasterNoDataValue(band, noData);
    }
    if (alpha) GDALSetRasterColorInterpretation(GDALGetRasterBand(mem, bands), GCI_AlphaBand);
    if (!palette.empty()) {
      GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
      for (size_t k = 0; k < palette.size(); ++k) {
        const GDALColorEntry e{palette[k][0], palette[k][1], palette[k][2], palette[k][3]};
        GDALSetColorEntry(table, static_cast<int>(k), &e);
      }
      GDALSetRasterColorTable(GDALGetRasterBand(mem, 1), table);
      GDALDestroyColorTable(table);
    }
    if (epsg) {
      GDALSetGeoTransform(mem, const_cast<double*>(gt));
      GDALSetProjection(mem, Wkt(epsg).c_str());
    }
    std::vector<char*> opts;
    for (const std::string& o : options) opts.push_back(const_cast<char*>(o.c_str()));
    opts.push_back(nullptr);
    GDALDatasetH out =
        GDALCreateCopy(GDALGetDriverByName(driver), path.c_str(), mem, FALSE, opts.data(), nullptr, nullptr);
    ok = ok && out != nullptr;
    if (out) GDALClose(out);
    GDALClose(mem);
    return ok;
  }
};

// A DEM of the test ground (64 x 64 cells of 30 m in UTM 33N) with heights by cell.
Raster Dem(std::function<double(int col, int row)> height, GDALDataType type = GDT_Float32) {
  Raster r;
  r.width = r.height = TestDem::kCells;
  r.type = type;
  r.epsg = 32633;
  const double gt[6] = {TestDem::kWest, TestDem::kCell, 0, TestDem::kSouth + TestDem::Span(), 0, -TestDem::kCell};
  std::copy(gt, gt + 6, r.gt);
  r.value = [height](int, int x, int y) { return height(x, y); };
  return r;
}

// Hills and valleys, 100 to about 300 m.
double Relief(int col, int row) {
  return 200 + 60 * std::sin(col / 5.0) * std::cos(row / 7.0) + 40 * std::sin((col + 2 * row) / 11.0);
}

Raster WhiteImage() {
  Raster r;
  r.driver = "PNG";
  r.bands = 3;
  r.value = [](int, int, int) { return 255; };
  return r;
}

class Look : public ScratchDirTest {
 protected:
  RunResult Spawn(const char* program, const std::vector<std::string>& args) {
    return RunProgram(program, args, dir_.string());
  }
  // A bundle in `out` from the DEM and image written here; extra options after.
  RunResult Make(const std::string& dem, const std::string& image, const std::string& out,
                 const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"--dem", Path(dem), "--image", Path(image), "-o", Path(out)};
    args.insert(args.end(), extra.begin(), extra.end());
    return Spawn(PELMIRA_BUNDLE_TOOL, args);
  }

  static double Unit() { return 1.0 / TestDem::Span(); }
  // The cell under a loaded vertex (posts at cell centres).
  static void CellOf(const float* p, int& col, int& row) {
    col = static_cast<int>(std::lround((p[0] / Unit() + TestDem::MidX() - TestDem::kWest) / TestDem::kCell - 0.5));
    row = static_cast<int>(
        std::lround((TestDem::kSouth + TestDem::Span() - (p[1] / Unit() + TestDem::MidY())) / TestDem::kCell - 0.5));
  }
  // Whether some triangle covers the ground point (loaded x, y).
  static bool Covered(const Loaded& m, double x, double y) {
    for (int t = 0; t < m.triangles; ++t) {
      const float* a = m.Position(m.indices[3 * t]);
      const float* b = m.Position(m.indices[3 * t + 1]);
      const float* c = m.Position(m.indices[3 * t + 2]);
      auto side = [&](const float* p, const float* q) {
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0]);
      };
      const double s1 = side(a, b), s2 = side(b, c), s3 = side(c, a);
      if ((s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0)) return true;
    }
    return false;
  }
  // Heights in the summary line "heights A to B m".
  static bool SummaryHeights(const std::string& out, double& low, double& high) {
    const size_t at = out.find("heights ");
    return at != std::string::npos && std::sscanf(out.c_str() + at, "heights %lf to %lf m", &low, &high) == 2;
  }
  // The extent of the loaded terrain's heights, in metres.
  static double HeightSpan(const Loaded& m, double metresAUnit = TestDem::Span()) {
    float low = INFINITY, high = -INFINITY;
    for (int v = 0; v < m.vertices; ++v) low = std::min(low, m.Position(v)[2]), high = std::max(high, m.Position(v)[2]);
    return (high - low) * metresAUnit;
  }
};

// The 3-D model in the viewer's 3-D view, orbited so that the ground fills the
// view, with a white image: the light and the baked shade show the hills, and
// no part of the ground is lit to full white.
TEST_F(Look, TheTerrainShowsItsReliefUnderTheLight) {
  ASSERT_TRUE(Dem(Relief).Write(Path("dem.tif")));
  ASSERT_TRUE(WhiteImage().Write(Path("white.png")));
  const RunResult run = Make("dem.tif", "white.png", "out", {"--texture", "64"});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // Every vertex colour stays below full under the light, glint included, and
  // the colours vary with the slopes.
  Loaded m;
  ASSERT_TRUE(LoadModel(Path("out/map2c.txt"), m));
  std::set<int> vertexLevels;
  int full = 0, coloured = 0;
  for (int v = 0; v < m.vertices; ++v) {
    const unsigned char* c = &m.colours[4 * v];
    full += c[0] * kLitFlat + kGlint >= 255.0;
    coloured += c[0] != c[1] || c[0] != c[2];
    vertexLevels.insert(c[0]);
  }
  EXPECT_EQ(full, 0) << "vertices lit to full white";
  EXPECT_EQ(coloured, 0) << "vertices not grey";
  EXPECT_GE(vertexLevels.size(), 10u);

  Write("view.script",
        "press view\ndown 100 400\nmove 100 400\nmove 40 310\nup 40 310\npress orbit\ndown 160 260\nmove 160 260\n"
        "move 160 300\nup 160 300\npress up\ndown 160 260\nmove 160 260\nmove 160 180\nup 160 180\npress map\n"
        "wait 0.1\nsnapshot " +
            Path("view.png") + "\n");
  const RunResult view =
      Spawn(PELMIRA_VIEWER, {"--headless", "--bundle", Path("out"), "--script", Path("view.script")});
  ASSERT_EQ(view.exitCode, 0) << view.err;
  Picture shot;
  ASSERT_TRUE(ReadPicture(Path("view.png"), shot));
  ASSERT_GE(shot.bands, 3);
  // The ground is grey (a white image); the sky is not. Rows clear of the
  // labels and buttons.
  size_t ground = 0, saturated = 0;
  std::set<int> levels;
  for (int y = shot.height / 8; y < shot.height * 7 / 8; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const unsigned char* p = shot.At(x, y);
      if (p[0] != p[1] || p[1] != p[2]) continue;
      ++ground;
      levels.insert(p[0]);
      saturated += p[0] == 255;
    }
  ASSERT_GT(ground, static_cast<size_t>(shot.width) * shot.height / 3) << "the ground should fill the view";
  EXPECT_GE(levels.size(), 60u) << "grey levels across the ground";
  EXPECT_LT(saturated, ground / 100) << "ground pixels at full white";
  std::printf("ground pixels %zu, grey levels %zu, at full white %zu\n", ground, levels.size(), saturated);
}

// A DEM with no data beyond a round border, over a lake and in a small void:
// the terrain leaves out the border and the lake, fills the void, and the
// images show a neutral grey where there is nothing to show.
TEST_F(Look, NoDataIsLeftOutAndOnlySmallVoidsAreFilled) {
  auto outside = [](int c, int r) { return std::hypot(c - 31.5, r - 31.5) > 27; };
  auto lake = [](int c, int r) { return c >= 36 && c <= 43 && r >= 20 && r <= 25; };
  auto void2 = [](int c, int r) { return (c == 20 || c == 21) && (r == 40 || r == 41); };
  Raster dem = Dem([&](int c, int r) { return outside(c, r) || lake(c, r) || void2(c, r) ? -9999.0 : Relief(c, r); });
  dem.hasNoData = true, dem.noData = -9999;
  ASSERT_TRUE(dem.Write(Path("dem.tif")));
  // A red image over the western half only, in Web Mercator.
  Raster west;
  west.bands = 3, west.width = 32, west.height = 64;
  west.Cover(3857);
  west.gt[1] /= 2;  // the western half of the cover
  west.value = [](int b, int, int) { return b == 1 ? 255 : 0; };
  ASSERT_TRUE(west.Write(Path("west.tif")));
  const RunResult run = Make("dem.tif", "west.tif", "out", {"--texture", "64"});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  Loaded m;
  ASSERT_TRUE(LoadModel(Path("out/map2c.txt"), m));
  int inVoid = 0, overNoData = 0;
  for (int v = 0; v < m.vertices; ++v) {
    int c, r;
    CellOf(m.Position(v), c, r);
    overNoData += outside(c, r) || lake(c, r);
    if (void2(c, r)) {
      ++inVoid;
      const double metres = m.Position(v)[2] / Unit();
      double low = INFINITY, high = -INFINITY;
      for (int dc = -2; dc <= 3; ++dc)
        for (int dr = -2; dr <= 3; ++dr) {
          const double h = Relief(20 + dc, 40 + dr);
          low = std::min(low, h), high = std::max(high, h);
        }
      double base = INFINITY;
      for (int rr = 0; rr < TestDem::kCells; ++rr)
        for (int cc = 0; cc < TestDem::kCells; ++cc)
          if (!outside(cc, rr) && !lake(cc, rr) && !void2(cc, rr)) base = std::min(base, Relief(cc, rr));
      EXPECT_GE(metres + base, low - 1);
      EXPECT_LE(metres + base, high + 1);
    }
  }
  EXPECT_EQ(overNoData, 0) << "vertices over no data";
  EXPECT_EQ(inVoid, 4) << "the small void is filled";
  auto at = [](int c, int r, double& x, double& y) {
    x = (TestDem::CentreX(c) - TestDem::MidX()) * Unit();
    y = (TestDem::CentreY(r) - TestDem::MidY()) * Unit();
  };
  double x, y;
  at(40, 22, x, y);
  EXPECT_FALSE(Covered(m, x, y)) << "the lake";
  at(1, 1, x, y);
  EXPECT_FALSE(Covered(m, x, y)) << "beyond the border";
  at(31, 31, x, y);
  EXPECT_TRUE(Covered(m, x, y)) << "the middle";
  at(20, 40, x, y);
  EXPECT_TRUE(Covered(m, x, y)) << "the small void";

  // map1.png: red where the image lies, neutral grey east of it; map2.png (the
  // relief): neutral beyond the border, coloured inside.
  Picture image, relief;
  ASSERT_TRUE(ReadPicture(Path("out/map1.png"), image));
  ASSERT_TRUE(ReadPicture(Path("out/map2.png"), relief));
  const unsigned char* red = image.At(12, 32);
  const unsigned char* east = image.At(56, 32);
  EXPECT_EQ(std::vector<int>(red, red + 3), (std::vector<int>{255, 0, 0}));
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(east[c], 128, 2) << "uncovered ground";
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(relief.At(1, 1)[c], 128, 2) << "relief beyond the border";
  const unsigned char* inside = relief.At(31, 31);
  EXPECT_FALSE(inside[0] == inside[1] && inside[1] == inside[2]) << "relief inside is coloured";
}

// A grid turned 20 degrees: the warp leaves no-data outside it, not 0.
TEST_F(Look, ATurnedDemHasNoCliffsAtTheEdgeOfItsGrid) {
  Raster dem;
  dem.width = dem.height = 33;
  dem.type = GDT_Float32;
  dem.epsg = 32633;
  const double a = 20 * M_PI / 180, cell = 30;
  const double gt[6] = {TestDem::kWest,         cell * std::cos(a), cell * std::sin(a),
                        TestDem::kSouth + 1500, cell * std::sin(a), -cell * std::cos(a)};
  std::copy(gt, gt + 6, dem.gt);
  dem.value = [](int, int x, int) { return 200 + 2 * x; };  // 200 to 264 m
  ASSERT_TRUE(dem.Write(Path("turned.tif")));
  ASSERT_TRUE(WhiteImage().Write(Path("white.png")));
  const RunResult run = Make("turned.tif", "white.png", "out", {"--texture", "64"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  double low = 0, high = 0;
  ASSERT_TRUE(SummaryHeights(run.out, low, high)) << run.out;
  EXPECT_GE(low, 199.5) << run.out;
  EXPECT_LE(high, 264.5) << run.out;
  Loaded m;
  ASSERT_TRUE(LoadModel(Path("out/map2c.txt"), m));
  const size_t unit = run.out.find("1 unit = ");
  ASSERT_NE(unit, std::string::npos) << run.out;
  EXPECT_LE(HeightSpan(m, std::stod(run.out.substr(unit + 9))), 64.5);
}

// A value far below the rest that the file does not declare is no-data, said
// in one line; --nodata states one; a real deep valley is no such value.
struct UndeclaredCase {
  const char* name;
  GDALDataType type;
  double value;  // in the cells west of column 10
  std::vector<std::string> options;
  bool warned;
  bool dropped;  // the cells are left out of the terrain
};

TEST_F(Look, AnUndeclaredNoDataValueIsFoundOrStated) {
  ASSERT_TRUE(WhiteImage().Write(Path("white.png")));
  const UndeclaredCase cases[] = {
      {"-32768 in 16-bit", GDT_Int16, -32768, {}, true, true},
      {"-9999 in float", GDT_Float32, -9999, {}, true, true},
      {"-3.4e38 in float", GDT_Float32, -3.4028234663852886e38, {}, true, true},
      {"150 stated", GDT_Float32, 150, {"--nodata", "150"}, false, true},
      {"a deep valley", GDT_Float32, NAN, {}, false, false},
  };
  for (const UndeclaredCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Heights 200 to 264 m; the western cells hold the value, or for the
    // valley a slope down to 0 m.
    Raster dem = Dem(
        [&](int col, int row) {
          if (col >= 10) return 200.0 + col + row * 0.01;
          return std::isnan(c.value) ? 200.0 * col / 10 : c.value;
        },
        c.type);
    ASSERT_TRUE(dem.Write(Path("dem.tif")));
    const std::string out = std::string("out-") + std::to_string(&c - cases);
    const RunResult run = Make("dem.tif", "white.png", out, c.options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    if (c.warned) {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_NE(run.err.find("no-data"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("--nodata"), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err, "");
    }
    Loaded m;
    ASSERT_TRUE(LoadModel(Path(out + "/map2c.txt"), m));
    if (c.dropped) {
      EXPECT_LE(HeightSpan(m), 64.5);
      EXPECT_LE(m.vertices, 54 * 64);
    } else {
      EXPECT_GT(HeightSpan(m), 200);
      EXPECT_EQ(m.vertices, 64 * 64);
    }
  }
}

// Each kind of image given as --image: map1.png shows it as it looks, read at
// a quarter and at three quarters across.
struct ImageCase {
  const char* name;
  Raster raster;
  std::array<int, 3> west, east;
};

Raster Kind(const char* driver, int bands, GDALDataType type, std::function<double(int, int, int)> value) {
  Raster r;
  r.driver = driver, r.bands = bands, r.type = type, r.value = std::move(value);
  return r;
}

TEST_F(Look, ImagesOfEveryKindKeepTheirColours) {
  ASSERT_TRUE(WriteTestDem(Path("dem.tif"), DemFormat::GeoTiff));
  auto halves = [](double w, double e) { return [w, e](int, int x, int) { return x < 8 ? w : e; }; };
  auto rgb = [](double r, double g, double b) {
    return [r, g, b](int band, int, int) { return band == 1 ? r : band == 2 ? g : b; };
  };
  std::vector<ImageCase> cases;
  {
    Raster r = Kind("PNG", 1, GDT_Byte, halves(1, 0));
    r.options = {"NBITS=1"};
    cases.push_back({"1-bit grey PNG", r, {255, 255, 255}, {0, 0, 0}});
  }
  cases.push_back({"8-bit grey GeoTIFF in longitude and latitude",
                   Kind("GTiff", 1, GDT_Byte, halves(200, 20)).Cover(4326),
                   {200, 200, 200},
                   {20, 20, 20}});
  cases.push_back({"16-bit grey TIFF, white",
                   Kind("GTiff", 1, GDT_UInt16, halves(65535, 65535)),
                   {255, 255, 255},
                   {255, 255, 255}});
  cases.push_back({"16-bit grey PNG", Kind("PNG", 1, GDT_UInt16, halves(32768, 0)), {128, 128, 128}, {0, 0, 0}});
  cases.push_back(
      {"12 bits in 16-bit RGB", Kind("GTiff", 3, GDT_UInt16, rgb(4095, 2048, 0)), {255, 128, 0}, {255, 128, 0}});
  cases.push_back({"signed 16-bit grey in Web Mercator",
                   Kind("GTiff", 1, GDT_Int16, halves(-100, 100)).Cover(3857),
                   {0, 0, 0},
                   {255, 255, 255}});
  cases.push_back({"float RGB from 0 to 1 in Web Mercator",
                   Kind("GTiff", 3, GDT_Float32, rgb(0.2, 0.4, 0.8)).Cover(3857),
                   {51, 102, 204},
                   {51, 102, 204}});
  cases.push_back({"float grey of any range",
                   Kind("GTiff", 1, GDT_Float32, halves(1000, 3000)).Cover(32633),
                   {0, 0, 0},
                   {255, 255, 255}});
  {
    Raster r = Kind("PNG", 1, GDT_Byte, halves(5, 1));
    r.palette.assign(6, {0, 0, 0, 255});
    r.palette[5] = {10, 120, 200, 255};
    r.palette[1] = {250, 240, 10, 255};
    cases.push_back({"palette PNG", r, {10, 120, 200}, {250, 240, 10}});
  }
  {
    Raster r = Kind("PNG", 4, GDT_Byte, [](int band, int x, int) {
      return band == 1 ? 255 : band == 4 ? (x < 8 ? 128 : 0) : 0;
    });
    r.alpha = true;
    cases.push_back({"RGBA PNG, half and fully transparent", r, {192, 64, 64}, {128, 128, 128}});
  }
  {
    Raster r = Kind("GTiff", 2, GDT_UInt16, [](int band, int x, int) { return band == 1 ? 65535 : x < 8 ? 65535 : 0; });
    r.alpha = true;
    r.Cover(4326);
    cases.push_back({"16-bit grey with alpha in longitude and latitude", r, {255, 255, 255}, {128, 128, 128}});
  }
  for (size_t k = 0; k < cases.size(); ++k) {
    const ImageCase& c = cases[k];
    SCOPED_TRACE(c.name);
    const std::string name = "image" + std::to_string(k) + (std::string(c.raster.driver) == "PNG" ? ".png" : ".tif");
    ASSERT_TRUE(c.raster.Write(Path(name)));
    const std::string out = "out" + std::to_string(k);
    const RunResult run = Make("dem.tif", name, out, {"--texture", "64", "--posts", "8"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Picture map;
    ASSERT_TRUE(ReadPicture(Path(out + "/map1.png"), map));
    ASSERT_GE(map.bands, 3);
    const unsigned char* w = map.At(map.width / 4, map.height / 2);
    const unsigned char* e = map.At(map.width * 3 / 4, map.height / 2);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(w[i], c.west[i], 3) << "west, channel " << i;
      EXPECT_NEAR(e[i], c.east[i], 3) << "east, channel " << i;
    }
  }
}

// Texture coordinates keep half a texel inside the image's edge, for the plan
// and the terrain: the viewer's textures wrap, and an edge sample would take
// in the opposite edge's colour.
TEST_F(Look, TextureCoordinatesStayHalfATexelInside) {
  ASSERT_TRUE(Dem(Relief).Write(Path("dem.tif")));
  ASSERT_TRUE(WhiteImage().Write(Path("white.png")));
  for (const char* texture : {"16", "64"}) {
    SCOPED_TRACE(texture);
    const RunResult run = Make("dem.tif", "white.png", std::string("out") + texture, {"--texture", texture});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const float half = 0.5f / std::stof(texture);
    for (const char* model : {"map1.txt", "map2c.txt"}) {
      Loaded m;
      ASSERT_TRUE(LoadModel(Path(std::string("out") + texture + "/" + model), m));
      const auto [low, high] = std::minmax_element(m.texcoords.begin(), m.texcoords.end());
      EXPECT_NEAR(*low, half, 1e-6) << model;
      EXPECT_NEAR(*high, 1 - half, 1e-6) << model;
    }
  }
}

// The share of the changes along rows of an image (of the brightness, the sum
// of the colour channels) that falls between pixels either side of a DEM
// cell's centre, cells `cell` pixels wide: where a surface resampled linearly
// bends, and its shade jumps. About 1 / cell for a smooth image.
double ShareAtCellCentres(const Picture& p, int cell) {
  double onEdges = 0, all = 0;
  for (int y = p.height / 8; y < p.height * 7 / 8; y += 2)
    for (int x = 1; x < p.width; ++x) {
      int a = 0, b = 0;
      for (int c = 0; c < 3; ++c) a += p.At(x - 1, y)[c], b += p.At(x, y)[c];
      const double change = std::abs(a - b);
      all += change;
      if ((x + cell / 2) % cell == 0) onEdges += change;
    }
  return all > 0 ? onEdges / all : 0;
}

// The shaded relief of a coarse DEM, much exaggerated, at a fine texture: as
// smooth as GDAL's hillshade of the DEM resampled smoothly, not a hard
// shadow at every cell.
TEST_F(Look, TheShadedReliefHasNoBlocks) {
  Raster dem = Dem(Relief);
  dem.width = dem.height = 32;
  dem.gt[1] *= 2, dem.gt[5] *= 2;
  dem.value = [](int, int x, int y) { return Relief(2 * x, 2 * y); };
  ASSERT_TRUE(dem.Write(Path("dem.tif")));
  ASSERT_TRUE(WhiteImage().Write(Path("white.png")));
  const RunResult run = Make("dem.tif", "white.png", "out", {"--texture", "512", "--exaggerate", "10"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Picture relief;
  ASSERT_TRUE(ReadPicture(Path("out/map2.png"), relief));

  // GDAL's hillshade of the DEM smoothly resampled to the same size, as grey.
  GDALDatasetH src = GDALOpen(Path("dem.tif").c_str(), GA_ReadOnly);
  ASSERT_NE(src, nullptr);
  const char* resample[] = {"-of", "GTiff", "-outsize", "512", "512", "-r", "cubicspline", nullptr};
  GDALTranslateOptions* to = GDALTranslateOptionsNew(const_cast<char**>(resample), nullptr);
  GDALDatasetH smooth = GDALTranslate(Path("smooth.tif").c_str(), src, to, nullptr);
  GDALTranslateOptionsFree(to);
  const char* shadeArgs[] = {"-of", "GTiff", "-z", "10", "-compute_edges", nullptr};
  GDALDEMProcessingOptions* so = GDALDEMProcessingOptionsNew(const_cast<char**>(shadeArgs), nullptr);
  GDALDatasetH shade = GDALDEMProcessing(Path("shade.tif").c_str(), smooth, "hillshade", nullptr, so, nullptr);
  GDALDEMProcessingOptionsFree(so);
  ASSERT_NE(shade, nullptr);
  GDALClose(shade), GDALClose(smooth), GDALClose(src);
  Picture reference;
  ASSERT_TRUE(ReadPicture(Path("shade.tif"), reference));
  reference.pixels.resize(reference.pixels.size() * 3);
  for (size_t i = reference.pixels.size() / 3; i-- > 0;)
    for (int c = 0; c < 3; ++c) reference.pixels[3 * i + c] = reference.pixels[i];
  reference.bands = 3;

  const double mine = ShareAtCellCentres(relief, 16), theirs = ShareAtCellCentres(reference, 16);
  std::printf("share of the changes at cell centres: relief %.3f, smooth hillshade %.3f\n", mine, theirs);
  ASSERT_LT(theirs, 0.15) << "the reference should be smooth";
  EXPECT_LT(mine, 2 * theirs);
}

}  // namespace
