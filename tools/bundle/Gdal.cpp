#include "Gdal.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>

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
