/*
 * Converts between model-file points and the source system's coordinates, stores a Place as JSON
 * and reads it back, and turns system coordinates into longitude and latitude through PROJ. The
 * two conversion functions are plain arithmetic on the Place's scales, so they rely on the
 * positive divisors that ReadPlace insists on. WritePlace and ReadPlace share one set of JSON
 * keys, which must change in both together. PlaceLonLat builds its PROJ transform once from the
 * WKT and reuses it for each point.
 */
#include "georef/Place.h"

#ifndef PELMIRA_GEOREF_NO_PROJ
#include <proj.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace {

using nlohmann::json;

// A place file larger than this is not one the bundle tool wrote (tracks of
// a million points take about 30 MB).
constexpr off_t kMaxPlaceBytes = 256 << 20;

// JSON has no spelling for NaN or infinity: the library would write null, which then fails to read
// back as a number.
bool finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

PlacePoint PlaceFromModel(const Place& p, double mx, double my, double mz) {
  return {p.centreX + mx / p.unitsX, p.centreY - mz / p.unitsY, my * p.metresPerUnit / p.exaggeration + p.lowestHeight};
}

// The inverse of PlaceFromModel on the ground: with the same numbers, (500500, 3999500) comes back
// as mx 0.5, mz 0.5.
void PlaceToModel(const Place& p, double x, double y, double& mx, double& mz) {
  mx = (x - p.centreX) * p.unitsX;
  mz = (p.centreY - y) * p.unitsY;
}

bool WritePlace(const Place& p, const std::string& path, std::string& error) {
  if (!finite({p.centreX, p.centreY, p.unitsX, p.unitsY, p.metresPerUnit, p.exaggeration, p.lowestHeight})) {
    error = path + ": cannot write the place: a number is not finite";
    return false;
  }
  json tracks = json::array();
  for (const PlaceTrack& t : p.tracks) tracks.push_back({{"name", t.name}, {"file", t.file}, {"points", t.points}});
  const json doc = {
      {"crs", {{"wkt", p.crsWkt}, {"name", p.crsName}, {"geographic", p.geographic}}},
      {"model",
       {{"axes", "x east, y up, z south"},
        {"centre", {p.centreX, p.centreY}},
        {"unitsPerCoordinate", {p.unitsX, p.unitsY}},
        {"metresPerUnit", p.metresPerUnit},
        {"verticalExaggeration", p.exaggeration},
        {"lowestHeight", p.lowestHeight},
        {"heightUnit", p.heightUnit}}},
      {"sources", p.sources},
      {"tracks", tracks},
  };
  // Names may hold bytes that are not UTF-8; the replace handler substitutes them, where the
  // default one would throw.
  const std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
  // Beside the target, so the rename stays within one file system and readers find either the old
  // file or the whole new one.
  const std::string temp = path + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a full disk shows in the stream's state before the rename.
    out.close();
    if (!out) {
      error = path + ": cannot write the place: " + std::strerror(errno);
      unlink(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    error = path + ": cannot write the place: " + std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

bool ReadPlace(const std::string& path, Place& place, std::string& error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxPlaceBytes) {
    error = path + (S_ISREG(st.st_mode) ? ": too large for a place file" : ": not a regular file");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const json doc = json::parse(text.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    error = path + ": not a JSON object";
    return false;
  }
  // Filled apart from the caller's `place`, which stays as it was on every failure.
  Place p;
  // The key being read, for the one line that says what is missing or wrong.
  std::string where;
  auto at = [&](const json& obj, const char* key, const char* path) -> const json& {
    where = path;
    return obj.at(key);
  };
  try {
    const json& crs = at(doc, "crs", "crs");
    p.crsWkt = at(crs, "wkt", "crs.wkt").get<std::string>();
    // Optional keys: an absent one takes the default, but one of the wrong type still throws.
    p.crsName = crs.value("name", "");
    p.geographic = crs.value("geographic", false);
    const json& model = at(doc, "model", "model");
    const json& centre = at(model, "centre", "model.centre");
    p.centreX = centre.at(0).get<double>();
    p.centreY = centre.at(1).get<double>();
    const json& units = at(model, "unitsPerCoordinate", "model.unitsPerCoordinate");
    p.unitsX = units.at(0).get<double>();
    p.unitsY = units.at(1).get<double>();
    p.metresPerUnit = at(model, "metresPerUnit", "model.metresPerUnit").get<double>();
    p.exaggeration = at(model, "verticalExaggeration", "model.verticalExaggeration").get<double>();
    p.lowestHeight = at(model, "lowestHeight", "model.lowestHeight").get<double>();
    p.heightUnit = model.value("heightUnit", "metre");
    where = "sources";
    if (doc.contains("sources")) p.sources = doc.at("sources").get<std::vector<std::string>>();
    where = "tracks";
    if (doc.contains("tracks"))
      for (const json& t : doc.at("tracks")) {
        PlaceTrack track{t.value("name", ""), t.value("file", ""), t.at("points").get<std::vector<float>>()};
        if (track.points.size() % 3 != 0) {
          error = path + ": track '" + track.name + "' has points that are not x y z triples";
          return false;
        }
        p.tracks.push_back(std::move(track));
      }
  } catch (const json::exception& e) {
    // An array that is too short has another id, so a centre of one number is reported as not of
    // the right kind.
    const bool missing = e.id == 403;  // out_of_range: a key that is not there
    error = path + ": not a place file: " + where + (missing ? " is missing" : " is not of the right kind");
    return false;
  }
  // PlaceFromModel divides by unitsX, unitsY and exaggeration, so zero must not get through.
  if (!finite({p.centreX, p.centreY, p.unitsX, p.unitsY, p.metresPerUnit, p.exaggeration, p.lowestHeight}) ||
      p.unitsX <= 0 || p.unitsY <= 0 || p.metresPerUnit <= 0 || p.exaggeration <= 0) {
    error = path + ": the model's scale must be finite and positive";
    return false;
  }
  place = std::move(p);
  return true;
}

// Builds without PROJ (the web page) show coordinates in the place's own
// system only.
#ifdef PELMIRA_GEOREF_NO_PROJ
PlaceLonLat::PlaceLonLat(const Place&) {}
PlaceLonLat::~PlaceLonLat() = default;
bool PlaceLonLat::toLonLat(double, double, double&, double&) const { return false; }
#else
PlaceLonLat::PlaceLonLat(const Place& place) {
  // Without a WKT the object stays invalid: valid() and toLonLat both answer false.
  if (place.crsWkt.empty()) return;
  PJ_CONTEXT* ctx = proj_context_create();
  proj_log_level(ctx, PJ_LOG_NONE);
  PJ* raw = proj_create_crs_to_crs(ctx, place.crsWkt.c_str(), "EPSG:4326", nullptr);
  // Longitude first, as the rest of the program writes x first.
  PJ* normal = raw ? proj_normalize_for_visualization(ctx, raw) : nullptr;
  // The normalized transform is a separate object, so the first one is released whether or not
  // normalizing worked.
  if (raw) proj_destroy(raw);
  if (!normal) {
    proj_context_destroy(ctx);
    return;
  }
  context_ = ctx;
  transform_ = normal;
}

PlaceLonLat::~PlaceLonLat() {
  // The transform was created in the context, so it goes first.
  if (transform_) proj_destroy(static_cast<PJ*>(transform_));
  if (context_) proj_context_destroy(static_cast<PJ_CONTEXT*>(context_));
}

// Takes x (east) first whatever axis order the system itself declares, since the transform is
// normalized. On false, lon and lat are left untouched.
bool PlaceLonLat::toLonLat(double x, double y, double& lon, double& lat) const {
  if (!transform_) return false;
  const PJ_COORD out = proj_trans(static_cast<PJ*>(transform_), PJ_FWD, proj_coord(x, y, 0, 0));
  // PROJ marks a point it cannot transform with infinite coordinates.
  if (!std::isfinite(out.xy.x) || !std::isfinite(out.xy.y)) return false;
  lon = out.xy.x;
  lat = out.xy.y;
  return true;
}
#endif
