// pelmira-bundle run as its users run it, on inputs the tests write: the files
// of the bundle, the terrain read back with the viewer's own loader, the images
// drawn by the viewer itself, added models, and every bad input refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/ScratchDir.h"
#include "BundleInputs.h"
#include "BundleRun.h"
#include "data.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class Bundle : public ScratchDirTest {
 protected:
  RunResult Spawn(const char* program, const std::vector<std::string>& args) {
    return RunProgram(program, args, dir_.string());
  }
  RunResult Tool(const std::vector<std::string>& args) { return Spawn(PELMIRA_BUNDLE_TOOL, args); }

  // A bundle from the GeoTIFF DEM and the four-colour image in longitude and latitude.
  std::string MakeStandard(const std::vector<std::string>& extra = {}) {
    EXPECT_TRUE(WriteTestDem(Path("dem.tif"), DemFormat::GeoTiff));
    quadrants_ = WriteQuadrantImage(Path("image.tif"), TestDem::MidX() - 300, TestDem::MidY() + 200);
    std::vector<std::string> args = {"--dem", Path("dem.tif"), "--image", Path("image.tif"), "-o", Path("out")};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult run = Tool(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return Path("out");
  }

  // Bundle units a metre of the test ground, and a UTM point in loaded axes.
  static double Unit() { return 1.0 / TestDem::Span(); }
  static double LoadedX(double x) { return (x - TestDem::MidX()) * Unit(); }
  static double LoadedY(double y) { return (y - TestDem::MidY()) * Unit(); }
  static double LowestHeight() {
    double low = INFINITY;
    for (int r = 0; r < TestDem::kCells; ++r)
      for (int c = 0; c < TestDem::kCells; ++c) low = std::min(low, TestDem::Height(c, r));
    return low;
  }

  // Files beside the bundle other than the test's own inputs: a half-written
  // bundle or a work folder left behind.
  std::vector<std::string> Leftovers() const { return WorkFoldersIn(dir_.string()); }

  Quadrants quadrants_;
};

TEST_F(Bundle, HoldsTheFilesTheViewerReadsAndItsPlaceAndTheModelToolFindsNoProblem) {
  const std::string out = MakeStandard({"--texture", "256"});
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Info.json", "MainWindow.json", "map1.png", "map1.txt", "map2.png",
                                             "map2c.txt", "place.json"}));
  EXPECT_EQ(ReadAll(out + "/Info.json"), ReadAll(PELMIRA_RESOURCES "/Info.json"));
  EXPECT_EQ(ReadAll(out + "/MainWindow.json"), ReadAll(PELMIRA_RESOURCES "/MainWindow.json"));
  for (const char* png : {"map1.png", "map2.png"}) {
    Picture picture;
    ASSERT_TRUE(ReadPicture(out + "/" + png, picture)) << png;
    EXPECT_EQ(picture.width, 256) << png;
    EXPECT_EQ(picture.height, 256) << png;
    EXPECT_GE(picture.bands, 3) << png;
  }
  for (const char* model : {"map1.txt", "map2c.txt"}) {
    const RunResult check = Spawn(PELMIRA_MODEL_TOOL, {"check", out + "/" + model});
    EXPECT_EQ(check.exitCode, 0) << model << check.err;
    // White terrain is a finding of its own (relief does not show), not a fault of the bundle.
    EXPECT_TRUE(check.out.find("problems: none") != std::string::npos ||
                check.out.find("\nproblem: ") == check.out.find("\nproblem: every vertex colour is white"))
        << model << "\n"
        << check.out;
  }
  EXPECT_TRUE(Leftovers().empty());
}

// The same peak through each kind of DEM: posts at the cell centres, the
// longer side 1 unit, heights in the same scale from the lowest at 0.
struct DemCase {
  const char* name;
  DemFormat format;
  const char* file;
  std::vector<std::string> options;
};

TEST_F(Bundle, PutsThePeakOfEveryKindOfDemAtItsPlaceAndHeight) {
  const DemCase cases[] = {
      {"GeoTIFF", DemFormat::GeoTiff, "dem.tif", {}},
      {"ASCII grid", DemFormat::AsciiGrid, "dem.asc", {}},
      {"PNG height map", DemFormat::PngHeightMap, "dem.png", {"--height-scale", "2", "--cell-size", "30"}},
      {"GeoTIFF, exaggerated", DemFormat::GeoTiff, "dem.tif", {"--exaggerate", "2.5"}},
  };
  WritePlainQuadrantPng(Path("plain.png"), 64);
  for (const DemCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteTestDem(Path(c.file), c.format));
    std::vector<std::string> args = {"--dem", Path(c.file), "--image", Path("plain.png"), "-o", Path(c.file) + ".out"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = Tool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Loaded m;
    ASSERT_TRUE(LoadModel(Path(c.file) + ".out/map2c.txt", m));
    ASSERT_EQ(m.vertices, TestDem::kCells * TestDem::kCells);
    EXPECT_EQ(m.triangles, 2 * (TestDem::kCells - 1) * (TestDem::kCells - 1));

    const double exaggerate = c.options.size() == 2 && c.options[0] == "--exaggerate" ? 2.5 : 1.0;
    const double tolerance = c.format == DemFormat::PngHeightMap ? 1.0 * Unit() * exaggerate : 1e-6;
    int top = 0;
    for (int v = 1; v < m.vertices; ++v)
      if (m.Position(v)[2] > m.Position(top)[2]) top = v;
    EXPECT_EQ(top, TestDem::kPeakRow * TestDem::kCells + TestDem::kPeakCol);
    const float* p = m.Position(top);
    EXPECT_NEAR(p[0], LoadedX(TestDem::CentreX(TestDem::kPeakCol)), 1e-6);
    EXPECT_NEAR(p[1], LoadedY(TestDem::CentreY(TestDem::kPeakRow)), 1e-6);
    EXPECT_NEAR(p[2], (TestDem::kLow + TestDem::kPeakRise - LowestHeight()) * Unit() * exaggerate, tolerance);
    EXPECT_NEAR(m.texcoords[2 * top], (TestDem::kPeakCol + 0.5) / TestDem::kCells, 1e-6);
    EXPECT_NEAR(m.texcoords[2 * top + 1], (TestDem::kPeakRow + 0.5) / TestDem::kCells, 1e-6);
    float lowest = INFINITY;
    for (int v = 0; v < m.vertices; ++v) lowest = std::min(lowest, m.Position(v)[2]);
    EXPECT_NEAR(lowest, 0.0f, tolerance);
    // Normals as loaded, unit length: straight up on the top, leaning east on
    // the eastern slope and north on the northern one; colours white.
    const float* up = m.Normal(top);
    EXPECT_NEAR(up[2], 1.0, 1e-3);
    const float* east = m.Normal(top + 3);
    const float* north = m.Normal(top - 3 * TestDem::kCells);
    EXPECT_GT(east[0], 0.1f);
    EXPECT_NEAR(east[1], 0, 1e-3);
    EXPECT_GT(north[1], 0.1f);
    EXPECT_NEAR(north[0], 0, 1e-3);
    for (const float* n : {up, east, north}) EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), 1.0, 1e-5);
    // Grey, the slope darker than the top.
    EXPECT_GT(m.colours[4 * top], m.colours[4 * (top + 3)]);
  }
}

TEST_F(Bundle, FewerPostsAverageTheCellsAndThePlanCoversTheWholeGround) {
  const std::string out = MakeStandard({"--posts", "32", "--texture", "64"});
  Loaded m;
  ASSERT_TRUE(LoadModel(out + "/map2c.txt", m));
  ASSERT_EQ(m.vertices, 32 * 32);
  // The post over cells 40..41 x 20..21 is their mean, at their shared corner.
  const int v = (TestDem::kPeakRow / 2) * 32 + TestDem::kPeakCol / 2;
  double mean = 0, low = INFINITY;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) mean += TestDem::Height(TestDem::kPeakCol + c, TestDem::kPeakRow + r) / 4;
  for (int r = 0; r < TestDem::kCells; r += 2)
    for (int c = 0; c < TestDem::kCells; c += 2) {
      double cell = 0;
      for (int k = 0; k < 4; ++k) cell += TestDem::Height(c + k % 2, r + k / 2) / 4;
      low = std::min(low, cell);
    }
  EXPECT_NEAR(m.Position(v)[0], LoadedX(TestDem::kWest + (TestDem::kPeakCol + 1) * TestDem::kCell), 1e-6);
  EXPECT_NEAR(m.Position(v)[1], LoadedY(TestDem::CentreY(TestDem::kPeakRow) - TestDem::kCell / 2), 1e-6);
  EXPECT_NEAR(m.Position(v)[2], (mean - low) * Unit(), 1e-5);

  Loaded plan;
  ASSERT_TRUE(LoadModel(out + "/map1.txt", plan));
  float lowX = INFINITY, highX = -INFINITY, lowS = INFINITY, highS = -INFINITY;
  for (int k = 0; k < plan.vertices; ++k) {
    EXPECT_EQ(plan.Position(k)[2], 0.0f);
    EXPECT_EQ(plan.Normal(k)[2], 1.0f);
    lowX = std::min(lowX, plan.Position(k)[0]), highX = std::max(highX, plan.Position(k)[0]);
    lowS = std::min(lowS, plan.texcoords[2 * k]), highS = std::max(highS, plan.texcoords[2 * k]);
    // The same mapping of the images as the terrain's, half a texel inside the edge.
    const float half = 0.5f / 64;
    EXPECT_NEAR(plan.texcoords[2 * k], std::clamp(plan.Position(k)[0] + 0.5f, half, 1 - half), 1e-6);
    EXPECT_NEAR(plan.texcoords[2 * k + 1], std::clamp(0.5f - plan.Position(k)[1], half, 1 - half), 1e-6);
  }
  EXPECT_EQ(lowX, -0.5f);
  EXPECT_EQ(highX, 0.5f);
  EXPECT_EQ(lowS, 0.5f / 64);
  EXPECT_EQ(highS, 1 - 0.5f / 64);
}

TEST_F(Bundle, FillsNoDataCellsFromTheirNeighbours) {
  // A hole on the slope east of the peak.
  ASSERT_TRUE(WriteTestDem(Path("holed.tif"), DemFormat::GeoTiff, TestDem::kPeakCol + 4, TestDem::kPeakRow));
  WritePlainQuadrantPng(Path("plain.png"), 64);
  const RunResult run = Tool({"--dem", Path("holed.tif"), "--image", Path("plain.png"), "-o", Path("out")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Loaded m;
  ASSERT_TRUE(LoadModel(Path("out/map2c.txt"), m));
  const double base = LowestHeight();
  for (int dc = -1; dc <= 1; ++dc)
    for (int dr = -1; dr <= 1; ++dr) {
      const int col = TestDem::kPeakCol + 4 + dc, row = TestDem::kPeakRow + dr;
      const double metres = m.Position(row * TestDem::kCells + col)[2] / Unit() + base;
      // Between the heights round the hole, close to what was there.
      EXPECT_GT(metres, TestDem::Height(TestDem::kPeakCol + 6, row) - 1) << col << "," << row;
      EXPECT_LT(metres, TestDem::Height(TestDem::kPeakCol + 2, row) + 1) << col << "," << row;
    }
  // Averaged into fewer posts, the no-data value takes no part either: the
  // lowest post stays at the ground's lowest height.
  const RunResult fewer =
      Tool({"--dem", Path("holed.tif"), "--image", Path("plain.png"), "--posts", "32", "-o", Path("fewer")});
  ASSERT_EQ(fewer.exitCode, 0) << fewer.err;
  ASSERT_TRUE(LoadModel(Path("fewer/map2c.txt"), m));
  float top = 0;
  for (int v = 0; v < m.vertices; ++v) top = std::max(top, m.Position(v)[2]);
  double mean = 0;
  for (int k = 0; k < 4; ++k) mean += TestDem::Height(TestDem::kPeakCol + k % 2, TestDem::kPeakRow + k / 2) / 4;
  EXPECT_NEAR(top / Unit(), mean - TestDem::kLow, 0.5) << "the peak above the lowest post, in metres";
}

// The plan from straight above at the start pose, with the satellite image:
// every sampled pixel away from the quadrant borders shows the colour that the
// image has at that place in longitude and latitude.
TEST_F(Bundle, TheViewerShowsTheWarpedImageAtTheRightPlaces) {
  const std::string out = MakeStandard({"--texture", "512"});
  Write("plan.script", "press map\nwait 0.1\nsnapshot " + Path("plan.png") + "\n");
  const RunResult view = Spawn(PELMIRA_VIEWER, {"--headless", "--bundle", out, "--script", Path("plan.script")});
  ASSERT_EQ(view.exitCode, 0) << view.err;
  Picture shot;
  ASSERT_TRUE(ReadPicture(Path("plan.png"), shot));
  ASSERT_GE(shot.bands, 3);
  // The start pose: 0.8 above the plan, 60 degrees across the view's width.
  const double halfWidth = 0.8 * std::tan(M_PI / 6), halfHeight = halfWidth * shot.height / shot.width;
  int checked = 0, colours[4] = {0, 0, 0, 0};
  for (int py = shot.height / 6; py < shot.height * 5 / 6; py += 9)
    for (int px = 10; px < shot.width - 10; px += 9) {
      const double x = (2.0 * (px + 0.5) / shot.width - 1) * halfWidth;
      const double y = (1 - 2.0 * (py + 0.5) / shot.height) * halfHeight;
      if (std::abs(x) > 0.49 || std::abs(y) > 0.49) continue;
      const double ex = TestDem::MidX() + x / Unit(), ny = TestDem::MidY() + y / Unit();
      // Two image pixels (about 20 m) from a border may be blended.
      if (std::abs(ex - quadrants_.splitX) < 40 || std::abs(ny - quadrants_.splitY) < 40) continue;
      double lon, lat;
      UtmToLonLat(ex, ny, lon, lat);
      const int q = quadrants_.At(lon, lat);
      const unsigned char* got = shot.At(px, py);
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(got[c], Quadrants::kColours[q][c], 40) << "pixel " << px << "," << py << " quadrant " << q;
      ++checked, ++colours[q];
    }
  for (int q = 0; q < 4; ++q) EXPECT_GT(colours[q], 20) << "quadrant " << q << " hardly sampled";
}

// The grid of longitude and latitude is turned about 1.4 degrees against UTM
// here: the border between west and east runs slanted in map1.png.
TEST_F(Bundle, TheImageIsWarpedIntoTheDemsSystem) {
  const std::string out = MakeStandard({"--texture", "1024"});
  Picture map;
  ASSERT_TRUE(ReadPicture(out + "/map1.png", map));
  ASSERT_EQ(map.width, 1024);
  auto borderAt = [&](int row) {  // the first column of an eastern colour, green or yellow
    for (int x = 0; x < map.width; ++x)
      if (map.At(x, row)[1] > 128) return x;
    return -1;
  };
  const int top = borderAt(10);
  double lonTop, latTop, xTop = 0;
  // Where the meridian through the split crosses the row's northing, in UTM.
  const double yTop = TestDem::kSouth + TestDem::Span() * (1 - 10.5 / 1024);
  for (double x = TestDem::kWest; x < TestDem::kWest + TestDem::Span(); x += 0.25) {
    UtmToLonLat(x, yTop, lonTop, latTop);
    if (lonTop >= quadrants_.splitLon) {
      xTop = x;
      break;
    }
  }
  const double expected = (xTop - TestDem::kWest) / TestDem::Span() * 1024;
  EXPECT_NEAR(top + 0.5, expected, 2.0);
  // Near the south edge the border lies further west (the meridian leans), by
  // what the meridian's own lean says: a plain stretch would keep it upright.
  const double yBottom = TestDem::kSouth + TestDem::Span() * (1 - 1000.5 / 1024);
  double xBottom = 0, lon, lat;
  for (double x = TestDem::kWest; x < TestDem::kWest + TestDem::Span(); x += 0.25) {
    UtmToLonLat(x, yBottom, lon, lat);
    if (lon >= quadrants_.splitLon) {
      xBottom = x;
      break;
    }
  }
  const double expectedBottom = (xBottom - TestDem::kWest) / TestDem::Span() * 1024;
  ASSERT_GT(std::abs(expectedBottom - expected), 20.0) << "the test ground should turn the meridian";
  EXPECT_NEAR(borderAt(1000) + 0.5, expectedBottom, 2.0);
}

TEST_F(Bundle, AnImageWithoutGeoReferenceCoversTheWholeGround) {
  ASSERT_TRUE(WriteTestDem(Path("dem.tif"), DemFormat::GeoTiff));
  WritePlainQuadrantPng(Path("plain.png"), 100);
  const RunResult run =
      Tool({"--dem", Path("dem.tif"), "--image", Path("plain.png"), "--map", Path("plain.png"), "-o", Path("out")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* name : {"map1.png", "map2.png"}) {
    Picture p;
    ASSERT_TRUE(ReadPicture(Path("out/") + name, p));
    EXPECT_EQ(p.width, 128) << name << ": the next power of two";
    const int corners[4][2] = {{1, 1}, {p.width - 2, 1}, {1, p.height - 2}, {p.width - 2, p.height - 2}};
    for (int q = 0; q < 4; ++q)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(p.At(corners[q][0], corners[q][1])[c], Quadrants::kColours[q][c]) << name;
  }
}

TEST_F(Bundle, WithoutAMapTheStreetMapIsAShadedReliefColouredByHeight) {
  const std::string out = MakeStandard({"--texture", "64"});
  Picture relief;
  ASSERT_TRUE(ReadPicture(out + "/map2.png", relief));
  ASSERT_EQ(relief.width, 64);
  auto brightness = [&](int x, int y) { return relief.At(x, y)[0] + relief.At(x, y)[1] + relief.At(x, y)[2]; };
  // The top is pale, the lowland green, the slope facing away from the light
  // (north-west) darker than the one facing it.
  const int px = TestDem::kPeakCol, py = TestDem::kPeakRow;
  EXPECT_GT(brightness(px, py), 600);
  const unsigned char* low = relief.At(5, 60);
  EXPECT_GT(low[1], low[0]);
  EXPECT_GT(low[1], low[2]);
  EXPECT_LT(brightness(px + 4, py + 4) + 60, brightness(px - 4, py - 4));
}

TEST_F(Bundle, AddedModelsStandWhereTheyAreOnTheGround) {
  // A box 60 m square and 50 m high in UTM, z up as PLY files are.
  const double x0 = TestDem::kWest + 300, y0 = TestDem::kSouth + 1500, z0 = 120;
  std::ostringstream ply;
  ply.precision(12);
  ply << "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 12\nproperty list uchar int vertex_indices\nend_header\n";
  for (int k = 0; k < 8; ++k)
    ply << x0 + 60 * (k & 1) << " " << y0 + 60 * ((k >> 1) & 1) << " " << z0 + 50 * (k >> 2) << "\n";
  const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                            {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  for (const auto& f : faces) ply << "3 " << f[0] << " " << f[1] << " " << f[2] << "\n";
  Write("box.ply", ply.str());
  const std::string out = MakeStandard({"--add", Path("box.ply"), "--texture", "64"});
  Loaded m;
  ASSERT_TRUE(LoadModel(out + "/map2c.txt", m));
  const int terrain = TestDem::kCells * TestDem::kCells, terrainTriangles = 2 * 63 * 63;
  ASSERT_GT(m.vertices, terrain);
  EXPECT_EQ(m.triangles, terrainTriangles + 12);
  const double base = LowestHeight();
  // Every corner of the box is among the added vertices, at its place.
  for (int k = 0; k < 8; ++k) {
    const double x = LoadedX(x0 + 60 * (k & 1)), y = LoadedY(y0 + 60 * ((k >> 1) & 1));
    const double z = (z0 + 50 * (k >> 2) - base) * Unit();
    bool found = false;
    for (int v = terrain; v < m.vertices && !found; ++v) {
      const float* p = m.Position(v);
      found = std::abs(p[0] - x) < 1e-5 && std::abs(p[1] - y) < 1e-5 && std::abs(p[2] - z) < 1e-5;
      if (found) {
        EXPECT_NEAR(m.texcoords[2 * v], x + 0.5, 1e-5);
        EXPECT_NEAR(m.texcoords[2 * v + 1], 0.5 - y, 1e-5);
      }
    }
    EXPECT_TRUE(found) << "corner " << k;
  }
  // The added triangles use only the added vertices.
  for (size_t i = 3 * terrainTriangles; i < m.indices.size(); ++i) EXPECT_GE(m.indices[i], terrain);
}

TEST_F(Bundle, AddedModelsTakeTheirRoomFromTheTerrainOrAreRefused) {
  // A grid of w x h distinct points as a PLY surface, z up.
  auto grid = [&](const std::string& name, int w, int h) {
    std::ostringstream ply;
    ply.precision(12);
    ply << "ply\nformat ascii 1.0\nelement vertex " << w * h
        << "\nproperty float x\nproperty float y\nproperty float z\nelement face " << 2 * (w - 1) * (h - 1)
        << "\nproperty list uchar int vertex_indices\nend_header\n";
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) ply << TestDem::kWest + i * 3 << " " << TestDem::kSouth + j * 3 << " 150\n";
    for (int j = 0; j + 1 < h; ++j)
      for (int i = 0; i + 1 < w; ++i) {
        const int v = j * w + i;
        ply << "3 " << v << " " << v + 1 << " " << v + w << "\n3 " << v + 1 << " " << v + w + 1 << " " << v + w << "\n";
      }
    Write(name, ply.str());
    return Path(name);
  };
  ASSERT_TRUE(WriteTestDem(Path("dem.tif"), DemFormat::GeoTiff));
  WritePlainQuadrantPng(Path("plain.png"), 64);
  // Room for the terrain's 64 x 64 posts and 3000 vertices more, but not for 256 x 256.
  const std::string small = grid("small.ply", 60, 50);
  RunResult run = Tool({"--dem", Path("dem.tif"), "--image", Path("plain.png"), "--add", small, "-o", Path("a")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Loaded m;
  ASSERT_TRUE(LoadModel(Path("a/map2c.txt"), m));
  EXPECT_EQ(m.vertices, 64 * 64 + 3000);

  // Room for fewer posts: the terrain gives way.
  const std::string big = grid("big.ply", 250, 246);
  run = Tool({"--dem", Path("dem.tif"), "--image", Path("plain.png"), "--add", big, "--add", small, "-o", Path("b")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_TRUE(LoadModel(Path("b/map2c.txt"), m));
  // 1036 vertices left: 32 x 32 posts.
  EXPECT_EQ(m.vertices, 61500 + 3000 + 32 * 32);

  // No room left: refused, nothing written.
  const std::string full = grid("full.ply", 256, 256);
  run = Tool({"--dem", Path("dem.tif"), "--image", Path("plain.png"), "--add", full, "-o", Path("c")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("65536 vertices"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("too many beside the terrain"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(Path("c")));
}

TEST_F(Bundle, AnEarlierBundleIsReplacedWhole) {
  MakeStandard({"--texture", "64"});
  WritePlainQuadrantPng(Path("plain.png"), 64);
  const RunResult run =
      Tool({"--dem", Path("dem.tif"), "--image", Path("plain.png"), "--posts", "8", "-o", Path("out") + "/"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Loaded m;
  ASSERT_TRUE(LoadModel(Path("out/map2c.txt"), m));
  EXPECT_EQ(m.vertices, 64);
  EXPECT_TRUE(Leftovers().empty());
}

// Each bad input: exit status, one line on standard error naming the file and
// the problem, and nothing written.
struct BadCase {
  const char* name;
  std::vector<std::string> args;  // {dir} is the test's folder
  int exitCode;
  std::string message;  // a part of the line; {dir} as above
};

TEST_F(Bundle, RefusesBadInputWithOneLineAndWritesNothing) {
  ASSERT_TRUE(WriteTestDem(Path("dem.tif"), DemFormat::GeoTiff));
  WriteQuadrantImage(Path("image.tif"), TestDem::MidX(), TestDem::MidY());
  WriteQuadrantImage(Path("far.tif"), TestDem::MidX(), TestDem::MidY(), 3.0);
  Write("notes.txt", "these are notes, not heights\n");
  WriteFlatGrid(Path("one.asc"), 1, 1, "");
  WriteFlatGrid(Path("unknown.asc"), 8, 8, "PROJCS[\"made up\",GEOGCS[\"nowhere\"]] nonsense");
  fs::create_directory(Path("used"));
  Write("used/keep.txt", "mine\n");
  Write("plainfile", "a file\n");
  const std::vector<BadCase> cases = {
      {"no such DEM",
       {"--dem", "{dir}/none.tif", "--image", "{dir}/image.tif", "-o", "{dir}/out"},
       1,
       "{dir}/none.tif: No such file or directory"},
      {"DEM not a raster",
       {"--dem", "{dir}/notes.txt", "--image", "{dir}/image.tif", "-o", "{dir}/out"},
       1,
       "{dir}/notes.txt: not a raster GDAL can read"},
      {"DEM is a folder",
       {"--dem", "{dir}/used", "--image", "{dir}/image.tif", "-o", "{dir}/out"},
       1,
       "{dir}/used: is a folder, not a raster"},
      {"DEM of one cell",
       {"--dem", "{dir}/one.asc", "--image", "{dir}/image.tif", "-o", "{dir}/out"},
       1,
       "{dir}/one.asc: the DEM is 1 x 1 cells; a terrain needs at least 2 x 2"},
      {"DEM in an unknown system",
       {"--dem", "{dir}/unknown.asc", "--image", "{dir}/image.tif", "-o", "{dir}/out"},
       1,
       "the DEM has no coordinate system GDAL knows, so {dir}/image.tif (in WGS 84 (EPSG:4326)) cannot be placed"},
      {"no such image",
       {"--dem", "{dir}/dem.tif", "--image", "{dir}/none.png", "-o", "{dir}/out"},
       1,
       "{dir}/none.png: No such file or directory"},
      {"image not a raster",
       {"--dem", "{dir}/dem.tif", "--image", "{dir}/notes.txt", "-o", "{dir}/out"},
       1,
       "{dir}/notes.txt: not a raster GDAL can read"},
      {"image elsewhere",
       {"--dem", "{dir}/dem.tif", "--image", "{dir}/far.tif", "-o", "{dir}/out"},
       1,
       "{dir}/far.tif: does not overlap the terrain"},
      {"map elsewhere",
       {"--dem", "{dir}/dem.tif", "--image", "{dir}/image.tif", "--map", "{dir}/far.tif", "-o", "{dir}/out"},
       1,
       "{dir}/far.tif: does not overlap the terrain"},
      {"no such model",
       {"--dem", "{dir}/dem.tif", "--image", "{dir}/image.tif", "--add", "{dir}/none.obj", "-o", "{dir}/out"},
       1,
       "{dir}/none.obj"},
      {"model not a model",
       {"--dem", "{dir}/dem.tif", "--image", "{dir}/image.tif", "--add", "{dir}/notes.txt", "-o", "{dir}/out"},
       1,
       "{dir}/notes.txt"},
      {"folder holds other files",
       {"--dem", "{dir}/dem.tif", "--image", "{dir}/image.tif", "-o", "{dir}/used"},
       1,
       "{dir}/used: the folder holds other files (keep.txt)"},
      {"target is a file",
       {"--dem", "{dir}/dem.tif", "--image", "{dir}/image.tif", "-o", "{dir}/plainfile"},
       1,
       "{dir}/plainfile: exists and is not a folder"},
      {"target cannot be written",
       {"--dem", "{dir}/dem.tif", "--image", "{dir}/image.tif", "-o", "{dir}/plainfile/out"},
       1,
       "{dir}/plainfile/out: "},
      {"target in no folder",
       {"--dem", "{dir}/dem.tif", "--image", "{dir}/image.tif", "-o", "{dir}/none/out"},
       1,
       "{dir}/none/out: cannot write there: No such file or directory"},
      {"unknown option",
       {"--dem", "{dir}/dem.tif", "--image", "{dir}/image.tif", "-o", "{dir}/out", "--fast"},
       2,
       "unknown option --fast"},
      {"no DEM", {"--image", "{dir}/image.tif", "-o", "{dir}/out"}, 2, "--dem DEM is missing"},
      {"no output", {"--dem", "{dir}/dem.tif", "--image", "{dir}/image.tif"}, 2, "-o DIR is missing"},
      {"value missing", {"--dem", "{dir}/dem.tif", "--image", "{dir}/image.tif", "-o"}, 2, "-o needs a value"},
      {"texture not a power of two",
       {"--dem", "{dir}/dem.tif", "--image", "{dir}/image.tif", "-o", "{dir}/out", "--texture", "1000"},
       2,
       "--texture takes a power of two from 16 to 4096, not 1000"},
      {"texture too large",
       {"--dem", "{dir}/dem.tif", "--image", "{dir}/image.tif", "-o", "{dir}/out", "--texture", "8192"},
       2,
       "--texture takes a whole number from 16 to 4096"},
      {"one post",
       {"--dem", "{dir}/dem.tif", "--image", "{dir}/image.tif", "-o", "{dir}/out", "--posts", "1"},
       2,
       "--posts takes a whole number from 2 to 256, not '1'"},
      {"exaggeration not a number",
       {"--dem", "{dir}/dem.tif", "--image", "{dir}/image.tif", "-o", "{dir}/out", "--exaggerate", "x"},
       2,
       "--exaggerate takes a number"},
  };
  auto expand = [&](std::string s) {
    for (size_t at; (at = s.find("{dir}")) != std::string::npos;) s.replace(at, 5, dir_.string());
    return s;
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a));
    const RunResult run = Tool(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_EQ(run.err.rfind("pelmira-bundle: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(expand(c.message)), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Path("out")));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
  EXPECT_EQ(ReadAll(Path("used/keep.txt")), "mine\n");
  EXPECT_EQ(ReadAll(Path("plainfile")), "a file\n");
}

TEST_F(Bundle, HelpAndVersion) {
  RunResult run = Tool({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out.rfind("Usage: pelmira-bundle --dem DEM [--image IMAGE]", 0), 0u);
  run = Tool({"--version"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out.rfind("pelmira-bundle ", 0), 0u);
}

}  // namespace
