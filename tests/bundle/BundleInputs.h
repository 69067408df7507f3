// Small inputs for the bundle tests, written with GDAL: a DEM with one peak at
// a known place and an image of four colours split at a known place, in other
// coordinate systems.
#pragma once
#include <array>
#include <string>
#include <vector>

// The test ground: 64 x 64 cells of 30 m in UTM zone 33N (EPSG:32633), east of
// the zone's central meridian, so that north in longitude and latitude is
// turned against the grid.
struct TestDem {
  static constexpr int kCells = 64;
  static constexpr double kCell = 30.0;
  static constexpr double kWest = 660000.0, kSouth = 5000000.0;
  static constexpr int kPeakCol = 40, kPeakRow = 20;  // row 0 is the north edge
  static constexpr double kLow = 100.0, kPeakRise = 400.0;

  static double Height(int col, int row);  // metres
  static double CentreX(int col) { return kWest + (col + 0.5) * kCell; }
  static double CentreY(int row) { return kSouth + (kCells - row - 0.5) * kCell; }
  static double Span() { return kCells * kCell; }
  static double MidX() { return kWest + Span() / 2; }
  static double MidY() { return kSouth + Span() / 2; }
};

enum class DemFormat { GeoTiff, AsciiGrid, PngHeightMap };

// Writes the test DEM; a PNG height map holds Height()/2 as 16-bit values and
// no geo-reference (read back with --height-scale 2 --cell-size 30). `hole`
// makes a 3 x 3 block of no-data round (col, row) when col >= 0.
bool WriteTestDem(const std::string& path, DemFormat format, int holeCol = -1, int holeRow = -1);

// A DEM of cols x rows cells of flat height, in UTM 33N; an ASCII grid.
void WriteFlatGrid(const std::string& path, int cols, int rows, const std::string& prj);

// Colours of the test image's quadrants, split at a point given in UTM 33N.
struct Quadrants {
  double splitX = 0, splitY = 0;  // UTM 33N
  double splitLon = 0, splitLat = 0;
  static constexpr std::array<std::array<unsigned char, 3>, 4> kColours = {{
      {{255, 0, 0}},    // north-west
      {{0, 255, 0}},    // north-east
      {{0, 0, 255}},    // south-west
      {{255, 255, 0}},  // south-east
  }};
  // The quadrant a point in longitude and latitude lies in: 0 NW, 1 NE, 2 SW, 3 SE.
  int At(double lon, double lat) const { return (lat < splitLat ? 2 : 0) + (lon >= splitLon ? 1 : 0); }
};

// Writes an RGB GeoTIFF in longitude and latitude (EPSG:4326) covering the
// test ground and a margin, `offsetDeg` east of it (a large offset: no overlap).
Quadrants WriteQuadrantImage(const std::string& path, double splitX, double splitY, double offsetDeg = 0);

// A PNG of the four colours in equal quadrants, without geo-reference.
void WritePlainQuadrantPng(const std::string& path, int size);

// Longitude and latitude of a UTM 33N point, and back.
void UtmToLonLat(double x, double y, double& lon, double& lat);

struct Picture {
  int width = 0, height = 0, bands = 0;
  std::vector<unsigned char> pixels;  // interleaved, `bands` a pixel
  const unsigned char* At(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * bands]; }
};
// The whole of a file, "" when it cannot be read.
std::string ReadAll(const std::string& path);

// Work folders a bundle tool run leaves beside its bundles in `dir`: a run's
// part (.NAME.part-XXXXXX) or an earlier release's .NAME.old-XXXXXX.
std::vector<std::string> WorkFoldersIn(const std::string& dir);

// Reads an image with GDAL; false when it cannot.
bool ReadPicture(const std::string& path, Picture& out);
