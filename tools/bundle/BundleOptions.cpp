#include "BundleOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Overlay.h"

namespace {

bool ParseNumber(const std::string& name, const std::string& text, double low, double high, double& out,
                 std::string& error) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < low || v > high) {
    char range[64];
    std::snprintf(range, sizeof range, " takes a number from %g to %g, not '", low, high);
    error = name + range + text + "'";
    return false;
  }
  out = v;
  return true;
}

bool ParseInt(const std::string& name, const std::string& text, int low, int high, int& out, std::string& error) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high) {
    error = name + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not '" +
            text + "'";
    return false;
  }
  out = static_cast<int>(v);
  return true;
}

}  // namespace

bool ParseBundleOptions(const std::vector<std::string>& args, BundleOptions& out, std::string& error) {
  std::string style;  // the --overlay-style for the --overlay files after it
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--help" || name == "-h") {
      out.help = true;
      return true;
    }
    if (name == "--version") {
      out.version = true;
      return true;
    }
    const bool takesValue =
        name == "--dem" || name == "--image" || name == "--map" || name == "--add" || name == "-o" || name == "--out" ||
        name == "--posts" || name == "--texture" || name == "--exaggerate" || name == "--height-scale" ||
        name == "--cell-size" || name == "--nodata" || name == "--memory-limit" || name == "--time-limit" ||
        name == "--max-cells" || name == "--overlay" || name == "--overlay-style" || name == "--label-field";
    if (!takesValue) {
      error = name.rfind("-", 0) == 0 ? "unknown option " + name : "unexpected argument '" + name + "'";
      return false;
    }
    if (i + 1 >= args.size()) {
      error = name + " needs a value";
      return false;
    }
    const std::string& value = args[++i];
    bool ok = true;
    if (name == "--dem") out.dem = value;
    else if (name == "--image") out.image = value;
    else if (name == "--map") out.map = value;
    else if (name == "--add") out.models.push_back(value);
    else if (name == "--overlay") {
      out.overlays.push_back(value);
      out.overlayStyles.push_back(style);
    } else if (name == "--overlay-style") {
      OverlayStyle parsed;
      ok = ParseOverlayStyle(value, parsed, error);
      style = value;
    } else if (name == "--label-field") out.labelField = value;
    else if (name == "-o" || name == "--out") out.out = value;
    else if (name == "--posts") ok = ParseInt(name, value, 2, kMaxPosts, out.posts, error);
    else if (name == "--texture") {
      ok = ParseInt(name, value, kMinTexture, kMaxTexture, out.texture, error);
      if (ok && (out.texture & (out.texture - 1)) != 0) {
        error = "--texture takes a power of two from 16 to 4096, not " + value;
        ok = false;
      }
    } else if (name == "--exaggerate") ok = ParseNumber(name, value, 0.01, 100, out.exaggerate, error);
    else if (name == "--height-scale") ok = ParseNumber(name, value, 1e-9, 1e9, out.heightScale, error);
    else if (name == "--cell-size") ok = ParseNumber(name, value, 1e-9, 1e9, out.cellSize, error);
    else if (name == "--nodata") ok = out.hasNoData = ParseNumber(name, value, -3.5e38, 3.5e38, out.noData, error);
    else if (name == "--memory-limit") ok = ParseNumber(name, value, 64, 1 << 24, out.memoryMiB, error);
    else if (name == "--time-limit") ok = ParseNumber(name, value, 1, 1e6, out.seconds, error);
    else if (name == "--max-cells") ok = ParseNumber(name, value, 1e4, 1e13, out.maxCells, error);
    if (!ok) return false;
    if (value.empty()) {
      error = name + " needs a value";
      return false;
    }
  }
  if (out.dem.empty()) error = "--dem DEM is missing";
  else if (out.out.empty()) error = "-o DIR is missing";
  return error.empty();
}

const char* BundleHelp() {
  return "Usage: pelmira-bundle --dem DEM [--image IMAGE] [--map MAP] [--add MODEL ...] -o DIR [options]\n"
         "Makes a Pelmira resource bundle in DIR from a terrain model and imagery.\n"
         "\n"
         "  --dem DEM           heights: any raster GDAL reads (GeoTIFF, ASCII grid, a PNG height map...)\n"
         "  --image IMAGE       the satellite view (map1.png): an orthophoto or any raster GDAL reads,\n"
         "                      in any coordinate system; without geo-reference it covers the DEM;\n"
         "                      without it map1.png is a relief coloured by height\n"
         "  --map MAP           the street map (map2.png), taken the same way; without it map2.png is a\n"
         "                      shaded relief coloured by height\n"
         "  --add MODEL         a 3-D model file (any format the model importer reads) in the DEM's\n"
         "                      coordinate system, merged into the 3-D model; may be given again\n"
         "  -o, --out DIR       the bundle folder: new, empty or an earlier bundle; written whole or not at all\n"
         "  --posts N           at most N terrain posts along the longer side (2 to 256, default 256)\n"
         "  --texture N         image side, a power of two from 16 to 4096 (default: the image's own\n"
         "                      resolution over the terrain, rounded up, at most 4096)\n"
         "  --exaggerate F      vertical exaggeration (default 1)\n"
         "  --height-scale S    metres a DEM unit, e.g. for a PNG height map (default 1)\n"
         "  --cell-size M       metres a cell for a DEM without geo-reference (default 1)\n"
         "  --overlay FILE      tracks, outlines and named points from a vector file (GPX, KML, GeoJSON,\n"
         "                      Shapefile, GeoPackage...) in any coordinate system, drawn into both maps;\n"
         "                      its tracks are kept in place.json for pelmira-tour; may be given again\n"
         "  --overlay-style S   #RRGGBB[,WIDTH] for the --overlay files after it (default #d02020,3)\n"
         "  --label-field F     the field that names a point (default name)\n"
         "  --nodata V          the DEM's no-data value (default: the one the file declares, if any)\n"
         "  --memory-limit MIB  memory for reading the inputs (default: 2048 MiB and 8 times their size)\n"
         "  --time-limit S      seconds for making the bundle (default 900)\n"
         "  --max-cells N       the most raster cells one input may cost to read (default 268435456);\n"
         "                      a larger raster needs overviews (gdaladdo) or a larger N\n"
         "  --help, --version\n"
         "\n"
         "The bundle holds Info.json, MainWindow.json, map1.txt (the flat plan), map2c.txt (the terrain,\n"
         "with the models), map1.png and map2.png. The longer side of the terrain spans 1 unit, centred,\n"
         "heights in the same scale, the lowest point at 0.\n"
         "Inputs are named files only: no driver prefixes (MEM:::, NETCDF:...) or /vsi... paths, no FIFOs or\n"
         "devices; a VRT may refer only to files in its own folder and not through raw bands.\n"
         "-o DIR that is a symbolic link, not a folder, or read-only is refused; an earlier bundle is\n"
         "swapped with the new one in one step. Progress is shown when the output is a terminal.\n"
         "Exit status: 0 done, 1 bad input (nothing written), 2 the command line is wrong.\n";
}
