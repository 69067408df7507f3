// pelmira-makeplace OUTDIR [--heights FILE] [--view FILE THETA PHI HEIGHT]
// Writes map1.png, map2.png, map1.txt and map2c.txt into OUTDIR. For tuning
// by eye, --heights also writes a top-down height picture of the 3-D model
// and --view a picture of it textured and lit as the viewer's camera sees it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Models.h"
#include "Paint.h"
#include "Place.h"
#include "Png.h"
#include "Preview.h"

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

const char kUsage[] =
    "Usage: pelmira-makeplace OUTDIR [--heights FILE] [--view FILE THETA PHI HEIGHT]\n"
    "Writes map1.png, map2.png, map1.txt and map2c.txt into the folder OUTDIR.\n"
    "  --heights FILE   also a top-down height picture of the 3-D model\n"
    "  --view FILE THETA PHI HEIGHT   also the 3-D model as the viewer's camera sees it\n"
    "  --help           show this text and quit\n"
    "  --version        show the version and quit\n";

int usage(const std::string& problem = "") {
  if (!problem.empty()) std::fprintf(stderr, "pelmira-makeplace: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

struct Options {
  std::string dir, heights, view;
  double theta = 0, phi = 0, height = 0.4;
};

// Answers the problem with the command line, or "".
std::string parse(int argc, char** argv, Options& o) {
  if (argc < 2) return "give the folder to write into";
  o.dir = argv[1];
  // A folder named like an option is almost always a mistake.
  if (o.dir.rfind("-", 0) == 0) return "unknown option '" + o.dir + "'";
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--heights" && i + 1 < argc) {
      o.heights = argv[++i];
    } else if (a == "--view" && i + 4 < argc) {
      o.view = argv[++i];
      o.theta = std::atof(argv[++i]);
      o.phi = std::atof(argv[++i]);
      o.height = std::atof(argv[++i]);
    } else {
      return (a.rfind("-", 0) == 0 ? "unknown option or missing value: '" : "unexpected argument '") + a + "'";
    }
  }
  return "";
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::puts("pelmira-makeplace " PELMIRA_VERSION);
    return 0;
  }
  Options opt;
  const std::string problem = parse(argc, argv, opt);
  if (!problem.empty()) return usage(problem);
  const std::string& dir = opt.dir;
  const place::Place pl = place::makePlace(kSeed);

  place::Image street(place::kMapSize, place::kMapSize);
  std::string error;
  if (!place::paintStreetMap(pl, PLACE_FONT_DIR, street, error)) {
    std::fprintf(stderr, "pelmira-makeplace: %s\n", error.c_str());
    return 1;
  }
  const place::Mesh plan = place::planModel();
  const place::Mesh relief = place::reliefModel(pl);
  const place::Image satellite = place::paintSatellite(pl, kSeed);
  bool ok = savePng(dir + "/map1.png", satellite, 2);
  ok = savePng(dir + "/map2.png", street) && ok;
  ok = saveModel(dir + "/map1.txt", plan) && ok;
  ok = saveModel(dir + "/map2c.txt", relief) && ok;
  if (!opt.heights.empty()) ok = savePng(opt.heights, place::heightPicture(relief)) && ok;
  if (!opt.view.empty())
    ok = savePng(opt.view, place::preview(relief, satellite, opt.theta, opt.phi, opt.height)) && ok;
  std::printf("map1.txt: %zu vertices, %zu triangles\n", plan.pos.size(), plan.tri.size());
  std::printf("map2c.txt: %zu vertices, %zu triangles\n", relief.pos.size(), relief.tri.size());
  return ok ? 0 : 1;
}
