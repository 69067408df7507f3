// pelmira-makeplace OUTDIR [--heights FILE] [--view FILE THETA PHI HEIGHT]
// Writes map1.png, map2.png, map1.txt and map2c.txt into OUTDIR. For tuning
// by eye, --heights also writes a top-down height picture of the 3-D model
// and --view a picture of it textured and lit as the viewer's camera sees it.
#include <cstdio>
#include <string>
#include <vector>

#include "Models.h"
#include "Paint.h"
#include "Place.h"
#include "Png.h"
#include "Preview.h"
#include "ToolOptions.h"

namespace {
constexpr uint64_t kSeed = 20240611;

bool savePng(const std::string& path, const place::Image& img, int step = 1) {
  std::string error;
  if (place::writePng(path, place::toPixels(img, step), error)) return true;
  std::fprintf(stderr, "pelmira-makeplace: %s\n", error.c_str());
  return false;
}

bool saveModel(const std::string& path, const place::Mesh& mesh) {
  std::string error;
  const bool ok = place::writeModel(mesh, path, error);
  if (!ok) std::fprintf(stderr, "pelmira-makeplace: %s\n", error.c_str());
  return ok;
}

struct Options {
  // A list because the parser collects operands; Table allows one, and an empty list means OUTDIR
  // was not given.
  std::vector<std::string> dir;  // OUTDIR
  std::string heights, view;
  double theta = 0, phi = 0, height = 0.4;
  bool help = false, version = false;
};

// The table holds pointers into o, and the --view handler a reference to it, so o must outlive the
// returned CommandLine.
tool_options::CommandLine Table(Options& o) {
  using namespace tool_options;
  CommandLine line;
  line.operands = &o.dir;
  line.maxOperands = 1;
  line.options = {
      Text("--heights", "FILE", &o.heights).Help("also a top-down height picture of the 3-D model"),
      Values("--view", "FILE THETA PHI HEIGHT",
             [&o](const std::vector<std::string>& v, std::string& error) {
               // v[0] is the file and v[1] to v[3] the numbers, so angles[k] pairs with v[k + 1];
               // the first that does not parse is named in the error.
               o.view = v[0];
               double* angles[] = {&o.theta, &o.phi, &o.height};
               for (int k = 0; k < 3; ++k)
                 if (!ToNumber(v[k + 1], *angles[k])) {
                   error = "--view takes FILE and the numbers THETA PHI HEIGHT, not '" + v[k + 1] + "'";
                   return false;
                 }
               return true;
             })
          .Help("also the 3-D model as the viewer's camera sees it"),
      Flag("--help", &o.help).Stops().Help("show this text and quit"),
      Flag("--version", &o.version).Stops().Help("show the version and quit"),
  };
  return line;
}

std::string Usage() {
  // The table needs somewhere to point even when only its help texts are wanted.
  Options scratch;
  return "Usage: pelmira-makeplace OUTDIR [--heights FILE] [--view FILE THETA PHI HEIGHT]\n"
         "Writes map1.png, map2.png, map1.txt and map2c.txt into the folder OUTDIR.\n" +
         tool_options::HelpLines(Table(scratch), 15);
}

int usage(const std::string& problem) {
  std::fprintf(stderr, "pelmira-makeplace: %s\n%s", problem.c_str(), Usage().c_str());
  // Exit code 2 is for a bad command line; main returns 1 when painting or saving fails.
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  Options opt;
  std::string problem;
  if (!tool_options::Parse(Table(opt), std::vector<std::string>(argv + 1, argv + argc), problem)) return usage(problem);
  // Answered before the check for OUTDIR, so help and version need no folder.
  if (opt.help) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (opt.version) {
    std::puts("pelmira-makeplace " PELMIRA_VERSION);
    return 0;
  }
  if (opt.dir.empty()) return usage("give the folder to write into");
  const std::string& dir = opt.dir[0];
  const place::Place pl = place::makePlace(kSeed);

  place::Image street(place::kMapSize, place::kMapSize);
  std::string error;
  // The street map is painted in memory before anything is saved: if a font cannot be opened, the
  // run ends with no output written.
  if (!place::paintStreetMap(pl, PLACE_FONT_DIR, street, error)) {
    std::fprintf(stderr, "pelmira-makeplace: %s\n", error.c_str());
    return 1;
  }
  // The street map, the relief and the satellite picture all come from the same pl, so they show
  // one place; the plan model is built without it.
  const place::Mesh plan = place::planModel();
  const place::Mesh relief = place::reliefModel(pl);
  const place::Image satellite = place::paintSatellite(pl, kSeed);
  bool ok = savePng(dir + "/map1.png", satellite, 2);
  // Each save stands to the left of && ok, so it runs even after an earlier one failed, while ok
  // stays false once any has failed.
  ok = savePng(dir + "/map2.png", street) && ok;
  ok = saveModel(dir + "/map1.txt", plan) && ok;
  ok = saveModel(dir + "/map2c.txt", relief) && ok;
  if (!opt.heights.empty()) ok = savePng(opt.heights, place::heightPicture(relief)) && ok;
  if (!opt.view.empty())
    ok = savePng(opt.view, place::preview(relief, satellite, opt.theta, opt.phi, opt.height)) && ok;
  // Printed even if a save failed; only the exit code and the messages on stderr tell of that.
  std::printf("map1.txt: %zu vertices, %zu triangles\n", plan.pos.size(), plan.tri.size());
  std::printf("map2c.txt: %zu vertices, %zu triangles\n", relief.pos.size(), relief.tri.size());
  return ok ? 0 : 1;
}
