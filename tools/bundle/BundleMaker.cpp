#include "BundleMaker.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

#include "DemTerrain.h"
#include "Imagery.h"
#include "Import.h"
#include "Mesh.h"

namespace {

namespace fs = std::filesystem;

const char* const kBundleFiles[] = {"Info.json", "MainWindow.json", "map1.txt", "map2c.txt", "map1.png", "map2.png"};
const char* const kTemplateFiles[] = {"Info.json", "MainWindow.json"};

bool IsBundleFile(const std::string& name) {
  for (const char* f : kBundleFiles)
    if (name == f) return true;
  return false;
}

// The target may be new, an empty folder or an earlier bundle; anything else
// in it would be lost or mixed up, so it is refused.
bool CheckTarget(const std::string& dir, bool& exists, std::string& error) {
  struct stat st;
  exists = false;
  if (stat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    error = dir + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = dir + ": exists and is not a folder";
    return false;
  }
  exists = true;
  DIR* d = opendir(dir.c_str());
  if (!d) {
    error = dir + ": cannot look into the folder: " + std::strerror(errno);
    return false;
  }
  std::string other;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || IsBundleFile(name)) continue;
    other = name;
    break;
  }
  closedir(d);
  if (!other.empty()) {
    error = dir + ": the folder holds other files (" + other + "); give a new or empty folder, or an earlier bundle";
    return false;
  }
  return true;
}

std::string Parent(const std::string& dir) {
  fs::path p = fs::path(dir).lexically_normal();
  if (p.has_filename() == false) p = p.parent_path();
  const fs::path parent = p.parent_path();
  return parent.empty() ? "." : parent.string();
}

std::string BaseName(const std::string& dir) {
  fs::path p = fs::path(dir).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  return p.filename().string();
}

// A folder beside dir that only this run writes; removed again unless moved into place.
class WorkFolder {
 public:
  bool Make(const std::string& dir, std::string& error) {
    std::string pattern = Parent(dir) + "/." + BaseName(dir) + ".part-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      error = dir + ": cannot write there: " + std::strerror(errno);
      return false;
    }
    path_ = pattern;
    // mkdtemp makes it private; the bundle gets a folder's usual mode.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(path_.c_str(), 0777 & ~mask);
    return true;
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  void Keep() { path_.clear(); }
  ~WorkFolder() {
    if (!path_.empty()) {
      std::error_code ignored;
      fs::remove_all(path_, ignored);
    }
  }

 private:
  std::string path_;
};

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

bool MoveIntoPlace(WorkFolder& work, const std::string& dir, bool exists, std::string& error) {
  std::string old;
  if (exists) {
    // The earlier bundle (or empty folder) steps aside first, then goes.
    old = Parent(dir) + "/." + BaseName(dir) + ".old-XXXXXX";
    if (!mkdtemp(old.data()) || rmdir(old.c_str()) != 0 || rename(dir.c_str(), old.c_str()) != 0) {
      error = dir + ": cannot replace the folder: " + std::strerror(errno);
      return false;
    }
  }
  if (rename(work.path().c_str(), dir.c_str()) != 0) {
    error = dir + ": cannot move the bundle into place: " + std::strerror(errno);
    if (exists) rename(old.c_str(), dir.c_str());
    return false;
  }
  work.Keep();
  if (exists) {
    std::error_code ignored;
    fs::remove_all(old, ignored);
  }
  return true;
}

}  // namespace

BundleResult MakeBundle(const BundleOptions& options, const std::vector<std::string>& templates, std::FILE* log) {
  BundleResult result;
  std::string& error = result.error;
  InitGdal();

  bool targetExists = false;
  if (!CheckTarget(options.out, targetExists, error)) return result;
  const std::string templateDir = FindTemplates(templates);
  if (templateDir.empty()) {
    error = "cannot find the shipped Info.json and MainWindow.json (looked in";
    for (const std::string& d : templates) error += " " + d;
    error += ")";
    return result;
  }

  // Every input is opened and checked before anything is written.
  DemSource dem;
  if (!OpenDem(options, dem, error)) return result;
  if (!dem.warning.empty()) std::fprintf(stderr, "pelmira-bundle: %s\n", dem.warning.c_str());
  GroundImage image, map;
  if (!OpenGroundImage(options.image, dem, image, error)) return result;
  if (!options.map.empty() && !OpenGroundImage(options.map, dem, map, error)) return result;
  std::vector<Mesh> models(options.models.size());
  size_t modelVertices = 0;
  for (size_t i = 0; i < options.models.size(); ++i) {
    ImportOptions io;
    io.fit = false;
    ImportReport report;
    if (!ImportModel(options.models[i], io, models[i], report, error)) return result;
    if (log && report.simplified)
      std::fprintf(log, "%s: simplified from %zu to %zu vertices\n", options.models[i].c_str(), report.verticesBefore,
                   report.verticesAfter);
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
    return result;
  }

  WorkFolder work;
  if (!work.Make(options.out, error)) return result;
  const int size = options.texture ? options.texture : TextureSizeFor(image);

  // The images take most of the time and share nothing with the terrain: they
  // run beside it, each on its own copy of the DEM where it needs one.
  auto imageJob = std::async(std::launch::async, [&] {
    std::string e;
    return WriteGroundImage(image, dem, size, work / "map1.png", e) ? std::string() : e;
  });
  auto mapJob = std::async(std::launch::async, [&] {
    std::string e;
    if (!options.map.empty()) return WriteGroundImage(map, dem, size, work / "map2.png", e) ? std::string() : e;
    DemSource own;
    if (!OpenDem(options, own, e)) return e;
    return WriteShadedRelief(own, options.exaggerate, size, work / "map2.png", e) ? std::string() : e;
  });

  std::vector<float> metres;
  std::vector<uint8_t> missing;
  bool terrainOk = SamplePosts(dem, nx, ny, metres, missing, error);
  if (terrainOk) {
    FinishFrame(dem.frame, metres, options.exaggerate, size);
    Mesh terrain = TerrainMesh(dem.frame, nx, ny, metres, missing);
    for (Mesh& m : models) {
      PlaceModel(dem.frame, m);
      AppendMesh(terrain, m);
    }
    terrainOk = WriteModelFile(terrain, work / "map2c.txt", error) &&
                WriteModelFile(PlanMesh(dem.frame), work / "map1.txt", error);
    if (terrainOk && log) {
      const auto [low, high] = std::minmax_element(metres.begin(), metres.end());
      std::fprintf(log, "map2c.txt: terrain %d x %d posts, heights %.6g to %.6g m, 1 unit = %.6g m%s; %zu vertices\n",
                   nx, ny, *low, *high, 1.0 / dem.frame.unitsPerMetre, options.exaggerate != 1 ? " on the ground" : "",
                   terrain.vertexCount());
    }
  }
  const std::string imageError = imageJob.get(), mapError = mapJob.get();
  if (!terrainOk) return result;
  if (!imageError.empty() || !mapError.empty()) {
    error = imageError.empty() ? mapError : imageError;
    return result;
  }
  for (const char* f : kTemplateFiles)
    if (!CopyFile(templateDir + "/" + f, work / f, error)) return result;
  if (!MoveIntoPlace(work, options.out, targetExists, error)) return result;
  if (log)
    std::fprintf(log, "map1.png, map2.png: %d x %d%s\n%s: bundle written\n", size, size,
                 options.map.empty() ? " (map2.png: shaded relief)" : "", options.out.c_str());
  result.ok = true;
  return result;
}
