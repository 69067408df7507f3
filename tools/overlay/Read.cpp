// Vector files through OGR, turned into the map's coordinate system.
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "Overlay.h"

namespace {

// More vertices than any map image can show distinctly: a file past it is
// refused rather than held in memory.
constexpr size_t kMaxPoints = 20'000'000;

// Owned GDAL and OGR handles, each released by its own call.
template <auto Release>
struct Releaser {
  void operator()(void* handle) const {
    if (handle) Release(handle);
  }
};
using SrsRelease = Releaser<OSRDestroySpatialReference>;
using TransformRelease = Releaser<OCTDestroyCoordinateTransformation>;
using DatasetClose = Releaser<GDALClose>;
using FeatureRelease = Releaser<OGR_F_Destroy>;
using GeometryRelease = Releaser<OGR_G_DestroyGeometry>;
using Srs = std::unique_ptr<void, SrsRelease>;
using Transform = std::unique_ptr<void, TransformRelease>;
using Feature = std::unique_ptr<void, FeatureRelease>;
using Geometry = std::unique_ptr<void, GeometryRelease>;

// "MEM:::…", "NETCDF:…", "/vsicurl/…": names that make GDAL reach for
// something other than the file named.
bool namesSomethingElse(const std::string& path) {
  // The prefix has to be caught separately, because the scan below stops at the leading slash.
  if (path.rfind("/vsi", 0) == 0) return true;
  size_t i = 0;
  while (i < path.size() && (std::isalnum(static_cast<unsigned char>(path[i])) || path[i] == '_')) ++i;
  // Only a colon straight after a leading run of letters, digits and underscores counts.
  // "NETCDF:x" is refused, while "tracks/a:b.gpx" passes because the scan stops at the slash.
  return i > 0 && i < path.size() && path[i] == ':';
}

// Collects one file's geometries into `out`. A single Reader serves all layers, so `points` and
// its limit apply to the file as a whole.
struct Reader {
  OverlayFeatures& out;
  std::string label;
  size_t points = 0;

  bool addLine(OGRGeometryH g, bool track, const std::string& name) {
    const int n = OGR_G_GetPointCount(g);
    // A single point draws no line, so it is passed over without failing the file.
    if (n < 2) return true;
    points += size_t(n);
    // Checked before the vector is allocated, so an oversized line costs no memory here.
    if (points > kMaxPoints) return false;
    std::vector<OverlayPoint> line(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) line[size_t(i)] = {OGR_G_GetX(g, i), OGR_G_GetY(g, i)};
    if (track) {
      // Tracks take a copy because the same points are moved into `lines` just below. Names are
      // pushed in step, so trackNames[i] belongs to tracks[i].
      out.tracks.push_back(line);
      out.trackNames.push_back(name);
    }
    out.lines.push_back(std::move(line));
    return true;
  }

  // Answers false when the file holds more points than a map can show.
  bool add(OGRGeometryH g, const std::string& name) {
    if (!g) return true;
    // Flattening drops the Z and M variants, so a line with heights takes the same case as a plain
    // one.
    const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(g));
    switch (type) {
      case wkbPoint:
        if (++points > kMaxPoints) return false;
        out.markers.push_back({{OGR_G_GetX(g, 0), OGR_G_GetY(g, 0)}, name});
        return true;
      case wkbLineString:
        return addLine(g, true, name);
      case wkbLinearRing:
        return addLine(g, false, name);
      case wkbPolygon:
        // Outer and inner rings alike become lines, but not tracks.
        for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i)
          if (!addLine(OGR_G_GetGeometryRef(g, i), false, name)) return false;
        return true;
      case wkbMultiPoint:
      case wkbMultiLineString:
      case wkbMultiPolygon:
      case wkbGeometryCollection:
        // Parts may be collections themselves, so this recurses. Each part carries the name of the
        // whole feature.
        for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i)
          if (!add(OGR_G_GetGeometryRef(g, i), name)) return false;
        return true;
      default:
        break;
    }
    // Curves and the like: their straight-segment form.
    Geometry linear(OGR_G_GetLinearGeometry(g, 0, nullptr));
    // A type that comes back unchanged has no simpler form. It is skipped here, as passing it on
    // would recurse without end.
    if (!linear || wkbFlatten(OGR_G_GetGeometryType(linear.get())) == type) return true;
    return add(linear.get(), name);
  }
};

std::string lastError() {
  const char* msg = CPLGetLastErrorMsg();
  return msg && *msg ? msg : "";
}

}  // namespace

bool ParseOverlayStyle(const std::string& text, OverlayStyle& style, std::string& error) {
  const size_t comma = text.find(',');
  // Without a comma, `comma` is npos and the whole text is the colour.
  const std::string colour = text.substr(0, comma);
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  if (colour.size() != 7 || colour[0] != '#' || !std::all_of(colour.begin() + 1, colour.end(), hex)) {
    error = "--overlay-style '" + text + "': the colour must be written #RRGGBB";
    return false;
  }
  const unsigned long rgb = std::strtoul(colour.c_str() + 1, nullptr, 16);
  // The casts keep the low byte of each shift: #D02020 gives 0xD0, 0x20 and 0x20.
  style.r = uint8_t(rgb >> 16), style.g = uint8_t(rgb >> 8), style.b = uint8_t(rgb);
  if (comma != std::string::npos) {
    const std::string w = text.substr(comma + 1);
    char* end = nullptr;
    const double width = std::strtod(w.c_str(), &end);
    // The end pointer catches trailing text such as "3px". The range test is written as a negation
    // so that NaN, which fails every comparison, is refused too.
    if (w.empty() || *end != '\0' || !(width >= 0.5 && width <= 64)) {
      error = "--overlay-style '" + text + "': the width must be a number of pixels from 0.5 to 64";
      return false;
    }
    style.width = float(width);
  }
  return true;
}

bool ReadOverlay(const std::string& path, const std::string& targetWkt, const std::string& labelField,
                 OverlayFeatures& out, std::string& error) {
  // Starts from an empty result, so nothing from an earlier read is left in `out`.
  out = OverlayFeatures();
  out.file = path;
  if (namesSomethingElse(path)) {
    error = path + ": names a driver or a virtual file system, not a file; give the file itself";
    return false;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = path + ": no such file";
    return false;
  }
  // Directories and pipes stop here, before GDAL gets to open them.
  if (!S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  GDALAllRegister();
  // Clears older errors, so the reason quoted when nothing drawable is found can't come from an
  // earlier file.
  CPLErrorReset();
  // Keeps GDAL from printing its own message for an unreadable file; the caller gets the one-line
  // `error` instead.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  std::unique_ptr<void, DatasetClose> ds(
      GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  CPLPopErrorHandler();
  if (!ds) {
    error = path + ": not a vector file GDAL reads (GPX, KML, GeoJSON, Shapefile, GeoPackage…)";
    return false;
  }
  Srs target(OSRNewSpatialReference(nullptr));
  // OSRImportFromWkt takes a pointer to a mutable string and moves it along, so it works on a
  // copy.
  std::string wkt = targetWkt;
  char* wktText = wkt.data();
  if (wkt.empty() || OSRImportFromWkt(target.get(), &wktText) != OGRERR_NONE) {
    error = path + ": the map has no coordinate system to place it in";
    return false;
  }
  // Fixes the order as x then y, longitude before latitude. Without it, a system defined latitude
  // first would swap the axes that OverlayPoint relies on.
  OSRSetAxisMappingStrategy(target.get(), OAMS_TRADITIONAL_GIS_ORDER);
  const std::string driver = GDALGetDriverShortName(GDALGetDatasetDriver(ds.get()));
  // A vector VRT names other files and sources of its own: only what the user named is read.
  if (driver == "OGR_VRT") {
    error = path + ": a vector VRT reads the files it names; give those files instead";
    return false;
  }
  const bool gpx = driver == "GPX";
  // An empty labelField falls back to "name".
  Reader reader{out, labelField.empty() ? "name" : labelField};
  for (int l = 0; l < GDALDatasetGetLayerCount(ds.get()); ++l) {
    OGRLayerH layer = GDALDatasetGetLayer(ds.get(), l);
    const std::string layerName = OGR_L_GetName(layer);
    // A GPX file gives each track and route twice: as lines, and point by point.
    if (gpx && (layerName == "track_points" || layerName == "route_points")) continue;
    Srs wgs84;
    // This handle is borrowed from the layer and must not be released. `wgs84` owns the substitute
    // and lives until the layer is done.
    OGRSpatialReferenceH source = OGR_L_GetSpatialRef(layer);
    if (!source) {
      wgs84.reset(OSRNewSpatialReference(nullptr));
      OSRSetWellKnownGeogCS(wgs84.get(), "WGS84");
      source = wgs84.get();
    }
    // The axis order is set on a clone, which leaves the layer's own system untouched.
    Srs sourceCopy(OSRClone(source));
    OSRSetAxisMappingStrategy(sourceCopy.get(), OAMS_TRADITIONAL_GIS_ORDER);
    Transform ct(OCTNewCoordinateTransformation(sourceCopy.get(), target.get()));
    if (!ct) {
      error = path + ": layer '" + layerName + "' cannot be turned into the map's coordinate system";
      return false;
    }
    // Looked up per layer, since layers can have different fields. It is negative when the layer
    // has no such field, and the names are then empty.
    const int field = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), reader.label.c_str());
    OGR_L_ResetReading(layer);
    for (Feature f(OGR_L_GetNextFeature(layer)); f; f.reset(OGR_L_GetNextFeature(layer))) {
      OGRGeometryH g = OGR_F_GetGeometryRef(f.get());
      if (!g) continue;
      // The geometry belongs to the feature and OGR_G_Transform changes it in place, so a copy is
      // transformed.
      Geometry copy(OGR_G_Clone(g));
      if (OGR_G_Transform(copy.get(), ct.get()) != OGRERR_NONE) {
        // One feature that can't be transformed fails the whole file rather than leaving a gap in
        // the map.
        error = path + ": a feature of layer '" + layerName + "' lies where the map's system cannot take it";
        return false;
      }
      const std::string name =
          field >= 0 && OGR_F_IsFieldSetAndNotNull(f.get(), field) ? OGR_F_GetFieldAsString(f.get(), field) : "";
      if (!reader.add(copy.get(), name)) {
        error = path + ": more than " + std::to_string(kMaxPoints) + " points; simplify it first";
        return false;
      }
    }
  }
  // Reached when the layers were empty or held only geometries that were skipped. GDAL's last
  // message is added if there is one.
  if (out.lines.empty() && out.markers.empty()) {
    const std::string why = lastError();
    error = path + ": holds no lines, outlines or points" + (why.empty() ? "" : " (" + why + ")");
    return false;
  }
  return true;
}
