/*
 * Turns points of the model into places on Earth and distances in metres, and words them as text
 * or JSON. forBundle reads a folder's place.json and keeps the result; placeOf undoes the loader's
 * axis change, and the point readouts and the bearing build on it. Distances skip the
 * georeference: they scale model units directly, with heights freed of their exaggeration.
 */
#include "PlaceReadout.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "Foundation.h"
#include "GroundPick.h"

namespace {

// Samples along a measured line: enough to follow the posts of a large terrain.
constexpr int kSpanSamples = 256;

// Each conversion in f must take a double. Arguments it doesn't use are ignored, and text beyond
// 159 bytes is cut.
std::string format(const char* f, double a, double b = 0, double c = 0, double d = 0, double e = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f, a, b, c, d, e);
  return buf;
}

// Picks the unit by size: 1234 gives "1.23 km", 850 gives "850 m".
std::string distance(double metres) {
  return std::fabs(metres) >= 1000 ? format("%.2f km", metres / 1000) : format("%.0f m", metres);
}

}  // namespace

const PlaceReadout* PlaceReadout::forBundle(const std::string& folder) {
  // One readout a bundle for the program's life; bundles are few.
  static std::map<std::string, std::unique_ptr<PlaceReadout>> read;
  auto found = read.find(folder);
  if (found != read.end()) return found->second.get();
  // The empty entry goes in before the file is looked at, so a missing or broken place.json is
  // remembered as null and not tried or logged again.
  std::unique_ptr<PlaceReadout>& slot = read[folder];
  const std::string path = folder + "/place.json";
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return nullptr;
  Place place;
  std::string error;
  if (!ReadPlace(path, place, error)) {
    NSLog("%s", error.c_str());
    return nullptr;
  }
  slot = std::make_unique<PlaceReadout>(std::move(place));
  return slot.get();
}

// lonLat_ is built from place_, not from the moved-out parameter, so place_ must stay declared
// first.
PlaceReadout::PlaceReadout(Place place) : place_(std::move(place)), lonLat_(std::make_unique<PlaceLonLat>(place_)) {}

// A file point (1, 2, 3) is (1, -3, 2) in the viewer; reading v[0], v[2], -v[1] gives (1, 2, 3)
// back.
PlacePoint PlaceReadout::placeOf(const double v[3]) const {
  // The loader turned the file's (x, y, z) into (x, -z, y).
  return PlaceFromModel(place_, v[0], v[2], -v[1]);
}

std::string PlaceReadout::pointJson(const double v[3]) const {
  const PlacePoint p = placeOf(v);
  double lon = 0, lat = 0;
  std::string json = "{\"hit\":true";
  // When the transform fails, lon and lat are left out and the rest is still reported.
  if (lonLat_->toLonLat(p.x, p.y, lon, lat)) json += format(",\"lon\":%.8f,\"lat\":%.8f", lon, lat);
  return json + format(",\"x\":%.3f,\"y\":%.3f,\"height\":%.2f}", p.x, p.y, p.height);
}

std::string PlaceReadout::pointLine(const double v[3]) const {
  const PlacePoint p = placeOf(v);
  double lon = 0, lat = 0;
  std::string line;
  if (lonLat_->toLonLat(p.x, p.y, lon, lat))
    line = format("%.6f° ", std::fabs(lat)) + (lat < 0 ? "S" : "N") + format(", %.6f° ", std::fabs(lon)) +
           (lon < 0 ? "W" : "E");
  // A geographic system has no grid metres to show, so only the degrees and the height appear.
  if (!place_.geographic) line += (line.empty() ? "" : " · ") + format("%.0f E, %.0f N", p.x, p.y);
  return line + " · " + format("%.0f m", p.height);
}

PlaceReadout::Span PlaceReadout::span(const double a[3], const double b[3]) const {
  // Heights are drawn exaggerated, so they are divided back: at 1000 m a unit and exaggeration 2,
  // a rise of 0.1 units is 50 m, while 0.1 units in plan is 100 m.
  const double metres = place_.metresPerUnit, vertical = place_.metresPerUnit / place_.exaggeration;
  Span s;
  s.rise = (b[2] - a[2]) * vertical;
  s.straight = std::hypot((b[0] - a[0]) * metres, (b[1] - a[1]) * metres, (b[2] - a[2]) * vertical);
  // Along the ground: the line's plan, each sample at the surface's height.
  double last[3] = {a[0], a[1], a[2]};
  for (int k = 1; k <= kSpanSamples; ++k) {
    const double t = double(k) / kSpanSamples;
    double p[3] = {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
    // The last sample keeps b itself, so the path ends exactly at the given point.
    if (k < kSpanSamples) ModelHeightAt(p[0], p[1], p[2]);  // a hole keeps the straight line's height
    s.ground += std::hypot((p[0] - last[0]) * metres, (p[1] - last[1]) * metres, (p[2] - last[2]) * vertical);
    last[0] = p[0], last[1] = p[1], last[2] = p[2];
  }
  return s;
}

std::string PlaceReadout::spanJson(const Span& s) const {
  return format("{\"hit\":true,\"ground\":%.2f,\"straight\":%.2f,\"rise\":%.2f}", s.ground, s.straight, s.rise);
}

std::string PlaceReadout::spanLine(const Span& s) const {
  return distance(s.ground) + " along the ground, " + distance(s.straight) + " straight, " +
         (s.rise >= 0 ? "rise " : "fall ") + distance(std::fabs(s.rise));
}

double PlaceReadout::planMetres(const double a[3], const double b[3]) const {
  return std::hypot(b[0] - a[0], b[1] - a[1]) * place_.metresPerUnit;
}

double PlaceReadout::gridNorthBearing(const double v[3]) const {
  if (place_.geographic) return 0;
  // A short step north on the grid, long beside the transform's rounding.
  constexpr double kStep = 0.01;  // model units
  const double north[3] = {v[0], v[1] + kStep, v[2]};
  const PlacePoint p = placeOf(v), q = placeOf(north);
  double lon0, lat0, lon1, lat1;
  if (!lonLat_->toLonLat(p.x, p.y, lon0, lat0) || !lonLat_->toLonLat(q.x, q.y, lon1, lat1)) return 0;
  // A degree of longitude shrinks with the cosine of latitude, and remainder takes the short way
  // across the 180° meridian: from 179.9999 to -179.9999 is 0.0002, not -359.9998.
  const double east = std::remainder(lon1 - lon0, 360.0) * std::cos(lat0 * M_PI / 180);
  return std::atan2(east, lat1 - lat0) * 180 / M_PI;
}
