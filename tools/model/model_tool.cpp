// pelmira-model: loads a model file with the viewer's own loader and reports
// on it ("check") or lists what it loaded ("dump"), and makes model files from
// other 3-D formats ("import"), for the people who write model files and
// exporters. Exit status: 0 done, 1 not done, 2 misuse.
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Import.h"
#include "ImportTarget.h"
#include "ToolOptions.h"
#include "modelfile/Check.h"
#include "modelfile/Load.h"

namespace {

// The three commands return these and main hands them on as the process's exit status. kLoaded
// also stands for help shown and for a model written, kNotLoaded also for an import that failed.
constexpr int kLoaded = 0, kNotLoaded = 1, kMisuse = 2;

const char kHelp[] =
    "Usage: pelmira-model COMMAND FILE\n"
    "Checks and lists Pelmira model files with the viewer's own loader, and makes\n"
    "them from other 3-D model files.\n"
    "\n"
    "Commands:\n"
    "  check FILE       load FILE; show its counts, bounds, index range and problems\n"
    "  dump FILE        load FILE; list every value as loaded, one item a line\n"
    "  import IN OUT    make the model file OUT from IN (OBJ, PLY, STL, glTF, FBX, ...)\n"
    "\n"
    "  pelmira-model --help           show this help\n"
    "  pelmira-model --version        show the version\n"
    "  pelmira-model COMMAND --help   show help on a command\n"
    "\n"
    "Exit status: 0 the file loads (or was written), 1 it does not, 2 the command\n"
    "line is wrong.\n";

const char kCheckHelp[] =
    "Usage: pelmira-model check FILE\n"
    "Loads FILE as the viewer does and reports on it. After the loader's own line\n"
    "\"v=N i=T\" come the file name, the counts, the bounds of the positions as\n"
    "loaded (after the turn (x, y, z) -> (x, -z, y)), the range of the indices,\n"
    "and each problem found, with its line and column, or \"problems: none\".\n"
    "Problems include a model that does not sit in the viewer's frame (the\n"
    "ground square -0.5 to 0.5, height 0 at the ground), normals that are not\n"
    "of unit length, and normals that mostly face down.\n"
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

// The text stops where the option lines begin. ImportHelp sets the lines made from ImportTable
// between this head and the tail, so an option's help is edited in the table and only the usage
// lines here are kept by hand.
const char kImportHelpHead[] =
    "Usage: pelmira-model import IN OUT [--up y|z] [--fit | --no-fit | --scale S] [--no-simplify]\n"
    "                            [--keep-uv] [--follow-link] [--memory-limit MIB] [--time-limit S]\n"
    "Reads the 3-D model IN (any format Assimp reads: OBJ, PLY, STL, glTF, FBX,\n"
    "3DS, COLLADA, ...) and writes it as the model file OUT. The meshes are\n"
    "joined with their placements, made of triangles, and vertices that are the\n"
    "same in every value are joined. Normals the file lacks are made smooth.\n"
    "Colours come from the file, else from each material's colour and opacity,\n"
    "times its base-colour image sampled at each vertex, and are scaled so that\n"
    "the viewer's light shades them (docs/model-format.md). A material that\n"
    "would be wholly transparent is made opaque unless it asks to blend.\n"
    "Texture coordinates are laid flat over the ground, north up, as on the\n"
    "plan, so that the map image drapes over the model.\n"
    "IN is read in a separate process under a memory and a time limit; images\n"
    "and buffers it names are read only from IN's own folder.\n"
    "\n";

const char kImportHelpTail[] =
    "\n"
    "Prints what was read and written, a warning line for what was left out\n"
    "(points and lines, a second set of texture coordinates, animations) or\n"
    "could not be used, and the counts before and after a simplification with\n"
    "its error. OUT is written whole or not at all; a device or pipe is written\n"
    "into as it is. Refused: OUT that is IN itself, a folder, a read-only file\n"
    "or one in a read-only folder.\n"
    "\n"
    "Exit status: 0 written, 1 not written, 2 the command line is wrong.\n";

// What import's command line gives.
struct ImportCommand {
  ImportOptions options;
  // The word "y" or "z", or empty when --up is not given; main then leaves options.up at its
  // default.
  std::string up;
  // Zero means not given, as the table refuses a limit of 0; main turns it into bytes.
  double memoryMiB = 0;
  // fitGiven and scaleGiven record what was asked for, apart from options.fit, so that main can
  // refuse --fit together with --scale in either order.
  bool help = false, fitGiven = false, scaleGiven = false, followLink = false;
  std::vector<std::string> files;
};

// Every option of import once: its names, value, help and where it goes.
tool_options::CommandLine ImportTable(ImportCommand& c) {
  using namespace tool_options;
  // The options keep pointers and references into c, so c must outlive the table and must not move
  // while the table is in use.
  CommandLine line;
  line.operands = &c.files;
  line.options = {
      Flag("--help, -h", &c.help).Stops(),
      Choice("--up", {"y", "z"}, &c.up)
          .Help("the up axis of IN; without it: the file's own where it\n"
                "says (FBX), else z for STL, PLY, OFF, 3MF, AMF and Blender\n"
                "files, y for the others (3DS, IFC, DXF arrive y-up)"),
      Flag("--fit", [&c] { c.options.fit = c.fitGiven = true; })
          .Help("centre the model on the viewer's ground square, ground at\n"
                "height 0, its longer ground side 1 unit long, or shorter\n"
                "so that it stands at most 0.25 tall, below the 3-D view's\n"
                "start (the default)"),
      Flag("--no-fit", [&c] { c.options.fit = c.fitGiven = false; }).Help("keep the model's own units and place"),
      Number("--scale", "S", 0, INFINITY, &c.options.scale)
          .Above(0)
          .Needs("a number")
          .Then([&c](const std::string&, std::string&) {
            // A scale replaces the fit, but fitGiven stays as it was: "--fit --scale 2" and
            // "--scale 2 --fit" both reach main with both marks set and are refused there. The
            // assignment below also gives the true that accepts the value.
            c.options.fit = false;
            return c.scaleGiven = true;
          })
          .Help("keep its place, but multiply its size by S"),
      Flag("--no-simplify", [&c] { c.options.simplify = false; })
          .Help("refuse a model of more than 65,536 vertices instead of\n"
                "simplifying it until it fits"),
      Flag("--keep-uv", &c.options.keepUv)
          .Help("keep the file's own texture coordinates (when every mesh\n"
                "has them) instead of laying them over the ground"),
      Flag("--follow-link", &c.followLink)
          .Help("when OUT is a symbolic link, write the file it points to;\n"
                "without it such an OUT is refused"),
      Number("--memory-limit", "MIB", 0, 1 << 30, &c.memoryMiB)
          .Above(0)
          .Needs("a number")
          .Help("the reader's memory, in MiB (default: 1024 and 16\n"
                "times the size of IN)"),
      Number("--time-limit", "S", 0, INFINITY, &c.options.seconds)
          .Above(0)
          .Needs("a number")
          .Help("the reader's time, in seconds (default 120)"),
  };
  return line;
}

// check and dump take their file and --help.
tool_options::CommandLine FileTable(ImportCommand& c) {
  // Only files and help of c are filled here. No limit is set on the operands, so Parse gathers
  // them all and main counts them and words the error.
  tool_options::CommandLine line;
  line.operands = &c.files;
  line.options = {tool_options::Flag("--help, -h", &c.help).Stops()};
  return line;
}

std::string ImportHelp() {
  // Nothing is parsed into scratch; it only gives the table's pointers something to point at,
  // since HelpLines reads no more than names, values and help. The width 13 is the length of
  // "--no-simplify".
  ImportCommand scratch;
  return kImportHelpHead + tool_options::HelpLines(ImportTable(scratch), 13) + kImportHelpTail;
}

int Misuse(const std::string& what, const char* command) {
  // The format has no space before --help, so the command brings its own: "check" gives
  // 'pelmira-model check --help', and a null command gives 'pelmira-model --help'. The joined
  // string is a temporary that lives until fprintf returns.
  std::fprintf(stderr, "pelmira-model: %s (try 'pelmira-model %s--help')\n", what.c_str(),
               command ? (std::string(command) + " ").c_str() : "");
  return kMisuse;
}

// Loads path with the viewer's loader, after the checker, whose verdict is the
// same loader's, took it; on failure says why on standard error.
bool Load(const char* path, modelfile::ModelFindings& findings, modelfile::Arrays& model) {
  // The findings go back to the caller even when the file is taken, because its problems do not
  // stop the load; Check and Dump print them in their own ways.
  findings = modelfile::ExamineModelFile(path);
  std::string why = findings.refusal;
  if (why.empty()) {
    if (modelfile::Load(path, model, true).verdict == modelfile::Verdict::kLoaded) return true;
    // Standard output may still hold buffered text; flushing it first keeps the error line after
    // it when both streams go to one place.
    std::fflush(stdout);
    // The checker took the file a moment ago, so a refusal by the second reading is put down to a
    // change in between.
    why = "the file changed while it was read";
  }
  std::fprintf(stderr, "pelmira-model: %s: %s\n", path, why.c_str());
  return false;
}

// Starts inside out, so the first finite value sets both ends: Add(2) gives 2 to 2, then Add(-1)
// gives -1 to 2. NaN and infinities are passed over, and low above high means that no finite value
// has come.
struct Range {
  float low = INFINITY, high = -INFINITY;
  void Add(float v) {
    if (std::isfinite(v)) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
};

int Check(const char* path, modelfile::Arrays& model) {
  modelfile::ModelFindings findings;
  if (!Load(path, findings, model)) return kNotLoaded;
  const int n = model.vertices, t = model.triangles;
  std::printf("file: %s\nvertices: %d\ntriangles: %d\n", path, n, t);
  Range axes[3];
  // Positions lie flat as x, y, z for each vertex, so k % 3 picks the axis: k = 7 is the y of
  // vertex 2.
  for (int k = 0; k < 3 * n; ++k) axes[k % 3].Add(model.positions[k]);
  if (n == 0 || axes[0].low > axes[0].high) {
    std::printf("bounds: none\n");
  } else {
    std::printf("bounds: x %g to %g, y %g to %g, z %g to %g\n", axes[0].low, axes[0].high, axes[1].low, axes[1].high,
                axes[2].low, axes[2].high);
  }
  // With no triangles minmax_element would return the end of an empty range, which must not be
  // dereferenced.
  if (t == 0) {
    std::printf("indices: none\n");
  } else {
    // low and high are pointers into the index array, not values. The cast makes the
    // multiplication by 3 run in size_t rather than int.
    const auto [low, high] = std::minmax_element(model.indices, model.indices + 3 * static_cast<size_t>(t));
    std::printf("indices: %d to %d\n", *low, *high);
  }
  // Problems are reported but do not change the status: a file that loads gives 0 however many
  // there are.
  if (findings.problems.empty()) std::printf("problems: none\n");
  for (const std::string& problem : findings.problems) std::printf("problem: %s\n", problem.c_str());
  return kLoaded;
}

int Dump(const char* path, modelfile::Arrays& model) {
  // stdout goes on using this buffer after Dump returns, until the program ends, so it must be
  // static and not on the stack.
  static char buffer[1 << 16];
  // setvbuf has to come before any output on the stream, hence before Load. Full buffering gathers
  // the many short lines into 64 KiB writes, on a terminal too.
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  modelfile::ModelFindings findings;
  if (!Load(path, findings, model)) return kNotLoaded;
  const int n = model.vertices, t = model.triangles;
  std::printf("vertices %d\ntriangles %d\n", n, t);
  // The arrays are flat, and v is pointed at each float array in turn with that array's stride: 3
  // for positions and normals, 2 for texture coordinates. Vertex 2 has its position at v[6] to
  // v[8] and its texture coordinates at v[4] and v[5].
  const float* v = model.positions;
  for (int k = 0; k < n; ++k) std::printf("position %d %.9g %.9g %.9g\n", k, v[3 * k], v[3 * k + 1], v[3 * k + 2]);
  v = model.normals;
  for (int k = 0; k < n; ++k) std::printf("normal %d %.9g %.9g %.9g\n", k, v[3 * k], v[3 * k + 1], v[3 * k + 2]);
  // Four bytes a vertex; they are promoted to int when passed to printf, so %d prints them as
  // numbers.
  const uint8_t* c = model.colours;
  for (int k = 0; k < n; ++k)
    std::printf("colour %d %d %d %d %d\n", k, c[4 * k], c[4 * k + 1], c[4 * k + 2], c[4 * k + 3]);
  v = model.texcoords;
  for (int k = 0; k < n; ++k) std::printf("texcoord %d %.9g %.9g\n", k, v[2 * k], v[2 * k + 1]);
  // Three 16-bit vertex numbers a triangle: triangle 2 is i[6], i[7] and i[8].
  const uint16_t* i = model.indices;
  for (int j = 0; j < t; ++j) std::printf("index %d %d %d %d\n", j, i[3 * j], i[3 * j + 1], i[3 * j + 2]);
  // The listing may still sit in the large buffer; without this the warning could appear in the
  // middle of it or ahead of it.
  std::fflush(stdout);
  // Only the first problem is shown here, and on standard error, so that the listing stays plain
  // to read by program; check shows them all.
  if (!findings.problems.empty())
    std::fprintf(stderr, "pelmira-model: %s: warning: %s\n", path, findings.problems.front().c_str());
  return kLoaded;
}

// Thousands apart, for counts people read.
std::string Count(size_t v) {
  const std::string digits = std::to_string(v);
  std::string out;
  for (size_t k = 0; k < digits.size(); ++k) {
    // A comma goes in where the digits still to come are a multiple of three: 1234567 has 6 left
    // at k = 1 and 3 left at k = 4, giving 1,234,567. The test k > 0 keeps 123456 from starting
    // with a comma.
    if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
    out += digits[k];
  }
  return out;
}

int Import(const char* in, const char* out, const ImportOptions& options, bool followLink) {
  Mesh mesh;
  ImportReport report;
  std::string error;
  ImportTarget target;
  // The target is chosen first, so an OUT that is refused costs no reading of IN. Whichever step
  // fails leaves its reason in error, and the || stops there.
  if (!ChooseImportTarget(in, out, followLink, target, error) || !ImportModel(in, options, mesh, report, error)) {
    std::fprintf(stderr, "pelmira-model: %s\n", error.c_str());
    return kNotLoaded;
  }
  std::printf("read: %s, %s up: %s vertices, %s triangles\n", in, report.upIsZ ? "z" : "y",
              Count(report.verticesBefore).c_str(), Count(report.trianglesBefore).c_str());
  // Warnings go to standard error and leave the status alone; the model is still written.
  for (const std::string& warning : report.warnings)
    std::fprintf(stderr, "pelmira-model: %s: warning: %s\n", in, warning.c_str());
  if (report.texturesBaked > 0)
    std::printf("colours: %zu image%s baked into the vertex colours\n", report.texturesBaked,
                report.texturesBaked == 1 ? "" : "s");
  if (report.madeNormals) std::printf("normals: made smooth where the file has none\n");
  if (report.flatTexcoords) std::printf("texture coordinates: laid flat over the ground, north up\n");
  if (report.simplified) {
    // simplifyError is multiplied by 100 for show: 0.0123 prints as 1.23%.
    std::printf(
        "simplified: %s vertices and %s triangles to %s vertices and %s triangles, error %.3g%% of the "
        "model's size\n",
        Count(report.verticesBefore).c_str(), Count(report.trianglesBefore).c_str(),
        Count(report.verticesAfter).c_str(), Count(report.trianglesAfter).c_str(), 100.0 * report.simplifyError);
  }
  // The lines above are already printed by now, so a failed write shows as an error line and
  // status 1 after a normal "read:" line.
  if (!WriteImportTarget(mesh, target, error)) {
    std::fprintf(stderr, "pelmira-model: %s\n", error.c_str());
    return kNotLoaded;
  }
  // These counts come from the mesh itself, so they are the ones written, after any
  // simplification.
  std::printf("wrote: %s: %s vertices, %s triangles%s\n", out, Count(mesh.vertexCount()).c_str(),
              Count(mesh.triangleCount()).c_str(), options.fit ? ", fitted to the viewer's frame" : "");
  return kLoaded;
}

// Serves only the first argument, where no command has been named; after a command, the tables'
// own "--help, -h" flag does this work.
bool IsHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

}  // namespace

int main(int argc, char** argv) {
  // An import moves arrays of tens of megabytes from step to step: taken from
  // and given back to the heap, not mapped and unmapped afresh, their pages
  // are touched once.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  // Free memory at the top of the heap goes back to the system only beyond 512 MiB. The shifted
  // value, 536,870,912, still fits the int that mallopt takes.
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  if (argc < 2) return Misuse("no command given", nullptr);
  if (IsHelp(argv[1])) {
    std::fputs(kHelp, stdout);
    return kLoaded;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::puts("pelmira-model " PELMIRA_VERSION);
    return kLoaded;
  }
  const char* command = argv[1];
  // Once the test below has refused every other word, neither check nor import means dump; the
  // choices further down rely on that.
  const bool check = std::strcmp(command, "check") == 0, import = std::strcmp(command, "import") == 0;
  if (!check && !import && std::strcmp(command, "dump") != 0) {
    // A leading '-' only changes the wording. The command passed is null, so the hint points to
    // the general help.
    if (command[0] == '-') return Misuse(std::string("unknown option '") + command + "'", nullptr);
    return Misuse(std::string("unknown command '") + command + "'", nullptr);
  }
  ImportCommand c;
  std::string error;
  if (!tool_options::Parse(import ? ImportTable(c) : FileTable(c), std::vector<std::string>(argv + 2, argv + argc),
                           error))
    return Misuse(error, command);
  // Looked at before the files are counted, so "import --help" works without IN and OUT. The flag
  // stops the parsing, so whatever follows it is not examined.
  if (c.help) {
    // The string from ImportHelp lives to the end of the whole expression, so its c_str() stays
    // valid while fputs runs.
    std::fputs(check ? kCheckHelp : import ? ImportHelp().c_str() : kDumpHelp, stdout);
    return kLoaded;
  }
  // The table lets through only "y" and "z", so what is not "y" is "z".
  if (!c.up.empty()) c.options.up = c.up == "y" ? ImportOptions::Up::Y : ImportOptions::Up::Z;
  // Fractions of a MiB count: 0.5 becomes 524,288 bytes. The table's top of 1 << 30 MiB is 2 to
  // the 50th bytes, well within a uint64_t.
  if (c.memoryMiB > 0) c.options.memoryBytes = static_cast<uint64_t>(c.memoryMiB * (1 << 20));
  const std::vector<std::string>& files = c.files;
  // Neither mark can be set under check or dump, whose table has no such options. --no-fit beside
  // --scale is accepted, as it clears fitGiven.
  if (c.fitGiven && c.scaleGiven)
    return Misuse("--scale keeps the model's own place; it does not go with --fit", command);
  if (import) {
    if (files.size() != 2) return Misuse(files.size() < 2 ? "import needs IN and OUT" : "IN and OUT only", command);
    return Import(files[0].c_str(), files[1].c_str(), c.options, c.followLink);
  }
  if (files.empty()) return Misuse("no FILE given", command);
  if (files.size() > 1) return Misuse("one FILE only", command);
  // main owns the arrays: Check and Dump fill and read them but do not free them, even when
  // loading fails, so Release below must run on every status.
  modelfile::Arrays model;
  const int status = check ? Check(files[0].c_str(), model) : Dump(files[0].c_str(), model);
  modelfile::Release(model);
  return status;
}
