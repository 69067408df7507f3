// Small helpers over GDAL's C interface: owned handles and one-line errors.
#pragma once
#include <gdal.h>
#include <ogr_srs_api.h>

#include <memory>
#include <string>
#include <vector>

struct GdalDatasetClose {
  void operator()(void* ds) const {
    if (ds) GDALClose(ds);
  }
};
using Dataset = std::unique_ptr<void, GdalDatasetClose>;

struct GdalSrsRelease {
  void operator()(void* srs) const {
    if (srs) OSRDestroySpatialReference(srs);
  }
};
using Srs = std::unique_ptr<void, GdalSrsRelease>;

// Registers the drivers once and keeps GDAL's own messages off standard error:
// the tool says what went wrong in one line of its own.
void InitGdal();

// GDAL's last error message, "" when there is none.
std::string GdalLastError();

// Opens path as a raster with at least one band; the error names the file and
// says whether it is missing or not a raster.
bool OpenRaster(const std::string& path, Dataset& out, std::string& error);

// The raster's coordinate system in GIS axis order (x east), or null when it has
// none GDAL knows.
Srs RasterSrs(GDALDatasetH ds);

// A short name of a coordinate system for messages.
std::string SrsName(OGRSpatialReferenceH srs);

// Progress of the build's stages on a terminal: one status line, each stage
// with its percentage, redrawn as GDAL reports; nothing when off.
void ShowProgress(bool on);
// Marks the calling thread's work as `stage` until it is destroyed (100 %).
class ProgressStage {
 public:
  explicit ProgressStage(const char* stage);
  ~ProgressStage();
  ProgressStage(const ProgressStage&) = delete;
  ProgressStage& operator=(const ProgressStage&) = delete;

 private:
  const char* stage_;
};
// A GDAL progress callback for the calling thread's stage.
int GdalProgress(double done, const char* message, void* data);
// Ends the status line.
void EndProgress();

// A NULL-terminated argument list for GDAL's utility functions.
class ArgList {
 public:
  ArgList& operator<<(const std::string& arg) {
    args_.push_back(arg);
    return *this;
  }
  char** get();

 private:
  std::vector<std::string> args_;
  std::vector<char*> pointers_;
};
