#include "Gdal.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// GDAL keeps its last error a thread; the warper fails on threads of its own,
// so the last failure of any thread is kept too.
std::mutex g_failureLock;
std::string g_lastFailure;

void KeepFailure(CPLErr kind, CPLErrorNum, const char* message) {
  if (kind < CE_Failure || !message) return;
  std::lock_guard<std::mutex> hold(g_failureLock);
  g_lastFailure = message;
}

}  // namespace

void InitGdal() {
  static std::once_flag once;
  std::call_once(once, [] {
    // No .aux.xml files beside the bundle's images.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    // A VRT reads no file through a raw band and runs no code of its own
    // (the inputs are checked for both before; this holds where GDAL knows it).
    CPLSetConfigOption("GDAL_VRT_ENABLE_RAWRASTERBAND", "NO");
    CPLSetConfigOption("GDAL_VRT_ENABLE_PYTHON", "NO");
    CPLSetConfigOption("VRT_ALLOW_MEM_DRIVER", "NO");
    GDALAllRegister();
    CPLSetErrorHandler(KeepFailure);
  });
}

std::string GdalLastError() {
  const char* message = CPLGetLastErrorMsg();
  std::string text = message ? message : "";
  if (text.empty()) {
    std::lock_guard<std::mutex> hold(g_failureLock);
    text = g_lastFailure;
  }
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

bool OpenRaster(const std::string& path, Dataset& out, std::string& error) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = path + ": is a folder, not a raster";
    return false;
  }
  CPLErrorReset();
  out.reset(GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (!out) {
    const std::string why = GdalLastError();
    error = path + ": not a raster GDAL can read" +
            (why.empty() || why.find(path) != std::string::npos ? "" : " (" + why + ")");
    return false;
  }
  if (GDALGetRasterCount(out.get()) == 0) {
    error = path + ": holds no raster bands";
    return false;
  }
  return true;
}

Srs RasterSrs(GDALDatasetH ds) {
  OGRSpatialReferenceH found = GDALGetSpatialRef(ds);
  if (!found) return nullptr;
  Srs srs(OSRClone(found));
  OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

std::string SrsName(OGRSpatialReferenceH srs) {
  if (!srs) return "no coordinate system";
  const char* name = OSRGetName(srs);
  const char* authority = OSRGetAuthorityName(srs, nullptr);
  const char* code = OSRGetAuthorityCode(srs, nullptr);
  std::string text = name ? name : "an unnamed coordinate system";
  if (authority && code) text += std::string(" (") + authority + ":" + code + ")";
  return text;
}

char** ArgList::get() {
  pointers_.clear();
  for (std::string& a : args_) pointers_.push_back(a.data());
  pointers_.push_back(nullptr);
  return pointers_.data();
}

namespace {

std::mutex g_progressLock;
bool g_progressOn = false, g_progressDrawn = false;
// A stage runs several GDAL steps, each reporting 0 to 1: a step that starts
// again takes the rest of the way from where the stage stands, so that the
// stage's percentage only grows.
struct Stage {
  std::string name;
  double base = 0, shown = 0, last = 0;
  int percent = -1;
};
std::vector<Stage> g_stages;  // in the order they started
thread_local const char* t_stage = nullptr;

void SetStage(const char* stage, double done) {
  if (!stage) return;
  std::lock_guard<std::mutex> hold(g_progressLock);
  if (!g_progressOn) return;
  auto it = std::find_if(g_stages.begin(), g_stages.end(), [&](const Stage& s) { return s.name == stage; });
  if (it == g_stages.end()) {
    g_stages.push_back(Stage{stage});
    it = g_stages.end() - 1;
  }
  done = std::clamp(done, 0.0, 1.0);
  if (done < it->last) it->base = it->shown;
  it->last = done;
  it->shown = it->base + (1 - it->base) * done;
  const int percent = static_cast<int>(std::floor(it->shown * 100));
  if (it->percent == percent) return;
  it->percent = percent;
  std::string line = "\r";
  for (const Stage& s : g_stages) line += s.name + " " + std::to_string(s.percent) + "%  ";
  line += "\033[K";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  g_progressDrawn = true;
}

}  // namespace

void ShowProgress(bool on) {
  std::lock_guard<std::mutex> hold(g_progressLock);
  g_progressOn = on;
}

ProgressStage::ProgressStage(const char* stage) : stage_(stage) {
  t_stage = stage;
  SetStage(stage, 0);
}

ProgressStage::~ProgressStage() {
  SetStage(stage_, 1);
  t_stage = nullptr;
}

int GdalProgress(double done, const char*, void*) {
  SetStage(t_stage, done);
  return TRUE;
}

void EndProgress() {
  std::lock_guard<std::mutex> hold(g_progressLock);
  if (g_progressDrawn) std::fputs("\n", stderr);
  g_progressDrawn = false;
  g_stages.clear();
}
