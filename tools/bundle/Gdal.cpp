#include "Gdal.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>

void InitGdal() {
  static std::once_flag once;
  std::call_once(once, [] {
    // No .aux.xml files beside the bundle's images.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    GDALAllRegister();
    CPLSetErrorHandler(CPLQuietErrorHandler);
  });
}

std::string GdalLastError() {
  const char* message = CPLGetLastErrorMsg();
  std::string text = message ? message : "";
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
