/*
 * Vets raster inputs before GDAL opens them and estimates how many cells an opened raster costs to
 * read. CheckInputFile hands a path to a Checker, which looks at the name, the kind of file, its
 * neighbours and its first bytes. For a VRT it then parses the XML and sends each named source
 * back through the same check, one level deeper. The set of VRTs still being checked and the
 * caller's byte total are shared by the whole recursion. The first failure ends the check with
 * false and a message.
 */
#include "InputFiles.h"

#include <cpl_minixml.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

namespace {

namespace fs = std::filesystem;

// The named input has depth 0, and a source at depth 8 may still be a VRT; a VRT at depth 9 is
// refused.
constexpr int kMaxVrtDepth = 8;
constexpr off_t kMaxVrtBytes = 16 << 20;  // GDAL reads a VRT whole into memory

// Text formats that make GDAL fetch from a web service.
const char* const kWebServices[] = {"<GDAL_WMS", "<GDAL_WMTS", "<WCS_GDAL", "<GDAL_WCS"};

struct XmlFree {
  void operator()(CPLXMLNode* node) const { CPLDestroyXMLNode(node); }
};

std::string KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Returns true when the mode is acceptable, despite the name, and writes the error only on false.
// Folders get their own wording, so KindOf is not asked about one.
bool KindError(const std::string& path, mode_t mode, std::string& error) {
  if (S_ISREG(mode)) return true;
  error = S_ISDIR(mode) ? path + ": is a folder, not a raster" : path + ": is " + KindOf(mode) + ", not a regular file";
  return false;
}

bool Inside(const fs::path& file, const fs::path& folder) {
  // Compares whole path components, not characters: /data/dem holds /data/dem/a.tif but not
  // /data/demo/a.tif. Both paths must already be canonical, or a .. would count as an ordinary
  // component.
  const auto [end, ignored] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  return end == folder.end();
}

class Checker {
 public:
  explicit Checker(uint64_t& bytes) : bytes_(bytes) {}

  bool Check(const std::string& path, int depth, std::string& error) {
    if (const std::string asked = AskedForByName(path); !asked.empty()) {
      // The ./ hint works because AskedForByName takes a name with a slash before its colon as a
      // plain file.
      error = path + ": asks for " + asked + " (a GDAL driver or virtual file system), not a file; name a plain file" +
              (asked[0] == '/' ? "" : " (./" + path + " for one so named)");
      return false;
    }
    // Looked at before it is opened (opening a device may act on it), then
    // checked again on the open file: a FIFO swapped in between cannot stall the run.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    if (!KindError(path, st.st_mode, error)) return false;
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer, so the
    // fstat below can reject it.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    // Closes the descriptor on every return. It stays open while a VRT's sources are checked, so
    // each nesting level holds one.
    std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
      close(*f);
      delete f;
    });
    if (fstat(fd, &st) != 0) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    if (!KindError(path, st.st_mode, error)) return false;
    if (!CheckBeside(path, error)) return false;
    // Counts visits, not distinct files: a source named twice in a VRT adds its size twice.
    bytes_ += static_cast<uint64_t>(st.st_size);
    char head[1024];
    const ssize_t n = pread(fd, head, sizeof head, 0);
    const std::string start(head, n > 0 ? static_cast<size_t>(n) : 0);
    for (const char* service : kWebServices)
      if (start.find(service) != std::string::npos) {
        error = path + ": asks for a web service (" + std::string(service + 1) + "); give a file of the data";
        return false;
      }
    if (start.find("<VRTDataset") == std::string::npos) return true;

    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(path), ec);
    // The insert reports false when this VRT is already being checked, which is how a.vrt naming
    // b.vrt naming a.vrt ends.
    if (depth > kMaxVrtDepth || !open_.insert(canonical.string()).second) {
      error = path + ": VRTs refer to each other in a loop or more than " + std::to_string(kMaxVrtDepth) + " deep";
      return false;
    }
    // Must come before the allocation below, whose size is taken from the file.
    if (st.st_size > kMaxVrtBytes) {
      error = path + ": a VRT of " + std::to_string(st.st_size) + " bytes, more than a VRT of a raster needs";
      return false;
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    if (pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
      error = path + ": cannot read the VRT: " + std::strerror(errno);
      return false;
    }
    std::unique_ptr<CPLXMLNode, XmlFree> root(CPLParseXMLString(text.c_str()));
    if (!root) {
      error = path + ": the VRT is not well-formed XML";
      return false;
    }
    const bool ok = CheckVrtNode(root.get(), path, canonical.parent_path(), depth, error);
    // Only ancestors may stay in the set; otherwise two sources naming the same VRT side by side
    // would be reported as a loop.
    open_.erase(canonical.string());
    return ok;
  }

 private:
  // Walks every element: raw bands and code are refused, every named source
  // must be a plain file in the VRT's folder and is checked in turn.
  bool CheckVrtNode(const CPLXMLNode* node, const std::string& vrt, const fs::path& folder, int depth,
                    std::string& error) {
    // The loop takes siblings and the recursion takes children. The depth is passed on unchanged
    // because it counts nested files, not nested elements.
    for (; node; node = node->psNext) {
      if (node->eType != CXT_Element) continue;
      const char* name = node->pszValue;
      if (!strcasecmp(name, "VRTRasterBand")) {
        const char* subClass = CPLGetXMLValue(node, "subClass", "");
        if (!strcasecmp(subClass, "VRTRawRasterBand")) {
          error = vrt + ": asks for a raw band over " + CPLGetXMLValue(node, "SourceFilename", "a file") +
                  "; raw bands are not read";
          return false;
        }
      }
      if (!strcasecmp(name, "PixelFunctionCode")) {
        error = vrt + ": asks to run its own pixel function code; such VRTs are not read";
        return false;
      }
      if (!strcasecmp(name, "SourceFilename") || !strcasecmp(name, "SourceDataset")) {
        const std::string source = CPLGetXMLValue(node, "", "");
        const bool relative = atoi(CPLGetXMLValue(node, "relativeToVRT", "0")) != 0;
        if (!CheckSource(vrt, folder, source, relative, depth, error)) return false;
        continue;
      }
      if (!CheckVrtNode(node->psChild, vrt, folder, depth, error)) return false;
    }
    return true;
  }

  bool CheckSource(const std::string& vrt, const fs::path& folder, const std::string& source, bool relative, int depth,
                   std::string& error) {
    // Tested on the raw text, before the folder is joined on: /data/MEM:::x has a slash ahead of
    // its colon and would pass as a plain file.
    if (const std::string asked = AskedForByName(source); !asked.empty()) {
      error = vrt + ": asks for " + asked + " (in its source " + source + "); a VRT may refer only to files beside it";
      return false;
    }
    if (source.empty()) {
      error = vrt + ": names a source without a file";
      return false;
    }
    // With relativeToVRT set, a.tif in /data/x.vrt becomes /data/a.tif; without it the name stands
    // as written and resolves against the working directory.
    const fs::path file = fs::path(source).is_absolute() || !relative ? fs::path(source) : folder / source;
    std::error_code ec;
    // Resolves symbolic links and .. first, so a link in the folder that points elsewhere fails
    // the test below.
    const fs::path canonical = fs::weakly_canonical(fs::absolute(file), ec);
    if (ec || !Inside(canonical, folder)) {
      error = vrt + ": asks for " + source + ", outside its own folder " + folder.string() +
              "; a VRT may refer only to files beside it";
      return false;
    }
    return Check(file.string(), depth + 1, error);
  }

  // GDAL also opens files named after the input (dem.prj, dem.tif.ovr,
  // dem.tif.aux.xml...): one of them that is not a regular file would stall it.
  static bool CheckBeside(const std::string& path, std::string& error) {
    const fs::path file(path);
    std::string stem = file.filename().string();
    // Cuts at the first dot: dem.tif gives "dem.", which matches dem.prj and dem.tif.ovr but not
    // dem2.tif.
    stem = stem.substr(0, stem.find('.')) + ".";
    std::error_code ec;
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      const std::string name = e.path().filename().string();
      if (name.size() <= stem.size() || strncasecmp(name.c_str(), stem.c_str(), stem.size()) != 0) continue;
      struct stat st;
      if (stat(e.path().c_str(), &st) != 0) continue;  // a dangling link: nothing to open
      if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        error = path + ": GDAL would also read " + e.path().string() + " beside it, which is " + KindOf(st.st_mode) +
                ", not a regular file";
        return false;
      }
    }
    return true;
  }

  uint64_t& bytes_;
  std::set<std::string> open_;  // the VRTs being checked, outermost first: a loop comes back to one
};

}  // namespace

std::string AskedForByName(const std::string& name) {
  if (name.rfind("/vsi", 0) == 0) {
    const size_t slash = name.find('/', 1);
    return slash == std::string::npos ? name : name.substr(0, slash + 1);
  }
  if (!name.empty() && name[0] == '<') return "inline XML";
  // GDAL reads "DRIVER:..." (MEM:::, NETCDF:"f.nc":var, GTIFF_DIR:2:f.tif,
  // http://...) before any folder of the name.
  const size_t colon = name.find(':');
  // A slash ahead of the colon makes the colon part of a path: ./a:b is plain, while a:b gives
  // "a:".
  if (colon == std::string::npos || colon == 0 || name.find('/') < colon) return "";
  for (size_t i = 0; i < colon; ++i) {
    const char c = name[i];
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return "";
  }
  return name.substr(0, colon + 1);
}

bool CheckInputFile(const std::string& path, uint64_t& bytes, std::string& error) {
  // Each call starts with an empty set of VRTs, while bytes keeps growing from call to call.
  Checker checker(bytes);
  return checker.Check(path, 0, error);
}

uint64_t CellsToRead(GDALDatasetH ds, int need, double coverage) {
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  // For need 1000 and coverage 0.5 the whole raster needs 2000 pixels. Of 10000 x 8000 with
  // overviews 5000 x 4000, 2500 x 2000 and 1250 x 1000, the third size is too coarse, so 2500 x
  // 2000 is chosen. Coverage must be above zero.
  const double whole = static_cast<double>(need) / coverage;  // pixels the whole raster's longer side needs
  double best = double(GDALGetRasterXSize(ds)) * GDALGetRasterYSize(ds);
  for (int i = 0; band && i < GDALGetOverviewCount(band); ++i) {
    GDALRasterBandH o = GDALGetOverview(band, i);
    if (!o) continue;
    const int w = GDALGetRasterBandXSize(o), h = GDALGetRasterBandYSize(o);
    if (std::max(w, h) >= whole) best = std::min(best, double(w) * h);
  }
  // Coverage applies to both sides, hence the square: 5,000,000 cells at 0.5 give 1,250,000.
  return static_cast<uint64_t>(std::ceil(best * coverage * coverage));
}

bool CheckReadCost(GDALDatasetH ds, const std::string& path, int need, double coverage, uint64_t maxCells,
                   std::string& error) {
  const uint64_t cells = CellsToRead(ds, need, coverage);
  // A count equal to the limit passes, so the value the message suggests for --max-cells is enough
  // for this read.
  if (cells <= maxCells) return true;
  error = path + ": " + std::to_string(GDALGetRasterXSize(ds)) + " x " + std::to_string(GDALGetRasterYSize(ds)) +
          " cells, " + std::to_string(cells) + " of them to read for " + std::to_string(need) +
          " pixels a side, more than " + std::to_string(maxCells) + " (--max-cells); give it overviews (gdaladdo) or " +
          "--max-cells " + std::to_string(cells);
  return false;
}
