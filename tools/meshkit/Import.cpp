#include "Import.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>

#include "Contain.h"
#include "ModelProcess.h"
#include "ModelReader.h"

ImportOptions::Up DefaultUpAxis(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return ImportOptions::Up::Y;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  // Formats of CAD, scanning and printing, written by tools that keep z up,
  // and that Assimp delivers as written. (It turns 3DS, IFC, DXF and
  // COLLADA's Z_UP to y-up itself.)
  for (const char* z : {"stl", "stlb", "ply", "blend", "off", "amf", "3mf"}) {
    if (ext == z) return ImportOptions::Up::Z;
  }
  return ImportOptions::Up::Y;
}

namespace {

// A pipe or device would keep a reader waiting or reading for ever.
bool RegularFile(const std::string& path, struct stat& st, std::string& error) {
  if (stat(path.c_str(), &st) != 0) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  return true;
}

// Reads the file with the reader its kind asks for, then processes what it gathered.
bool ImportHere(const std::string& path, const ImportOptions& options, Mesh& out, ImportReport& report,
                std::string& error) {
  report = ImportReport{};
  struct stat st;
  if (!RegularFile(path, st, error)) return false;
  ReadModel model;
  if (!ModelReaderFor(path).read(path, options.up, model, error)) return false;
  report.upIsZ = model.upIsZ;
  report.texturesBaked = model.texturesBaked;
  report.warnings = std::move(model.warnings);
  return ProcessModel(model, path, options, out, report, error);
}

// The child's answer: the mesh's arrays and the report, as plain bytes.
template <typename T>
void PutArray(std::string& out, const std::vector<T>& v) {
  const uint64_t n = v.size();
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
  out.append(reinterpret_cast<const char*>(v.data()), n * sizeof(T));
}

template <typename T>
void PutValue(std::string& out, const T& v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

struct ByteReader {
  const std::string& in;
  size_t at = 0;
  bool ok = true;
  template <typename T>
  void Value(T& v) {
    ok = ok && in.size() - at >= sizeof v;
    if (ok) std::memcpy(&v, in.data() + at, sizeof v), at += sizeof v;
  }
  template <typename T>
  void Array(std::vector<T>& v) {
    uint64_t n = 0;
    Value(n);
    ok = ok && n <= (in.size() - at) / sizeof(T);
    if (!ok) return;
    v.resize(n);
    std::memcpy(v.data(), in.data() + at, n * sizeof(T));
    at += n * sizeof(T);
  }
};

std::string Pack(const Mesh& m, const ImportReport& r) {
  std::string out;
  PutArray(out, m.positions), PutArray(out, m.normals), PutArray(out, m.colours), PutArray(out, m.texcoords);
  PutArray(out, m.indices);
  for (size_t v : {r.verticesBefore, r.trianglesBefore, r.verticesAfter, r.trianglesAfter, r.texturesBaked})
    PutValue<uint64_t>(out, v);
  for (bool v : {r.simplified, r.upIsZ, r.madeNormals, r.flatTexcoords}) PutValue<uint8_t>(out, v);
  PutValue(out, r.simplifyError);
  PutValue<uint64_t>(out, r.warnings.size());
  for (const std::string& w : r.warnings) PutArray(out, std::vector<char>(w.begin(), w.end()));
  return out;
}

bool Unpack(const std::string& in, Mesh& m, ImportReport& r) {
  ByteReader read{in};
  read.Array(m.positions), read.Array(m.normals), read.Array(m.colours), read.Array(m.texcoords);
  read.Array(m.indices);
  for (size_t* v : {&r.verticesBefore, &r.trianglesBefore, &r.verticesAfter, &r.trianglesAfter, &r.texturesBaked}) {
    uint64_t value = 0;
    read.Value(value);
    *v = value;
  }
  for (bool* v : {&r.simplified, &r.upIsZ, &r.madeNormals, &r.flatTexcoords}) {
    uint8_t value = 0;
    read.Value(value);
    *v = value != 0;
  }
  read.Value(r.simplifyError);
  uint64_t warnings = 0;
  read.Value(warnings);
  for (uint64_t k = 0; read.ok && k < warnings; ++k) {
    std::vector<char> w;
    read.Array(w);
    r.warnings.emplace_back(w.begin(), w.end());
  }
  return read.ok && read.at == in.size();
}

}  // namespace

bool ImportModel(const std::string& path, const ImportOptions& options, Mesh& out, ImportReport& report,
                 std::string& error) {
  if (!options.contained) return ImportHere(path, options, out, report, error);
  report = ImportReport{};
  struct stat st;
  if (!RegularFile(path, st, error)) return false;
  // Whatever Assimp, the image decoders and the simplifier do with this file
  // happens in a child under limits in proportion to its size.
  PLContainLimits limits;
  limits.memoryBytes = options.memoryBytes != 0
                           ? options.memoryBytes
                           : PLContainMemoryFor(uint64_t(st.st_size), kImportMemoryFloor, kImportMemoryPerByte);
  limits.seconds = options.seconds;
  const PLContainResult r = PLRunContained(limits, [&](std::string& result, std::string& reason) {
    Mesh mesh;
    ImportReport rep;
    if (!ImportHere(path, options, mesh, rep, reason)) {
      // Assimp answers running out of memory with a message; it is said as such.
      if (reason.find("bad_alloc") != std::string::npos) throw std::bad_alloc();
      return false;
    }
    result = Pack(mesh, rep);
    return true;
  });
  if (r.end == PLContainEnd::Failed && r.reason.rfind(path + ": ", 0) == 0) {
    error = r.reason;
    return false;
  }
  if (r.end != PLContainEnd::Done) {
    error = PLContainProblem(r, path, limits, options.memoryOption, options.timeOption);
    return false;
  }
  Mesh mesh;
  if (!Unpack(r.result, mesh, report)) {
    report = ImportReport{};
    error = path + ": the reader's answer came back damaged";
    return false;
  }
  out = std::move(mesh);
  return true;
}
