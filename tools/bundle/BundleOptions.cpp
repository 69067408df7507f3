/*
 * Describes the command line as one table of options and uses it twice, to parse arguments and to
 * print the help. The entries write straight into a BundleOptions through pointers and callbacks,
 * so a successful parse leaves nothing to copy. The overlay style is state shared between two
 * entries: one sets it, the other stores a copy of it beside each overlay file. After parsing come
 * the checks that no single entry can make, namely that the required options were given at all.
 */
#include "BundleOptions.h"

#include "Overlay.h"
#include "ToolOptions.h"

namespace {

// Every option once. `style` is the --overlay-style in force for the
// --overlay files that follow it.
tool_options::CommandLine Table(BundleOptions& out, std::string& style) {
  using namespace tool_options;
  // The entries keep pointers to fields of `out`, and the lambdas refer to the caller's `out` and
  // `style`, so both must outlive the returned table.
  CommandLine line;
  line.maxOperands = 0;
  line.quoteUnknown = false;
  // The numbers in the help texts are written by hand: a changed limit or default needs its text
  // changed too. --nodata also sets a flag, because 0 is a valid no-data value and cannot stand
  // for "not given".
  line.options = {
      Flag("--help, -h", &out.help).Stops(),
      Flag("--version", &out.version).Stops(),
      Text("--dem", "DEM", &out.dem).Help("heights: any raster GDAL reads (GeoTIFF, ASCII grid, a PNG height map...)"),
      Text("--image", "IMAGE", &out.image)
          .Help("the satellite view (map1.png): an orthophoto or any raster GDAL reads,\n"
                "in any coordinate system; without geo-reference it covers the DEM;\n"
                "without it map1.png is a relief coloured by height"),
      Text("--map", "MAP", &out.map)
          .Help("the street map (map2.png), taken the same way; without it map2.png is a\n"
                "shaded relief coloured by height"),
      List("--add", "MODEL", &out.models)
          .Help("a 3-D model file (any format the model importer reads) in the DEM's\n"
                "coordinate system, merged into the 3-D model; may be given again"),
      Text("-o, --out", "DIR", &out.out)
          .Help("the bundle folder: new, empty or an earlier bundle; written whole or not at all"),
      Whole("--posts", "N", 2, kMaxPosts, &out.posts)
          .Help("at most N terrain posts along the longer side (2 to 256, default 256)"),
      Whole("--texture", "N", kMinTexture, kMaxTexture, &out.texture)
          .Help("image side, a power of two from 16 to 4096 (default: the image's own\n"
                "resolution over the terrain, rounded up, at most 4096)")
          .Then([&out](const std::string& value, std::string& error) {
            // A power of two has a single bit set, so clearing its lowest bit leaves 0: 1024 &
            // 1023 is 0, but 1000 & 999 is 992. The default 0, which means "choose a size", is
            // outside the option's range and cannot be typed.
            if ((out.texture & (out.texture - 1)) == 0) return true;
            error = "--texture takes a power of two from 16 to 4096, not " + value;
            return false;
          }),
      Number("--exaggerate", "F", 0.01, 100, &out.exaggerate).Help("vertical exaggeration (default 1)"),
      Number("--height-scale", "S", 1e-9, 1e9, &out.heightScale)
          .Help("metres a DEM unit, e.g. for a PNG height map (default 1)"),
      Number("--cell-size", "M", 1e-9, 1e9, &out.cellSize)
          .Help("metres a cell for a DEM without geo-reference (default 1)"),
      Values("--overlay", "FILE",
             [&out, &style](const std::vector<std::string>& v, std::string&) {
               // Both lists grow together, since BuildBundle pairs them by index. With --overlay a
               // --overlay-style #00ff00,2 --overlay b, the styles become "" and "#00ff00,2".
               out.overlays.push_back(v[0]);
               out.overlayStyles.push_back(style);
               return true;
             })
          .Repeats()
          .Help("tracks, outlines and named points from a vector file (GPX, KML, GeoJSON,\n"
                "Shapefile, GeoPackage...) in any coordinate system, drawn into both maps;\n"
                "its tracks are kept in place.json for pelmira-tour; may be given again"),
      Values("--overlay-style", "S",
             [&style](const std::vector<std::string>& v, std::string& error) {
               // The parsed style is dropped: parsing here only makes a bad one fail as a command
               // line error, before any input is opened. The text is what is kept, and BuildBundle
               // parses it again.
               OverlayStyle parsed;
               style = v[0];
               return ParseOverlayStyle(v[0], parsed, error);
             })
          .Repeats()
          .Help("#RRGGBB[,WIDTH] for the --overlay files after it (default #d02020,3)"),
      Text("--label-field", "F", &out.labelField).Help("the field that names a point (default name)"),
      Number("--nodata", "V", -3.5e38, 3.5e38, &out.noData)
          .Help("the DEM's no-data value (default: the one the file declares, if any)")
          .Then([&out](const std::string&, std::string&) { return out.hasNoData = true; }),
      Number("--memory-limit", "MIB", 64, 1 << 24, &out.memoryMiB)
          .Help("memory for reading the inputs (default: 2048 MiB and 8 times their size)"),
      Number("--time-limit", "S", 1, 1e6, &out.seconds).Help("seconds for making the bundle (default 900)"),
      Number("--max-cells", "N", 1e4, 1e13, &out.maxCells)
          .Help("the most raster cells one input may cost to read (default 268435456);\n"
                "a larger raster needs overviews (gdaladdo) or a larger N"),
  };
  return line;
}

}  // namespace

bool ParseBundleOptions(const std::vector<std::string>& args, BundleOptions& out, std::string& error) {
  // Empty until a style is given, which gives earlier overlays the default.
  std::string style;
  if (!tool_options::Parse(Table(out, style), args, error)) return false;
  // Must come before the checks below, or --help alone would fail for want of --dem. Callers have
  // to look at these flags first, as the paths may be empty.
  if (out.help || out.version) return true;
  if (out.dem.empty()) error = "--dem DEM is missing";
  else if (out.out.empty()) error = "-o DIR is missing";
  // Relies on `error` being empty on entry: text left from before would turn a good command line
  // into a failure.
  return error.empty();
}

std::string BundleHelp() {
  // Targets for the table to bind to; nothing is parsed into them.
  BundleOptions scratch;
  std::string style;
  return "Usage: pelmira-bundle --dem DEM [--image IMAGE] [--map MAP] [--add MODEL ...] -o DIR [options]\n"
         "Makes a Pelmira resource bundle in DIR from a terrain model and imagery.\n"
         "\n" +
         tool_options::HelpLines(Table(scratch, style)) +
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
