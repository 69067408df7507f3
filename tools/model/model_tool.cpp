// pelmira-model: loads a model file with the viewer's own loader and reports
// on it ("check") or lists what it loaded ("dump"), for the people who write
// model files and exporters. Exit status: 0 loaded, 1 not loaded, 2 misuse.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "data.h"
#include "model_check.h"

namespace {

constexpr int kLoaded = 0, kNotLoaded = 1, kMisuse = 2;

const char kHelp[] =
    "Usage: pelmira-model COMMAND FILE\n"
    "Checks and lists Pelmira model files with the viewer's own loader.\n"
    "\n"
    "Commands:\n"
    "  check FILE   load FILE; show its counts, bounds, index range and problems\n"
    "  dump FILE    load FILE; list every value as loaded, one item a line\n"
    "\n"
    "  pelmira-model --help           show this help\n"
    "  pelmira-model COMMAND --help   show help on a command\n"
    "\n"
    "Exit status: 0 the file loads, 1 it does not, 2 the command line is wrong.\n";

const char kCheckHelp[] =
    "Usage: pelmira-model check FILE\n"
    "Loads FILE as the viewer does and reports on it. After the loader's own line\n"
    "\"v=N i=T\" come the file name, the counts, the bounds of the positions as\n"
    "loaded (after the turn (x, y, z) -> (x, -z, y)), the range of the indices,\n"
    "and each problem found, with its line and column, or \"problems: none\".\n"
    "When the file does not load, one line on standard error says why.\n"
    "\n"
    "Exit status: 0 the file loads, 1 it does not, 2 the command line is wrong.\n";

const char kDumpHelp[] =
    "Usage: pelmira-model dump FILE\n"
    "Loads FILE as the viewer does and lists the arrays as loaded. After the\n"
    "loader's own line \"v=N i=T\" come, one item a line:\n"
    "  vertices N\n"
    "  triangles T\n"
    "  position K x y z      for each vertex K, as loaded (turned)\n"
    "  normal K x y z\n"
    "  colour K r g b a\n"
    "  texcoord K s t\n"
    "  index J a b c         for each triangle J\n"
    "every position first, then every normal, and so on. Floats are printed\n"
    "with %.9g, so they read back to the same bits; integers in decimal.\n"
    "A file that loads with problems gets one warning line on standard error.\n"
    "\n"
    "Exit status: 0 the file loads, 1 it does not, 2 the command line is wrong.\n";

int Misuse(const std::string& what, const char* command) {
  std::fprintf(stderr, "pelmira-model: %s (try 'pelmira-model %s--help')\n", what.c_str(),
               command ? (std::string(command) + " ").c_str() : "");
  return kMisuse;
}

// Loads path; on failure says why on standard error.
bool Load(const char* path) {
  if (SetupModelData(path)) return true;
  std::fflush(stdout);
  std::string why = ExamineModelFile(path).refusal;
  if (why.empty()) why = "the model's arrays could not be allocated";
  std::fprintf(stderr, "pelmira-model: %s: %s\n", path, why.c_str());
  return false;
}

struct Range {
  float low = INFINITY, high = -INFINITY;
  void Add(float v) {
    if (std::isfinite(v)) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
};

int Check(const char* path) {
  if (!Load(path)) return kNotLoaded;
  const int n = num_model_vertices, t = num_model_indicies;
  std::printf("file: %s\nvertices: %d\ntriangles: %d\n", path, n, t);
  Range axes[3];
  for (int k = 0; k < 3 * n; ++k) axes[k % 3].Add(model_vertices[k]);
  if (n == 0 || axes[0].low > axes[0].high) {
    std::printf("bounds: none\n");
  } else {
    std::printf("bounds: x %g to %g, y %g to %g, z %g to %g\n", axes[0].low, axes[0].high, axes[1].low, axes[1].high,
                axes[2].low, axes[2].high);
  }
  if (t == 0) {
    std::printf("indices: none\n");
  } else {
    const auto [low, high] = std::minmax_element(model_indicies, model_indicies + 3 * t);
    std::printf("indices: %d to %d\n", *low, *high);
  }
  const ModelFindings findings = ExamineModelFile(path);
  if (findings.problems.empty()) std::printf("problems: none\n");
  for (const std::string& problem : findings.problems) std::printf("problem: %s\n", problem.c_str());
  return kLoaded;
}

int Dump(const char* path) {
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  if (!Load(path)) return kNotLoaded;
  const int n = num_model_vertices, t = num_model_indicies;
  std::printf("vertices %d\ntriangles %d\n", n, t);
  const float* v = model_vertices;
  for (int k = 0; k < n; ++k) std::printf("position %d %.9g %.9g %.9g\n", k, v[3 * k], v[3 * k + 1], v[3 * k + 2]);
  v = model_normals;
  for (int k = 0; k < n; ++k) std::printf("normal %d %.9g %.9g %.9g\n", k, v[3 * k], v[3 * k + 1], v[3 * k + 2]);
  const uint8_t* c = model_colours;
  for (int k = 0; k < n; ++k) std::printf("colour %d %d %d %d %d\n", k, c[4 * k], c[4 * k + 1], c[4 * k + 2], c[4 * k + 3]);
  v = model_texture_coords;
  for (int k = 0; k < n; ++k) std::printf("texcoord %d %.9g %.9g\n", k, v[2 * k], v[2 * k + 1]);
  const uint16_t* i = model_indicies;
  for (int j = 0; j < t; ++j) std::printf("index %d %d %d %d\n", j, i[3 * j], i[3 * j + 1], i[3 * j + 2]);
  std::fflush(stdout);
  const ModelFindings findings = ExamineModelFile(path);
  if (!findings.problems.empty())
    std::fprintf(stderr, "pelmira-model: %s: warning: %s\n", path, findings.problems.front().c_str());
  return kLoaded;
}

bool IsHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Misuse("no command given", nullptr);
  if (IsHelp(argv[1])) {
    std::fputs(kHelp, stdout);
    return kLoaded;
  }
  const char* command = argv[1];
  const bool check = std::strcmp(command, "check") == 0;
  if (!check && std::strcmp(command, "dump") != 0) return Misuse(std::string("unknown command '") + command + "'", nullptr);
  const char* file = nullptr;
  bool options = true;
  for (int k = 2; k < argc; ++k) {
    const char* arg = argv[k];
    if (options && IsHelp(arg)) {
      std::fputs(check ? kCheckHelp : kDumpHelp, stdout);
      return kLoaded;
    }
    if (options && std::strcmp(arg, "--") == 0) {
      options = false;
    } else if (options && arg[0] == '-' && arg[1] != '\0') {
      return Misuse(std::string("unknown option '") + arg + "'", command);
    } else if (file != nullptr) {
      return Misuse("one FILE only", command);
    } else {
      file = arg;
    }
  }
  if (file == nullptr) return Misuse("no FILE given", command);
  const int status = check ? Check(file) : Dump(file);
  FreeModelData();
  return status;
}
