#include "BundleMaker.h"

#include <cpl_conv.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>

#include "BundleFolder.h"
#include "Contain.h"
#include "DemTerrain.h"
#include "Imagery.h"
#include "Import.h"
#include "InputFiles.h"
#include "Mesh.h"
#include "PlaceOutput.h"

namespace {

namespace fs = std::filesystem;

// The reading child's memory: room for GDAL's drivers, the images at the
// largest texture and the model importer, and more in proportion to the inputs.
constexpr uint64_t kMemoryFloor = uint64_t(2048) << 20;
constexpr uint64_t kMemoryPerByte = 8;

const char* const kTemplateFiles[] = {"Info.json", "MainWindow.json"};

bool CopyFile(const std::string& from, const std::string& to, std::string& error) {
  std::error_code ec;
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) {
    error = to + ": cannot copy " + from + ": " + ec.message();
    return false;
  }
  return true;
}

std::string FindTemplates(const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    bool all = true;
    for (const char* f : kTemplateFiles) {
      struct stat st;
      all = all && stat((dir + "/" + f).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (all) return dir;
  }
  return "";
}

// Turns a model given in the DEM's coordinates (file axes: x east, y up in
// metres, z south) into the bundle's frame, as the terrain; texture
// coordinates from where it stands, so the images lie over it as over the ground.
void PlaceModel(const GroundFrame& frame, Mesh& mesh) {
  for (size_t v = 0; v < mesh.vertexCount(); ++v) {
    float* p = &mesh.positions[3 * v];
    const double x = p[0], y = -static_cast<double>(p[2]), metres = p[1];
    frame.ToFile(x, y, metres, p);
    mesh.texcoords[2 * v] = frame.S(x);
    mesh.texcoords[2 * v + 1] = frame.T(y);
    float* n = &mesh.normals[3 * v];
    // Normals under a scale that differs by axis: divide by the scale.
    const double k[3] = {n[0] / frame.metresX, n[1] / frame.exaggerate, n[2] / frame.metresY};
    const double len = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
    for (int c = 0; c < 3; ++c) n[c] = len > 0 ? static_cast<float>(k[c] / len) : (c == 1 ? 1.0f : 0.0f);
  }
}

// Heights no ground on Earth has, in metres: beyond them a scale or unit is wrong.
constexpr double kDeepest = -11100, kHighest = 8900;
// Relief this many times the ground's extent is no landscape: the cells are in
// another unit (degrees, most often).
constexpr double kMostRelief = 100;
constexpr double kSmallestCell = 1e-6;  // metres

std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// What the reading child shares with the run: its process id, for the signal
// handler to stop it, and the input it is reading, for the line a crash gets.
struct Shared {
  volatile int worker;
  char reading[2048];
};

void Reading(Shared* shared, const std::string& what) {
  if (!shared) return;
  std::snprintf(shared->reading, sizeof shared->reading, "%s", what.c_str());
}

// The DEM's scale and offset tags and cell size, before any height is read.
bool CheckDemNumbers(const BundleOptions& options, const DemSource& dem, std::string& error) {
  GDALRasterBandH band = GDALGetRasterBand(dem.dataset.get(), 1);
  int hasScale = 0, hasOffset = 0;
  const double scale = GDALGetRasterScale(band, &hasScale), offset = GDALGetRasterOffset(band, &hasOffset);
  if (hasScale && (!std::isfinite(scale) || scale == 0)) {
    error = options.dem + ": its scale tag (" + Num(scale) + ") is not a usable factor for heights";
    return false;
  }
  if (hasOffset && !std::isfinite(offset)) {
    error = options.dem + ": its offset tag (" + Num(offset) + ") is not a usable height";
    return false;
  }
  const GroundFrame& f = dem.frame;
  const double cell = std::min((f.maxX - f.minX) * f.metresX / dem.width, (f.maxY - f.minY) * f.metresY / dem.height);
  if (!(cell >= kSmallestCell)) {
    error = options.dem + ": its cells are " + Num(cell) + " m across (" +
            (dem.georeferenced ? std::string("from its geo-transform") : "--cell-size") +
            "); no ground is measured that fine";
    return false;
  }
  return true;
}

// Heights after every scale: within what the Earth has, and for a DEM without
// a coordinate system, in proportion to its ground.
bool CheckHeights(const BundleOptions& options, const DemSource& dem, const std::vector<float>& metres,
                  std::string& error) {
  const auto [lowIt, highIt] = std::minmax_element(metres.begin(), metres.end());
  const double low = *lowIt, high = *highIt;
  const std::string scales = " (its values times " + Num(dem.heightFactor) + ": scale tag, unit and --height-scale " +
                             Num(options.heightScale) + ")";
  bool finite = true;
  for (float v : metres) finite = finite && std::isfinite(v);
  if (!finite) {
    error = options.dem + ": heights overflow" + scales + "; check the DEM's scale and --height-scale";
    return false;
  }
  if (high > kHighest || low < kDeepest) {
    error = options.dem + ": heights reach " + Num(high > kHighest ? high : low) + " m" + scales + ", " +
            (high > kHighest ? "above the highest peak on Earth (8849 m)" : "below the deepest trench (-10935 m)") +
            "; check the DEM's scale and --height-scale";
    return false;
  }
  const double ground = 1.0 / dem.frame.unitsPerMetre;
  if (!dem.srs && high - low > kMostRelief * ground) {
    error = options.dem + ": its relief (" + Num(high - low) + " m) is " + Num((high - low) / ground) +
            " times its ground (" + Num(ground) +
            " m across) and it has no coordinate system: are its cells "
            "degrees? Give --cell-size M, or its system (a .prj beside it, or gdal_translate -a_srs EPSG:4326)";
    return false;
  }
  return true;
}

// An added model must stand on the terrain: its ground extent within the DEM's.
bool CheckModelExtent(const std::string& path, const Mesh& mesh, const DemSource& dem, std::string& error) {
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  for (size_t v = 0; v < mesh.vertexCount(); ++v) {
    const double x = mesh.positions[3 * v], y = -static_cast<double>(mesh.positions[3 * v + 2]);
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  const GroundFrame& f = dem.frame;
  // Coordinates pass through 32-bit floats on import: a little slack.
  const double slack = 0.01 * std::max(f.maxX - f.minX, f.maxY - f.minY);
  if (x0 >= f.minX - slack && x1 <= f.maxX + slack && y0 >= f.minY - slack && y1 <= f.maxY + slack) return true;
  auto at = [](double v) {  // coordinates in full, as the user gave them
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return std::string(text);
  };
  error = path + ": the model spans x " + at(x0) + " to " + at(x1) + ", y " + at(y0) + " to " + at(y1) +
          ", beyond the DEM's x " + at(f.minX) + " to " + at(f.maxX) + ", y " + at(f.minY) + " to " + at(f.maxY) +
          " (" + SrsName(dem.srs.get()) + "); give it in the DEM's coordinates";
  return false;
}

// An image in a local engineering system cannot be related to the DEM's.
bool CheckImageSystem(const std::string& path, std::string& error) {
  Dataset ds;
  if (!OpenRaster(path, ds, error)) return false;
  Srs srs = RasterSrs(ds.get());
  if (!srs || !OSRIsLocal(srs.get())) return true;
  error = path + ": is in a local engineering system (" + SrsName(srs.get()) +
          "), which cannot be placed on the DEM; to have it cover the DEM, strip its system and geo-reference: "
          "gdal_translate -of PNG " +
          path + " plain.png";
  return false;
}

int DemTextureSize(const DemSource& dem) {
  int size = 256;
  while (size < kMaxTexture && size < std::max(dem.width, dem.height)) size *= 2;
  return size;
}

struct Work {
  const BundleOptions& options;
  const std::string& templateDir;
  const std::string& part;
  Shared* shared;
  std::string summary;
};

std::string In(const std::string& part, const std::string& name) { return part + "/" + name; }

// Everything that reads the inputs, written into the part folder: run in the
// contained child.
bool BuildBundle(Work& w, std::string& error) {
  const BundleOptions& options = w.options;
  InitGdal();
  // GDAL's scratch files (the no-data fill's) go into the part, never the
  // current folder, and go with it.
  CPLSetConfigOption("CPL_TMPDIR", w.part.c_str());
  std::string log;
  // Progress only for a person watching: both outputs on a terminal.
  ShowProgress(isatty(STDOUT_FILENO) && isatty(STDERR_FILENO));
  struct EndLine {
    ~EndLine() { EndProgress(); }
  } endLine;

  Reading(w.shared, options.dem);
  DemSource dem;
  if (!OpenDem(options, dem, error) || !CheckDemNumbers(options, dem, error)) return false;
  if (!dem.warning.empty()) std::fprintf(stderr, "pelmira-bundle: %s\n", dem.warning.c_str());
  const bool hasImage = !options.image.empty(), hasMap = !options.map.empty();
  GroundImage image, map;
  if (hasImage) {
    Reading(w.shared, options.image);
    if (!CheckImageSystem(options.image, error) || !OpenGroundImage(options.image, dem, image, error)) return false;
  }
  if (hasMap) {
    Reading(w.shared, options.map);
    if (!CheckImageSystem(options.map, error) || !OpenGroundImage(options.map, dem, map, error)) return false;
  }
  std::vector<OverlayFeatures> overlays;
  std::vector<OverlayStyle> styles(options.overlays.size());
  for (size_t i = 0; i < options.overlays.size(); ++i) {
    Reading(w.shared, options.overlays[i]);
    if (!options.overlayStyles[i].empty() && !ParseOverlayStyle(options.overlayStyles[i], styles[i], error))
      return false;
  }
  if (!ReadOverlays(options, dem, overlays, error)) return false;
  const int size = options.texture ? options.texture : hasImage ? TextureSizeFor(image) : DemTextureSize(dem);
  // What each raster costs to read at the size it is needed.
  const uint64_t maxCells = static_cast<uint64_t>(options.maxCells);
  const int demNeed = hasImage && hasMap ? options.posts : std::max(options.posts, size);
  auto coverage = [](const GroundImage& g) {
    const int side = std::max(GDALGetRasterXSize(g.file.get()), GDALGetRasterYSize(g.file.get()));
    return std::clamp(double(g.naturalSize) / side, 1e-6, 1.0);
  };
  if (!CheckReadCost(dem.dataset.get(), options.dem, demNeed, 1.0, maxCells, error) ||
      (hasImage && !CheckReadCost(image.file.get(), options.image, size, coverage(image), maxCells, error)) ||
      (hasMap && !CheckReadCost(map.file.get(), options.map, size, coverage(map), maxCells, error)))
    return false;
  // GDAL's block cache in proportion to the images made, not to the machine.
  GDALSetCacheMax64(std::clamp<int64_t>(int64_t(size) * size * 16, 64 << 20, 512 << 20));

  std::vector<Mesh> models(options.models.size());
  size_t modelVertices = 0;
  for (size_t i = 0; i < options.models.size(); ++i) {
    Reading(w.shared, options.models[i]);
    ProgressStage stage("models");
    ImportOptions io;
    io.fit = false;
    ImportReport report;
    if (!ImportModel(options.models[i], io, models[i], report, error) ||
        !CheckModelExtent(options.models[i], models[i], dem, error))
      return false;
    if (report.simplified)
      log += options.models[i] + ": simplified from " + std::to_string(report.verticesBefore) + " to " +
             std::to_string(report.verticesAfter) + " vertices\n";
    modelVertices += models[i].vertexCount();
  }
  int nx = 0, ny = 0;
  const size_t budget = modelVertices < kMeshMaxVertices ? kMeshMaxVertices - modelVertices : 0;
  if (!PostCounts(dem, options.posts, budget, nx, ny) ||
      (!models.empty() &&
       std::max(nx, ny) < std::min({kMinTerrainPosts, options.posts, std::max(dem.width, dem.height)}))) {
    error = "the added models hold " + std::to_string(modelVertices) + " vertices, too many beside the terrain (" +
            std::to_string(kMeshMaxVertices) + " in all, the terrain at least " + std::to_string(kMinTerrainPosts) +
            " posts a side); simplify them first";
    return false;
  }

  Reading(w.shared, options.dem);
  std::vector<float> metres;
  std::vector<uint8_t> missing;
  {
    ProgressStage stage("heights");
    if (!SamplePosts(dem, nx, ny, metres, missing, error) || !CheckHeights(options, dem, metres, error)) return false;
  }

  // The images take most of the time and share nothing with the terrain: they
  // run beside it, each on its own copy of the DEM where it needs one.
  std::string all = hasImage ? options.image : "";
  if (hasMap) all += (all.empty() ? "" : ", ") + options.map;
  Reading(w.shared, all.empty() ? options.dem : all + " or " + options.dem);
  // Without an image, the satellite slot shows the DEM's colours lit evenly
  // (no exaggeration: no shading), the street slot its shaded relief.
  auto relief = [&](double exaggerate, const std::string& png) {
    std::string e;
    DemSource own;
    if (!OpenDem(options, own, e)) return e;
    return WriteShadedRelief(own, exaggerate, size, png, e) ? std::string() : e;
  };
  auto imageJob = std::async(std::launch::async, [&] {
    ProgressStage stage("map1.png");
    std::string e;
    if (!hasImage) return relief(0.0, In(w.part, "map1.png"));
    return WriteGroundImage(image, dem, size, In(w.part, "map1.png"), e) ? std::string() : e;
  });
  auto mapJob = std::async(std::launch::async, [&] {
    ProgressStage stage("map2.png");
    std::string e;
    if (!hasMap) return relief(options.exaggerate, In(w.part, "map2.png"));
    return WriteGroundImage(map, dem, size, In(w.part, "map2.png"), e) ? std::string() : e;
  });

  std::optional<ProgressStage> terrainStage(std::in_place, "map2c.txt");
  FinishFrame(dem.frame, metres, options.exaggerate, size);
  Mesh terrain = TerrainMesh(dem.frame, nx, ny, metres, missing);
  for (Mesh& m : models) {
    PlaceModel(dem.frame, m);
    AppendMesh(terrain, m);
  }
  const bool terrainOk = WriteModelFile(terrain, In(w.part, "map2c.txt"), error) &&
                         WriteModelFile(PlanMesh(dem.frame), In(w.part, "map1.txt"), error);
  terrainStage.reset();
  const std::string imageError = imageJob.get(), mapError = mapJob.get();
  if (!terrainOk) return false;
  if (!imageError.empty() || !mapError.empty()) {
    error = imageError.empty() ? mapError : imageError;
    return false;
  }
  for (const char* f : kTemplateFiles)
    if (!CopyFile(w.templateDir + "/" + f, In(w.part, f), error)) return false;
  OverlayLabelCount labels;
  if (!overlays.empty()) {
    ProgressStage stage("overlays");
    for (const char* png : {"map1.png", "map2.png"})
      if (!DrawOverlaysIntoImage(In(w.part, png), dem.frame, overlays, styles, labels, error)) return false;
  }
  if (dem.srs && !WritePlaceFile(In(w.part, "place.json"), options, dem, metres, nx, ny, overlays, error)) return false;

  const auto [low, high] = std::minmax_element(metres.begin(), metres.end());
  char line[512];
  std::snprintf(line, sizeof line,
                "map2c.txt: terrain %d x %d posts, heights %.6g to %.6g m, exaggeration %g, 1 unit = %.6g m on the "
                "ground; %zu vertices\n",
                nx, ny, *low, *high, options.exaggerate, 1.0 / dem.frame.unitsPerMetre, terrain.vertexCount());
  log += line;
  std::string kinds = !hasImage ? "map1.png: colour relief" : "";
  if (!hasMap) kinds += (kinds.empty() ? "" : ", ") + std::string("map2.png: shaded relief");
  std::snprintf(line, sizeof line, "map1.png, map2.png: %d x %d%s\n", size, size,
                kinds.empty() ? "" : (" (" + kinds + ")").c_str());
  log += line;
  if (!overlays.empty()) {
    size_t lines = 0, markers = 0, tracks = 0;
    for (const OverlayFeatures& o : overlays)
      lines += o.lines.size(), markers += o.markers.size(), tracks += o.tracks.size();
    // Both maps carry the same labels: each is counted once.
    std::snprintf(line, sizeof line,
                  "overlays: %zu lines (%zu tracks kept in place.json), %zu points, %d labels set, %d left out for "
                  "want of room\n",
                  lines, tracks, markers, labels.placed / 2, labels.leftOut / 2);
    log += line;
  }
  if (dem.srs) log += "place.json: " + SrsName(dem.srs.get()) + "\n";
  w.summary = log;
  return true;
}

bool RanOutOfMemory(const std::string& reason) {
  for (const char* sign : {"ut of memory", "annot allocate", "No space for", "Resource temporarily unavailable"})
    if (reason.find(sign) != std::string::npos) return true;
  return false;
}

// Names of the run's own work folder in a message become the bundle's: the
// user never sees a hidden path that is gone when the run ends.
std::string WithoutPart(std::string text, const std::string& part, const std::string& out) {
  for (size_t at; !part.empty() && (at = text.find(part)) != std::string::npos;) text.replace(at, part.size(), out);
  return text;
}

}  // namespace

BundleResult MakeBundle(const BundleOptions& options, const std::vector<std::string>& templates, std::FILE* log) {
  BundleResult result;
  std::string& error = result.error;

  bool targetExists = false;
  if (!CheckBundleTarget(options.out, targetExists, error)) return result;
  const std::string templateDir = FindTemplates(templates);
  if (templateDir.empty()) {
    error = "cannot find the shipped Info.json and MainWindow.json (looked in";
    for (const std::string& d : templates) error += " " + d;
    error += ")";
    return result;
  }
  // Every named input is a plain file, checked before any library opens it.
  uint64_t inputBytes = 0;
  for (const std::string* path : {&options.dem, &options.image, &options.map})
    if (!path->empty() && !CheckInputFile(*path, inputBytes, error)) return result;
  for (const std::string& model : options.models) {
    struct stat st;
    if (stat(model.c_str(), &st) == 0 && S_ISREG(st.st_mode)) inputBytes += static_cast<uint64_t>(st.st_size);
  }

  void* page = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  Shared* shared = page == MAP_FAILED ? nullptr : static_cast<Shared*>(page);
  if (shared) std::memset(page, 0, sizeof(Shared));
  {
    PartFolder part;
    if (!part.Make(options.out, error)) return result;
    RemoveOnSignals(part.path(), shared ? &shared->worker : nullptr);

    PLContainLimits limits;
    limits.memoryBytes = options.memoryMiB > 0 ? static_cast<uint64_t>(options.memoryMiB) << 20
                                               : PLContainMemoryFor(inputBytes, kMemoryFloor, kMemoryPerByte);
    limits.seconds = options.seconds;
    Work work{options, templateDir, part.path(), shared, {}};
    const PLContainResult run = PLRunContained(limits, [&](std::string& summary, std::string& reason) {
      // The run's handler stops this child by its id; should the run die
      // without it (SIGKILL), the child dies too.
      for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
      if (shared) shared->worker = getpid();
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const bool ok = BuildBundle(work, reason);
      summary = work.summary;
      return ok;
    });
    if (shared) shared->worker = 0;
    if (run.end != PLContainEnd::Done) {
      const std::string file = shared && shared->reading[0] ? shared->reading : options.dem;
      PLContainResult ended = run;
      // GDAL reports an allocation the limit refused as a failure of its own.
      if (run.end == PLContainEnd::Failed && RanOutOfMemory(run.reason)) ended.end = PLContainEnd::OutOfMemory;
      error = ended.end == PLContainEnd::Failed
                  ? WithoutPart(run.reason, part.path(), options.out)
                  : PLContainProblem(ended, file, limits, "--memory-limit MIB", "--time-limit SECONDS");
    } else if (part.Swap(options.out, targetExists, error)) {
      result.ok = true;
      if (log) std::fprintf(log, "%s%s: bundle written\n", run.result.c_str(), options.out.c_str());
    }
  }
  RemoveOnSignals("", nullptr);
  if (shared) munmap(page, sizeof(Shared));
  return result;
}
