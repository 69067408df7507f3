// The command line of pelmira-bundle.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct BundleOptions {
  std::string dem, image, map, out;
  std::vector<std::string> models;         // --add, in order
  std::vector<std::string> overlays;       // --overlay, in order
  std::vector<std::string> overlayStyles;  // the --overlay-style in force for each ("": the default)
  std::string labelField = "name";         // the field that names a point
  int posts = 256;                         // the most terrain posts along the longer side
  int texture = 0;                         // texture side; 0: chosen from the image, at most 4096
  double exaggerate = 1.0;                 // vertical exaggeration
  double heightScale = 1.0;                // metres a DEM unit
  double cellSize = 1.0;                   // metres a cell, for a DEM without geo-reference
  double noData = 0;                       // the DEM's no-data value, when hasNoData
  bool hasNoData = false;
  double memoryMiB = 0;       // the reading child's memory; 0: chosen from the inputs' size
  double seconds = 900;       // the reading child's time
  double maxCells = 1 << 28;  // the most raster cells one input may cost to read
  bool help = false, version = false;
};

constexpr int kMaxPosts = 256;  // 256 x 256 posts: every vertex a model file can index
constexpr int kMaxTexture = 4096;
constexpr int kMinTexture = 16;

// Answers false with `error` set (one line) when the command line is wrong.
bool ParseBundleOptions(const std::vector<std::string>& args, BundleOptions& out, std::string& error);

std::string BundleHelp();
