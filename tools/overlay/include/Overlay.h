// Tracks, outlines and named markers from vector files (anything OGR reads:
// GPX, KML, GeoJSON, Shapefile, GeoPackage), drawn into a map image that
// covers a known extent of a known coordinate system.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct OverlayPoint {
  double x = 0, y = 0;  // in the target coordinate system
};

struct OverlayMarker {
  OverlayPoint at;
  std::string name;
};

// One file's features, already in the target coordinate system.
struct OverlayFeatures {
  std::string file;
  std::vector<std::vector<OverlayPoint>> lines;   // line strings and polygon rings
  std::vector<std::vector<OverlayPoint>> tracks;  // the line strings alone (GPX tracks and routes among them)
  std::vector<std::string> trackNames;            // one per track, "" when it has none
  std::vector<OverlayMarker> markers;             // points, with their label
};

struct OverlayStyle {
  uint8_t r = 0xd0, g = 0x20, b = 0x20;
  float width = 3;  // pixels, at the image's own size
};

// Parses "#RRGGBB[,WIDTH]" (WIDTH in pixels, 0.5 to 64); false with `error`.
bool ParseOverlayStyle(const std::string& text, OverlayStyle& style, std::string& error);

// Reads every layer of `path` and turns its geometries into `targetWkt`
// (a file without a coordinate system is taken as longitude/latitude, as GPX
// and KML are). Points are labelled from `labelField` ("name" by default).
// False with a one-line `error` naming the file: not a regular file, not a
// vector file, nothing drawable, a system that cannot be turned.
bool ReadOverlay(const std::string& path, const std::string& targetWkt, const std::string& labelField,
                 OverlayFeatures& out, std::string& error);

// An RGBA picture, rows top down, covering [minX, maxX] x [minY, maxY] of the
// target system with north up.
struct OverlayCanvas {
  uint8_t* rgba = nullptr;
  int width = 0, height = 0;
  double minX = 0, minY = 0, maxX = 1, maxY = 1;
};

// How many labels were placed and how many were left out for want of room.
struct OverlayLabelCount {
  int placed = 0, leftOut = 0;
};

// Lines and outlines, anti-aliased with a light halo, then markers, then
// their labels placed greedily so that no two overlap (nor leave the picture).
// `fontPath`: a TrueType face for the labels ("" leaves labels out).
OverlayLabelCount DrawOverlays(OverlayCanvas& canvas, const std::vector<OverlayFeatures>& files,
                               const std::vector<OverlayStyle>& styles, const std::string& fontPath);
