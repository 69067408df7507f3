#include "ModelProcess.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
uint8_t LitByte(float v) { return Byte(std::clamp(v, 0.0f, 1.0f) * kLitColourScale); }

template <typename T>
void RemapStream(std::vector<T>& stream, size_t width, const std::vector<unsigned>& remap, size_t count) {
  if (stream.empty()) return;
  std::vector<T> out(count * width);
  meshopt_remapVertexBuffer(out.data(), stream.data(), remap.size(), width * sizeof(T), remap.data());
  stream.swap(out);
}

// Renumbers the vertices by `remap` (old number -> new, ~0u for unused) into `count` vertices.
void Remap(Mesh& m, std::vector<uint8_t>* flags, const std::vector<unsigned>& remap, size_t count) {
  meshopt_remapIndexBuffer(m.indices.data(), m.indices.data(), m.indices.size(), remap.data());
  RemapStream(m.positions, 3, remap, count);
  RemapStream(m.normals, 3, remap, count);
  RemapStream(m.colours, 4, remap, count);
  RemapStream(m.texcoords, 2, remap, count);
  if (flags != nullptr) RemapStream(*flags, 1, remap, count);
}

// Joins vertices that are the same in every array.
void Weld(Mesh& m, std::vector<uint8_t>& needsNormal) {
  const size_t n = m.vertexCount();
  std::vector<meshopt_Stream> streams = {{m.positions.data(), 3 * sizeof(float), 3 * sizeof(float)},
                                         {m.colours.data(), 4, 4}};
  if (!m.normals.empty()) streams.push_back({m.normals.data(), 3 * sizeof(float), 3 * sizeof(float)});
  if (!m.texcoords.empty()) streams.push_back({m.texcoords.data(), 2 * sizeof(float), 2 * sizeof(float)});
  std::vector<unsigned> remap(n);
  const size_t count = meshopt_generateVertexRemapMulti(remap.data(), m.indices.data(), m.indices.size(), n,
                                                        streams.data(), streams.size());
  // Files that share their vertices already (PLY, glTF) leave nothing to join.
  bool same = count == n;
  for (size_t k = 0; same && k < n; ++k) same = remap[k] == k;
  if (!same) Remap(m, &needsNormal, remap, count);
}

// Smooth normals for the vertices that have none (every vertex, without
// flags): the area-weighted mean of the faces around each position, shared
// across texture and colour seams.
void MakeNormals(Mesh& m, const std::vector<uint8_t>& needsNormal) {
  const size_t n = m.vertexCount();
  m.normals.resize(3 * n);
  std::vector<unsigned> place(n);
  meshopt_generateVertexRemap(place.data(), m.indices.data(), m.indices.size(), m.positions.data(), n,
                              3 * sizeof(float));
  std::vector<double> sum(3 * n, 0.0);
  for (size_t j = 0; j < m.indices.size(); j += 3) {
    const float* a = &m.positions[3 * m.indices[j]];
    const float* b = &m.positions[3 * m.indices[j + 1]];
    const float* c = &m.positions[3 * m.indices[j + 2]];
    const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    const double face[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    for (int k = 0; k < 3; ++k) {
      double* s = &sum[3 * place[m.indices[j + k]]];
      s[0] += face[0], s[1] += face[1], s[2] += face[2];
    }
  }
  for (size_t k = 0; k < n; ++k) {
    if (!needsNormal.empty() && !needsNormal[k]) continue;
    const double* s = &sum[3 * place[k]];
    const double length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    // A vertex on no face of any size gets "up".
    const bool ok = length > 0 && std::isfinite(length);
    for (int c = 0; c < 3; ++c) m.normals[3 * k + c] = ok ? static_cast<float>(s[c] / length) : (c == 1 ? 1.0f : 0.0f);
  }
}

// Drops the vertices no triangle uses, in the order the triangles use them.
void Compact(Mesh& m, std::vector<uint8_t>& flags) {
  std::vector<unsigned> remap(m.vertexCount());
  const size_t count = meshopt_optimizeVertexFetchRemap(remap.data(), m.indices.data(), m.indices.size(), remap.size());
  Remap(m, &flags, remap, count);
}

// Simplifies until at most kMeshMaxVertices vertices are left. `flags` (a
// byte a vertex) follow their vertices.
bool Simplify(Mesh& m, std::vector<uint8_t>& flags, float& error) {
  std::vector<uint32_t> out(m.indices.size());
  error = 0;
  // Far over the limit, clustering first to about twice the limit costs
  // a tenth of the careful simplifier's time on the whole, and leaves it
  // enough to choose from.
  if (m.vertexCount() > 4 * kMeshMaxVertices) {
    const size_t target =
        static_cast<size_t>(double(m.indices.size()) * 2 * kMeshMaxVertices / m.vertexCount()) / 3 * 3;
    const size_t size = meshopt_simplifySloppy(out.data(), m.indices.data(), m.indices.size(), m.positions.data(),
                                               m.vertexCount(), 3 * sizeof(float), target, FLT_MAX, &error);
    if (size > 0 && size < m.indices.size()) {
      out.resize(size);
      m.indices.swap(out);
      Compact(m, flags);
    }
  }
  // Vertices go roughly with triangles, so aim at the triangle count that
  // fits, a little under, and aim lower while it does not. Each round works
  // on the vertices the last one left.
  for (int round = 0; round < 12 && m.vertexCount() > kMeshMaxVertices; ++round) {
    const size_t before = m.vertexCount();
    const double aim = (round < 6 ? 0.97 : 0.5) * double(kMeshMaxVertices) / double(before);
    const size_t target = static_cast<size_t>(double(m.indices.size()) * aim) / 3 * 3;
    out.resize(m.indices.size());
    float got = 0;
    size_t size = meshopt_simplify(out.data(), m.indices.data(), m.indices.size(), m.positions.data(), before,
                                   3 * sizeof(float), target, FLT_MAX, 0, &got);
    if (size >= m.indices.size()) {
      // Locked borders and seams can stop the careful simplifier: finish with the sloppy one.
      size = meshopt_simplifySloppy(out.data(), m.indices.data(), m.indices.size(), m.positions.data(), before,
                                    3 * sizeof(float), target, FLT_MAX, &got);
    }
    error = std::max(error, got);
    out.resize(size);
    m.indices.swap(out);
    Compact(m, flags);
  }
  return m.vertexCount() <= kMeshMaxVertices;
}

struct Bounds {
  double low[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, high[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
  explicit Bounds(const Mesh& m) {
    for (size_t k = 0; k < m.positions.size(); k += 3) {
      for (int c = 0; c < 3; ++c) {
        low[c] = std::min(low[c], double(m.positions[k + c]));
        high[c] = std::max(high[c], double(m.positions[k + c]));
      }
    }
  }
};

}  // namespace

void ModelColours(const float* rgba, size_t count, bool blend, uint8_t* out) {
  bool anyAlpha = false;
  for (size_t k = 0; k < count; ++k) anyAlpha |= Byte(rgba[4 * k + 3]) != 0;
  const bool opaque = !anyAlpha && !blend;
  for (size_t k = 0; k < count; ++k) {
    const float* c = &rgba[4 * k];
    out[4 * k] = LitByte(c[0]), out[4 * k + 1] = LitByte(c[1]), out[4 * k + 2] = LitByte(c[2]);
    out[4 * k + 3] = opaque ? 255 : Byte(c[3]);
  }
}

bool ProcessModel(ReadModel& model, const std::string& path, const ImportOptions& options, Mesh& out,
                  ImportReport& report, std::string& error) {
  Mesh& m = model.mesh;
  if (m.indices.empty()) {
    error = path +
            (model.degenerate > 0 ? ": the model holds only triangles of no area" : ": the model holds no triangles");
    return false;
  }
  for (float v : m.positions) {
    if (!std::isfinite(v)) {
      error = path + ": a position is not a finite number";
      return false;
    }
  }
  // The ground's coordinates are laid after fitting: the file's own are
  // dropped now, so that they keep no vertex apart.
  const bool flat = !model.texcoords || !options.keepUv;
  if (flat) m.texcoords = {};
  Weld(m, model.needsNormal);
  report.verticesBefore = report.verticesAfter = m.vertexCount();
  report.trianglesBefore = report.trianglesAfter = m.triangleCount();
  if (m.vertexCount() > kMeshMaxVertices) {
    if (!options.simplify) {
      error = path + ": " + std::to_string(m.vertexCount()) + " vertices, more than a model file can use (" +
              std::to_string(kMeshMaxVertices) + "); leave out --no-simplify to simplify it";
      return false;
    }
    if (!Simplify(m, model.needsNormal, report.simplifyError) || m.indices.empty()) {
      error = path + ": the model could not be simplified to " + std::to_string(kMeshMaxVertices) + " vertices";
      return false;
    }
    report.simplified = true;
    report.verticesAfter = m.vertexCount();
    report.trianglesAfter = m.triangleCount();
  }
  // Made after simplifying, normals follow the surface as it is drawn.
  if (!model.normals || std::find(model.needsNormal.begin(), model.needsNormal.end(), 1) != model.needsNormal.end()) {
    report.madeNormals = true;
    MakeNormals(m, model.needsNormal);
  }
  model.needsNormal = {};
  const Bounds b(m);
  if (options.fit) {
    const double width = std::max(b.high[0] - b.low[0], b.high[2] - b.low[2]);
    if (!(width > 0)) {
      error = path + ": the model has no extent on the ground to fit; use --no-fit";
      return false;
    }
    // The longer ground side 1, unless that makes the model taller than the
    // start view can see from above.
    const double scale = std::min(1.0 / width, kFitMaxHeight / std::max(b.high[1] - b.low[1], 1e-300));
    const double shift[3] = {-(b.low[0] + b.high[0]) / 2, -b.low[1], -(b.low[2] + b.high[2]) / 2};
    for (size_t k = 0; k < m.positions.size(); ++k)
      m.positions[k] = static_cast<float>((m.positions[k] + shift[k % 3]) * scale);
  } else if (options.scale != 1.0) {
    for (float& v : m.positions) v = static_cast<float>(v * options.scale);
    for (float v : m.positions) {
      if (!std::isfinite(v)) {
        error = path + ": the scale makes a position too large for a float";
        return false;
      }
    }
  }
  if (flat) {
    // Like the plan model: s east over the ground, t south, so a map image lies north up.
    report.flatTexcoords = true;
    const Bounds fitted(m);
    m.texcoords.resize(2 * m.vertexCount());
    const double w = fitted.high[0] - fitted.low[0], d = fitted.high[2] - fitted.low[2];
    for (size_t k = 0; k < m.vertexCount(); ++k) {
      m.texcoords[2 * k] = w > 0 ? static_cast<float>((m.positions[3 * k] - fitted.low[0]) / w) : 0.5f;
      m.texcoords[2 * k + 1] = d > 0 ? static_cast<float>((m.positions[3 * k + 2] - fitted.low[2]) / d) : 0.5f;
    }
  }
  out = std::move(m);
  return true;
}
