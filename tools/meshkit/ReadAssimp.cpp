// The reader of every format Assimp knows.
#include <assimp/material.h>
#include <assimp/mesh.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <sys/stat.h>

#include <assimp/DefaultIOSystem.h>
#include <assimp/GltfMaterial.h>
#include <algorithm>
#include <assimp/Importer.hpp>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#include "ImportTexture.h"
#include "ModelProcess.h"
#include "ModelReader.h"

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

// Refuses every file outside the model's own folder, and every file that is
// not a regular one: a model may name its buffers and images, but nothing
// else on the machine may end up in what is made from it.
class FolderIOSystem : public Assimp::DefaultIOSystem {
 public:
  explicit FolderIOSystem(const std::string& model) {
    char* real = realpath(model.c_str(), nullptr);
    if (real != nullptr) model_ = real, free(real);
    const size_t slash = model.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : model.substr(0, slash);
    real = realpath(dir.c_str(), nullptr);
    if (real != nullptr) folder_ = real, free(real);
  }

  bool Exists(const char* file) const override { return Allowed(file, nullptr) && DefaultIOSystem::Exists(file); }

  Assimp::IOStream* Open(const char* file, const char* mode) override {
    if (mode == nullptr || std::strpbrk(mode, "wa+") != nullptr) return nullptr;
    std::string why;
    if (!Allowed(file, &why)) {
      if (refused.empty() && !why.empty()) refused = why;
      return nullptr;
    }
    return DefaultIOSystem::Open(file, mode);
  }

  // Whether `file` may be read; when not, why (empty: it is not there at all).
  bool Allowed(const std::string& file, std::string* why) const {
    std::string real;
    if (!Resolve(file, real)) return false;
    if (real == model_) return true;
    const std::string inside = folder_ == "/" ? folder_ : folder_ + "/";
    if (folder_.empty() || real.compare(0, inside.size(), inside) != 0) {
      if (why != nullptr) *why = "it asks for '" + file + "', outside its folder";
      return false;
    }
    struct stat st;
    if (stat(real.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      if (why != nullptr) *why = "it asks for '" + file + "', which is not a regular file";
      return false;
    }
    return true;
  }

  std::string refused;  // the first file refused, as a reason

 private:
  // The file's path with every link and ".." resolved; false when it is not
  // there (then there is nothing to read).
  static bool Resolve(const std::string& file, std::string& real) {
    char* r = realpath(file.c_str(), nullptr);
    if (r != nullptr) {
      real = r, free(r);
      return true;
    }
    return false;
  }

  std::string model_, folder_;
};

// The meshes of a scene as one, with their placements. Normals are kept only
// when some mesh has them, texture coordinates only when every mesh has them:
// what is missing is made later, for the vertices that are left.
struct Gathered {
  Mesh mesh;
  std::vector<uint8_t> needsNormal;  // a vertex each, with normals: one must be made
  bool normals = false, texcoords = true;
  size_t vertices = 0, triangles = 0;
  size_t pointsAndLines = 0, degenerate = 0;
  bool secondUv = false;
  std::string fault;  // set when the scene is not what it claims
};

// How a material looks: its colour, its base-colour image, whether it asks
// to be see-through.
struct Look {
  aiColor4D colour{1, 1, 1, 1};
  bool blend = false;
  bool hasTexture = false;
  TextureImage texture;
};

// The image a material names: embedded in the file ("*N" or by name), or a
// file in the model's folder. One that is missing, unreadable, outside the
// folder or not a regular file is not read: a warning, and the material's
// colour alone.
void LoadTexture(const aiScene& scene, const aiMaterial& material, const FolderIOSystem& io, const std::string& folder,
                 Look& look, std::map<std::string, std::string>& unused) {
  aiString name;
  if (material.GetTexture(aiTextureType_DIFFUSE, 0, &name) != AI_SUCCESS &&
      material.GetTexture(aiTextureType_BASE_COLOR, 0, &name) != AI_SUCCESS)
    return;
  const std::string asked = name.C_Str();
  std::string why;
  if (const aiTexture* embedded = scene.GetEmbeddedTexture(name.C_Str())) {
    if (embedded->mHeight == 0) {
      look.hasTexture = DecodeTextureBytes(embedded->pcData, embedded->mWidth, look.texture, why);
    } else if (embedded->mWidth > 0) {
      look.texture.width = int(embedded->mWidth), look.texture.height = int(embedded->mHeight);
      look.texture.rgba.resize(4 * size_t(embedded->mWidth) * embedded->mHeight);
      for (size_t k = 0; k < look.texture.rgba.size() / 4; ++k) {
        const aiTexel& t = embedded->pcData[k];
        uint8_t* p = &look.texture.rgba[4 * k];
        p[0] = t.r, p[1] = t.g, p[2] = t.b, p[3] = t.a;
      }
      look.hasTexture = true;
    }
  } else {
    std::string path = asked;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.rfind("file://", 0) == 0) path = path.substr(7);
    if (path.empty() || path[0] != '/') path = folder + "/" + path;
    std::string refused;
    if (!io.Allowed(path, &refused)) {
      why = refused.find("outside") != std::string::npos ? "it is outside the model's folder"
            : refused.empty()                            ? "not found"
                                                         : "not a regular file";
    } else {
      look.hasTexture = DecodeTextureFile(path, look.texture, why);
    }
  }
  if (!look.hasTexture) unused.emplace(asked, OneLine(why));
}

Look MaterialLook(const aiScene& scene, unsigned index) {
  Look look;
  if (index >= scene.mNumMaterials || scene.mMaterials[index] == nullptr) return look;
  const aiMaterial& material = *scene.mMaterials[index];
  if (material.Get(AI_MATKEY_COLOR_DIFFUSE, look.colour) != AI_SUCCESS) material.Get(AI_MATKEY_BASE_COLOR, look.colour);
  float opacity;
  if (material.Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS) look.colour.a = opacity;
  aiString mode;
  look.blend = material.Get(AI_MATKEY_GLTF_ALPHAMODE, mode) == AI_SUCCESS && std::strcmp(mode.C_Str(), "BLEND") == 0;
  return look;
}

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
  if (in.mNumVertices == 0 || in.mVertices == nullptr || in.mFaces == nullptr) return 0;
  if (in.mPrimitiveTypes == aiPrimitiveType_TRIANGLE) return in.mNumFaces;
  size_t triangles = 0;
  for (unsigned f = 0; f < in.mNumFaces; ++f) triangles += in.mFaces[f].mNumIndices == 3;
  return triangles;
}

// First pass: what the meshes hold, so that the arrays are allocated once,
// and whether every index lies within its mesh.
void CountMesh(const aiMesh& in, Gathered& g) {
  if (in.HasTextureCoords(1)) g.secondUv = true;
  for (unsigned f = 0; f < in.mNumFaces && in.mFaces != nullptr; ++f) {
    const aiFace& face = in.mFaces[f];
    if (face.mNumIndices < 3) ++g.pointsAndLines;
    for (unsigned k = 0; k < face.mNumIndices && g.fault.empty(); ++k) {
      if (face.mIndices[k] >= in.mNumVertices) {
        g.fault = "a face uses vertex " + std::to_string(face.mIndices[k]) + " of a mesh of " +
                  std::to_string(in.mNumVertices);
      }
    }
  }
  const size_t triangles = Triangles(in);
  if (triangles == 0) return;
  g.vertices += in.mNumVertices;
  g.triangles += triangles;
  g.normals |= in.HasNormals();
  g.texcoords &= in.HasTextureCoords(0);
}

// A triangle that covers nothing: a corner twice, or all three on a line.
bool Degenerate(const aiMesh& in, const aiFace& face) {
  const unsigned a = face.mIndices[0], b = face.mIndices[1], c = face.mIndices[2];
  if (a == b || b == c || a == c) return true;
  const aiVector3D& p = in.mVertices[a];
  const double u[3] = {double(in.mVertices[b].x) - p.x, double(in.mVertices[b].y) - p.y,
                       double(in.mVertices[b].z) - p.z};
  const double v[3] = {double(in.mVertices[c].x) - p.x, double(in.mVertices[c].y) - p.y,
                       double(in.mVertices[c].z) - p.z};
  return u[1] * v[2] - u[2] * v[1] == 0 && u[2] * v[0] - u[0] * v[2] == 0 && u[0] * v[1] - u[1] * v[0] == 0;
}

// Second pass: the mesh's vertices and triangles, placed, after those before it.
void AddMesh(const aiMesh& in, const Look& look, const Matrix& place, Gathered& g) {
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
  // The file's colour, times its image where it has one; alpha 0 over a
  // whole mesh draws nothing, which no file means unless it asks to blend.
  const bool vertexColours = in.HasVertexColors(0), textured = look.hasTexture && in.HasTextureCoords(0);
  std::vector<float> rgba(4 * n);
  for (size_t k = 0; k < n; ++k) {
    float* c = &rgba[4 * k];
    const aiColor4D base = vertexColours ? in.mColors[0][k] : look.colour;
    c[0] = base.r, c[1] = base.g, c[2] = base.b, c[3] = base.a;
    if (textured) {
      float t[4];
      look.texture.Sample(in.mTextureCoords[0][k].x, in.mTextureCoords[0][k].y, t);
      for (int i = 0; i < 4; ++i) c[i] *= t[i];
    }
  }
  ModelColours(rgba.data(), n, look.blend, &out.colours[4 * base]);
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
  uint32_t* index = &out.indices[first];
  for (unsigned f = 0; f < in.mNumFaces; ++f) {
    const aiFace& face = in.mFaces[f];
    if (face.mNumIndices != 3) continue;  // points and lines draw nothing
    if (Degenerate(in, face)) {
      ++g.degenerate;
      continue;
    }
    index[0] = shift + face.mIndices[0], index[1] = shift + face.mIndices[second];
    index[2] = shift + face.mIndices[third];
    index += 3;
  }
  out.indices.resize(size_t(index - out.indices.data()));
}

// Walks the node tree without recursion (a file may nest its nodes as deep as
// it likes), skipping children that are not there.
template <typename F>
void ForEachNode(const aiScene& scene, const Matrix& root, F f) {
  std::vector<std::pair<const aiNode*, Matrix>> stack;
  if (scene.mRootNode != nullptr) stack.emplace_back(scene.mRootNode, root);
  while (!stack.empty()) {
    const auto [node, parent] = stack.back();
    stack.pop_back();
    const Matrix place = parent * Matrix::From(node->mTransformation);
    for (unsigned k = 0; k < node->mNumMeshes; ++k) {
      if (node->mMeshes[k] < scene.mNumMeshes && scene.mMeshes[node->mMeshes[k]] != nullptr)
        f(*scene.mMeshes[node->mMeshes[k]], place);
    }
    for (unsigned k = node->mNumChildren; k-- > 0;) {
      if (node->mChildren != nullptr && node->mChildren[k] != nullptr) stack.emplace_back(node->mChildren[k], place);
    }
  }
}

void Gather(const aiScene& scene, const Matrix& root, const std::vector<Look>& looks, Gathered& g) {
  ForEachNode(scene, root, [&](const aiMesh& mesh, const Matrix&) { CountMesh(mesh, g); });
  if (!g.fault.empty()) return;
  Mesh& m = g.mesh;
  m.positions.reserve(3 * g.vertices);
  m.colours.reserve(4 * g.vertices);
  m.indices.reserve(3 * g.triangles);
  if (g.normals) m.normals.reserve(3 * g.vertices), g.needsNormal.reserve(g.vertices);
  if (g.texcoords) m.texcoords.reserve(2 * g.vertices);
  static const Look plain;
  ForEachNode(scene, root, [&](const aiMesh& mesh, const Matrix& place) {
    AddMesh(mesh, mesh.mMaterialIndex < looks.size() ? looks[mesh.mMaterialIndex] : plain, place, g);
  });
}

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

// The up axis the scene declares (FBX's GlobalSettings arrive as metadata;
// Assimp leaves them to the reader), else the format's.
ImportOptions::Up SceneUpAxis(const aiScene& scene, const std::string& path) {
  int32_t axis = -1;
  if (scene.mMetaData != nullptr && scene.mMetaData->Get("UpAxis", axis) && (axis == 1 || axis == 2))
    return axis == 2 ? ImportOptions::Up::Z : ImportOptions::Up::Y;
  return DefaultUpAxis(path);
}

// The images that could not be used, in one line however many.
std::string UnusedImages(const std::map<std::string, std::string>& unused) {
  std::string line = unused.size() == 1 ? "the image " : std::to_string(unused.size()) + " images ";
  size_t shown = 0;
  for (const auto& [name, why] : unused) {
    if (shown == 3) {
      line += ", and " + std::to_string(unused.size() - shown) + " more";
      break;
    }
    line += (shown++ == 0 ? "'" : ", '") + name + "' (" + why + ")";
  }
  return line + (unused.size() == 1 ? " is" : " are") + " not used";
}

// What the importer leaves out, as one line, or "".
std::string Dropped(const aiScene& scene, const Gathered& g) {
  std::vector<std::string> parts;
  if (g.pointsAndLines > 0) parts.push_back(std::to_string(g.pointsAndLines) + " points and lines");
  if (g.degenerate > 0) parts.push_back(std::to_string(g.degenerate) + " triangles of no area");
  if (g.secondUv) parts.push_back("a second set of texture coordinates");
  if (scene.mNumAnimations > 0) parts.push_back(std::to_string(scene.mNumAnimations) + " animations");
  std::string line;
  for (size_t k = 0; k < parts.size(); ++k) line += (k == 0 ? "" : k + 1 == parts.size() ? " and " : ", ") + parts[k];
  return line.empty() ? "" : "left out " + line;
}

}  // namespace

bool ReadWithAssimp(const std::string& path, ImportOptions::Up up, ReadModel& out, std::string& error) {
  if (const std::string trap = WhyAssimpWouldHang(path); !trap.empty()) {
    error = path + ": cannot read as a 3-D model: " + trap;
    return false;
  }
  Assimp::Importer importer;
  auto* io = new FolderIOSystem(path);  // the importer owns it
  importer.SetIOHandler(io);
  // Validation refuses indices outside their mesh, faces of more than
  // AI_MAX_FACE_INDICES corners and the like before anything uses them.
  const aiScene* scene = importer.ReadFile(path, aiProcess_ValidateDataStructure | aiProcess_Triangulate);
  if (!io->refused.empty()) {
    error = path + ": refused: " + io->refused;
    return false;
  }
  if (scene == nullptr) {
    error = path + ": cannot read as a 3-D model: " + OneLine(importer.GetErrorString());
    return false;
  }
  if (scene->mRootNode == nullptr) {
    error = path + ": the model holds no triangles";
    return false;
  }
  const ImportOptions::Up axis = up == ImportOptions::Up::FromFile ? SceneUpAxis(*scene, path) : up;
  out.upIsZ = axis == ImportOptions::Up::Z;
  Matrix root;
  if (out.upIsZ) {
    // (x east, y north, z up) -> (x east, y up, z south): a quarter turn about x.
    root.m[1][1] = 0, root.m[1][2] = 1, root.m[2][1] = -1, root.m[2][2] = 0;
  }
  std::string folder = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
  if (folder.empty()) folder = path[0] == '/' ? "/" : ".";
  std::vector<Look> looks(scene->mNumMaterials);
  std::map<std::string, std::string> unused;  // images named but not used, and why
  for (unsigned k = 0; k < scene->mNumMaterials; ++k) {
    looks[k] = MaterialLook(*scene, k);
    if (scene->mMaterials[k] == nullptr) continue;
    LoadTexture(*scene, *scene->mMaterials[k], *io, folder, looks[k], unused);
    out.texturesBaked += looks[k].hasTexture;
  }
  Gathered g;
  Gather(*scene, root, looks, g);
  if (!g.fault.empty()) {
    error = path + ": cannot read as a 3-D model: " + g.fault;
    return false;
  }
  if (!unused.empty()) out.warnings.push_back(UnusedImages(unused));
  if (const std::string dropped = Dropped(*scene, g); !dropped.empty()) out.warnings.push_back(dropped);
  looks = {};
  importer.FreeScene();
  out.mesh = std::move(g.mesh);
  out.normals = g.normals;
  out.needsNormal = std::move(g.needsNormal);
  out.texcoords = g.texcoords;
  out.degenerate = g.degenerate;
  return true;
}
