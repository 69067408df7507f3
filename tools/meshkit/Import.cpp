#include "Import.h"

#include <assimp/material.h>
#include <assimp/mesh.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <meshoptimizer.h>
#include <sys/stat.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Assimp's messages may run over several lines; the tools print one.
std::string OneLine(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

struct Matrix {  // row-major 3x4: the linear part and the shift
  double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

  static Matrix From(const aiMatrix4x4& a) {
    Matrix r;
    const ai_real* row[3] = {&a.a1, &a.b1, &a.c1};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 4; ++j) r.m[i][j] = row[i][j];
    return r;
  }
  Matrix operator*(const Matrix& b) const {
    Matrix r;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 4; ++j) {
        double v = j == 3 ? m[i][3] : 0;
        for (int k = 0; k < 3; ++k) v += m[i][k] * b.m[k][j];
        r.m[i][j] = v;
      }
    }
    return r;
  }
  double Determinant() const {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  }
  // The matrix that carries normals: the cofactors of the linear part (the
  // inverse transpose times the determinant; the length is normalised away).
  Matrix NormalMatrix() const {
    Matrix r;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
        r.m[i][j] = m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1];
      }
      r.m[i][3] = 0;
    }
    return r;
  }
};

// The meshes of a scene as one, with their placements. Normals are kept only
// when some mesh has them, texture coordinates only when every mesh has them:
// what is missing is made later, for the vertices that are left.
struct Gathered {
  Mesh mesh;
  std::vector<uint8_t> needsNormal;  // a vertex each, with normals: one must be made
  bool normals = false, texcoords = true;
  size_t vertices = 0, triangles = 0;
};

aiColor4D MaterialColour(const aiScene& scene, unsigned index) {
  aiColor4D colour(1, 1, 1, 1);
  if (index >= scene.mNumMaterials) return colour;
  const aiMaterial& material = *scene.mMaterials[index];
  if (material.Get(AI_MATKEY_COLOR_DIFFUSE, colour) != AI_SUCCESS) material.Get(AI_MATKEY_BASE_COLOR, colour);
  float opacity;
  if (material.Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS) colour.a = opacity;
  return colour;
}

uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Runs f(begin, end) over [0, n) in a few parts at once when n is large: the
// copying out of a big scene is bound by memory and page faults, which
// several cores share out.
template <typename F>
void ParallelFor(size_t n, F f) {
  const size_t parts = n < 100000 ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
  std::vector<std::thread> threads;
  for (size_t p = 1; p < parts; ++p) threads.emplace_back(f, n * p / parts, n * (p + 1) / parts);
  f(size_t{0}, n / parts);
  for (std::thread& t : threads) t.join();
}

size_t Triangles(const aiMesh& in) {
  if (in.mNumVertices == 0) return 0;
  if (in.mPrimitiveTypes == aiPrimitiveType_TRIANGLE) return in.mNumFaces;
  size_t triangles = 0;
  for (unsigned f = 0; f < in.mNumFaces; ++f) triangles += in.mFaces[f].mNumIndices == 3;
  return triangles;
}

// First pass: what the meshes hold, so that the arrays are allocated once.
void CountMesh(const aiMesh& in, Gathered& g) {
  const size_t triangles = Triangles(in);
  if (triangles == 0) return;
  g.vertices += in.mNumVertices;
  g.triangles += triangles;
  g.normals |= in.HasNormals();
  g.texcoords &= in.HasTextureCoords(0);
}

// Second pass: the mesh's vertices and triangles, placed, after those before it.
void AddMesh(const aiScene& scene, const aiMesh& in, const Matrix& place, Gathered& g) {
  const size_t triangles = Triangles(in);
  if (triangles == 0) return;
  Mesh& out = g.mesh;
  const size_t base = out.vertexCount(), n = in.mNumVertices;
  out.positions.resize(3 * (base + n));
  out.colours.resize(4 * (base + n));
  ParallelFor(n, [&](size_t begin, size_t end) {
    float* position = &out.positions[3 * (base + begin)];
    for (size_t k = begin; k < end; ++k, position += 3) {
      const double x = in.mVertices[k].x, y = in.mVertices[k].y, z = in.mVertices[k].z;
      for (int i = 0; i < 3; ++i)
        position[i] = static_cast<float>(place.m[i][0] * x + place.m[i][1] * y + place.m[i][2] * z + place.m[i][3]);
    }
  });
  if (g.normals) {
    out.normals.resize(3 * (base + n));
    g.needsNormal.resize(base + n);
    const Matrix turn = place.NormalMatrix();
    float* normal = &out.normals[3 * base];
    uint8_t* made = &g.needsNormal[base];
    for (size_t k = 0; k < n; ++k, normal += 3) {
      double d[3] = {0, 0, 0};
      if (in.mNormals != nullptr) {
        const double x = in.mNormals[k].x, y = in.mNormals[k].y, z = in.mNormals[k].z;
        for (int i = 0; i < 3; ++i) d[i] = turn.m[i][0] * x + turn.m[i][1] * y + turn.m[i][2] * z;
      }
      const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      // No normal, or one of no length (STL's "facet normal 0 0 0"), says nothing: one is made.
      made[k] = !(length > 0 && std::isfinite(length));
      for (int i = 0; i < 3; ++i) normal[i] = made[k] ? 0.0f : static_cast<float>(d[i] / length);
    }
  }
  uint8_t* colour = &out.colours[4 * base];
  if (in.HasVertexColors(0)) {
    for (size_t k = 0; k < n; ++k, colour += 4) {
      const aiColor4D& c = in.mColors[0][k];
      colour[0] = Byte(c.r), colour[1] = Byte(c.g), colour[2] = Byte(c.b), colour[3] = Byte(c.a);
    }
  } else {
    const aiColor4D c = MaterialColour(scene, in.mMaterialIndex);
    const uint8_t rgba[4] = {Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)};
    ParallelFor(n, [&](size_t begin, size_t end) {
      for (size_t k = begin; k < end; ++k) std::memcpy(colour + 4 * k, rgba, 4);
    });
  }
  if (g.texcoords) {
    // The viewer's t runs down the image, the files' up it.
    out.texcoords.resize(2 * (base + n));
    float* texcoord = &out.texcoords[2 * base];
    for (size_t k = 0; k < n; ++k, texcoord += 2)
      texcoord[0] = in.mTextureCoords[0][k].x, texcoord[1] = 1.0f - in.mTextureCoords[0][k].y;
  }
  // A mirroring transform turns the triangles inside out: keep them facing out.
  const int second = place.Determinant() < 0 ? 2 : 1, third = 3 - second;
  const size_t first = out.indices.size();
  out.indices.resize(first + 3 * triangles);
  const auto shift = static_cast<uint32_t>(base);
  const auto copy = [&](const aiFace& face, uint32_t* index) {
    index[0] = shift + face.mIndices[0], index[1] = shift + face.mIndices[second];
    index[2] = shift + face.mIndices[third];
  };
  if (triangles == in.mNumFaces) {
    ParallelFor(triangles, [&](size_t begin, size_t end) {
      for (size_t f = begin; f < end; ++f) copy(in.mFaces[f], &out.indices[first + 3 * f]);
    });
  } else {
    uint32_t* index = &out.indices[first];
    for (unsigned f = 0; f < in.mNumFaces; ++f) {
      if (in.mFaces[f].mNumIndices != 3) continue;  // points and lines draw nothing
      copy(in.mFaces[f], index);
      index += 3;
    }
  }
}

void AddNode(const aiScene& scene, const aiNode& node, const Matrix& parent, Gathered& g, bool count) {
  const Matrix place = parent * Matrix::From(node.mTransformation);
  for (unsigned k = 0; k < node.mNumMeshes; ++k) {
    if (node.mMeshes[k] >= scene.mNumMeshes) continue;
    const aiMesh& mesh = *scene.mMeshes[node.mMeshes[k]];
    count ? CountMesh(mesh, g) : AddMesh(scene, mesh, place, g);
  }
  for (unsigned k = 0; k < node.mNumChildren; ++k) AddNode(scene, *node.mChildren[k], place, g, count);
}

void Gather(const aiScene& scene, const Matrix& root, Gathered& g) {
  AddNode(scene, *scene.mRootNode, root, g, true);
  Mesh& m = g.mesh;
  m.positions.reserve(3 * g.vertices);
  m.colours.reserve(4 * g.vertices);
  m.indices.reserve(3 * g.triangles);
  if (g.normals) m.normals.reserve(3 * g.vertices), g.needsNormal.reserve(g.vertices);
  if (g.texcoords) m.texcoords.reserve(2 * g.vertices);
  AddNode(scene, *scene.mRootNode, root, g, false);
}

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

// Assimp's PLY reader loops for ever on a header without its end: such a
// file is refused before Assimp sees it. Answers why, or "".
std::string WhyAssimpWouldHang(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "";
  std::string head(65536, '\0');
  head.resize(std::fread(head.data(), 1, head.size(), file));
  std::fclose(file);
  const bool ply =
      head.size() > 3 && head.compare(0, 3, "ply") == 0 && std::isspace(static_cast<unsigned char>(head[3]));
  if (ply && head.find("end_header") == std::string::npos) return "a PLY header without its end_header line";
  return "";
}

}  // namespace

ImportOptions::Up DefaultUpAxis(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return ImportOptions::Up::Y;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  // Formats of CAD, scanning and printing, written by tools that keep z up.
  for (const char* z : {"stl", "stlb", "ply", "3ds", "blend", "dxf", "off", "amf", "3mf", "ifc"}) {
    if (ext == z) return ImportOptions::Up::Z;
  }
  return ImportOptions::Up::Y;
}

bool ImportModel(const std::string& path, const ImportOptions& options, Mesh& out, ImportReport& report,
                 std::string& error) {
  report = ImportReport{};
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  if (const std::string trap = WhyAssimpWouldHang(path); !trap.empty()) {
    error = path + ": cannot read as a 3-D model: " + trap;
    return false;
  }
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate);
  if (scene == nullptr) {
    error = path + ": cannot read as a 3-D model: " + OneLine(importer.GetErrorString());
    return false;
  }
  if (scene->mRootNode == nullptr) {
    error = path + ": the model holds no triangles";
    return false;
  }
  ImportOptions::Up up = options.up == ImportOptions::Up::FromFile ? DefaultUpAxis(path) : options.up;
  int32_t upAxis = -1;
  if (options.up == ImportOptions::Up::FromFile && scene->mMetaData != nullptr &&
      scene->mMetaData->Get("UpAxis", upAxis)) {
    up = upAxis == 2 ? ImportOptions::Up::Z : ImportOptions::Up::Y;
  }
  report.upIsZ = up == ImportOptions::Up::Z;
  Matrix root;
  if (report.upIsZ) {
    // (x east, y north, z up) -> (x east, y up, z south): a quarter turn about x.
    root.m[1][1] = 0, root.m[1][2] = 1, root.m[2][1] = -1, root.m[2][2] = 0;
  }
  Gathered g;
  Gather(*scene, root, g);
  importer.FreeScene();
  Mesh& m = g.mesh;
  if (m.indices.empty()) {
    error = path + ": the model holds no triangles";
    return false;
  }
  for (float v : m.positions) {
    if (!std::isfinite(v)) {
      error = path + ": a position is not a finite number";
      return false;
    }
  }
  Weld(m, g.needsNormal);
  report.verticesBefore = report.verticesAfter = m.vertexCount();
  report.trianglesBefore = report.trianglesAfter = m.triangleCount();
  if (m.vertexCount() > kMeshMaxVertices) {
    if (!options.simplify) {
      error = path + ": " + std::to_string(m.vertexCount()) + " vertices, more than a model file can use (" +
              std::to_string(kMeshMaxVertices) + "); leave out --no-simplify to simplify it";
      return false;
    }
    if (!Simplify(m, g.needsNormal, report.simplifyError) || m.indices.empty()) {
      error = path + ": the model could not be simplified to " + std::to_string(kMeshMaxVertices) + " vertices";
      return false;
    }
    report.simplified = true;
    report.verticesAfter = m.vertexCount();
    report.trianglesAfter = m.triangleCount();
  }
  // Made after simplifying, normals follow the surface as it is drawn.
  if (!g.normals || std::find(g.needsNormal.begin(), g.needsNormal.end(), 1) != g.needsNormal.end()) {
    report.madeNormals = true;
    MakeNormals(m, g.needsNormal);
  }
  g.needsNormal = {};
  const Bounds b(m);
  if (options.fit) {
    const double width = std::max(b.high[0] - b.low[0], b.high[2] - b.low[2]);
    if (!(width > 0)) {
      error = path + ": the model has no extent on the ground to fit; use --no-fit";
      return false;
    }
    const double scale = 1.0 / width;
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
  if (!g.texcoords) {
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
