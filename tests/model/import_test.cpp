// The importer, on small models of each kind written here, and its results
// read back through the viewer's own loader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/ScratchDir.h"
#include "Import.h"
#include "Mesh.h"
#include "data.h"

namespace {

class Import : public ScratchDirTest {
 protected:
  ~Import() override { FreeModelData(); }
  // Imports, failing the test when the import fails.
  Mesh Read(const std::string& path, ImportOptions options = {}, ImportReport* report_out = nullptr) {
    Mesh mesh;
    ImportReport report;
    std::string error;
    EXPECT_TRUE(ImportModel(path, options, mesh, report, error)) << error;
    if (report_out) *report_out = report;
    return mesh;
  }
};

ImportOptions NoFit() {
  ImportOptions o;
  o.fit = false;
  return o;
}

// The vertex at a position, or -1.
int Find(const Mesh& m, float x, float y, float z) {
  for (size_t k = 0; k < m.vertexCount(); ++k) {
    const float* p = &m.positions[3 * k];
    if (std::fabs(p[0] - x) < 1e-5f && std::fabs(p[1] - y) < 1e-5f && std::fabs(p[2] - z) < 1e-5f)
      return static_cast<int>(k);
  }
  return -1;
}

// A quad of two triangles in the ground plane of a z-up file, 4 wide and 2 deep, 1 high at one corner.
const char kPlyQuad[] =
    "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
    "property float nx\nproperty float ny\nproperty float nz\n"
    "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n"
    "element face 2\nproperty list uchar int vertex_indices\nend_header\n"
    "0 0 0 0 0 1 10 20 30 255\n4 0 0 0 0 1 40 50 60 255\n4 2 1 0 0 1 70 80 90 255\n0 2 0 0 0 1 255 128 0 4\n"
    "3 0 1 2\n3 0 2 3\n";

TEST_F(Import, AxesFollowTheFormatUnlessToldOtherwise) {
  const std::string ply = Write("quad.ply", kPlyQuad);
  const std::string obj = Write("quad.obj", "v 0 0 0\nv 4 0 0\nv 4 1 2\nv 0 0 2\nf 1 2 3\nf 1 3 4\n");
  struct Case {
    const char* what;
    std::string path;
    ImportOptions::Up up;
    float corner[3];  // where the file's (4, 2, 1) or (4, 1, 2) lands, in the model file's axes
  } const cases[] = {
      {"PLY is z-up", ply, ImportOptions::Up::FromFile, {4, 1, -2}},
      {"PLY told y-up", ply, ImportOptions::Up::Y, {4, 2, 1}},
      {"OBJ is y-up", obj, ImportOptions::Up::FromFile, {4, 1, 2}},
      {"OBJ told z-up", obj, ImportOptions::Up::Z, {4, 2, -1}},
  };
  for (const Case& c : cases) {
    ImportOptions options = NoFit();
    options.up = c.up;
    const Mesh m = Read(c.path, options);
    EXPECT_EQ(m.vertexCount(), 4u) << c.what;
    EXPECT_GE(Find(m, c.corner[0], c.corner[1], c.corner[2]), 0) << c.what;
  }
  EXPECT_EQ(DefaultUpAxis("a/b.STL"), ImportOptions::Up::Z);
  EXPECT_EQ(DefaultUpAxis("a.ply/b.gltf"), ImportOptions::Up::Y);
}

TEST_F(Import, NormalsAndColoursOfTheFileArriveInTheViewersAxes) {
  const Mesh m = Read(Write("quad.ply", kPlyQuad), NoFit());
  std::string error;
  const std::string out = (dir_ / "out.txt").string();
  ASSERT_TRUE(WriteModelFile(m, out, error)) << error;
  ASSERT_EQ(SetupModelData(out.c_str()), 1);
  // The file's z is up, and the viewer's up is its third axis.
  for (int k = 0; k < num_model_vertices; ++k) {
    EXPECT_EQ(model_normals[3 * k], 0.0f);
    EXPECT_EQ(std::fabs(model_normals[3 * k + 1]), 0.0f);
    EXPECT_EQ(model_normals[3 * k + 2], 1.0f);
  }
  // The vertex at the file's (0, 2, 0) keeps its colour 255 128 0 4, scaled for the light (alpha
  // as it is); it loads at (0, 2, 0) again.
  bool found = false;
  for (int k = 0; k < num_model_vertices; ++k) {
    if (model_vertices[3 * k] == 0 && model_vertices[3 * k + 1] == 2 && model_vertices[3 * k + 2] == 0) {
      found = true;
      EXPECT_EQ(std::vector<uint8_t>(model_colours + 4 * k, model_colours + 4 * k + 4),
                (std::vector<uint8_t>{37, 19, 0, 4}));
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(Import, ColoursFromTheMaterialWhenTheFileHasNone) {
  Write("paint.mtl", "newmtl red\nKd 1 0 0\nd 0.5\nnewmtl green\nKd 0 1 0\n");
  const std::string obj = Write("two.obj",
                                "mtllib paint.mtl\nv 0 0 0\nv 1 0 0\nv 1 0 1\nv 5 0 0\nv 6 0 0\nv 6 0 1\n"
                                "usemtl red\nf 1 2 3\nusemtl green\nf 4 5 6\n");
  const Mesh m = Read(obj, NoFit());
  ASSERT_EQ(m.vertexCount(), 6u);
  const int red = Find(m, 1, 0, 1), green = Find(m, 6, 0, 1);
  ASSERT_GE(red, 0);
  ASSERT_GE(green, 0);
  EXPECT_EQ(std::vector<uint8_t>(&m.colours[4 * red], &m.colours[4 * red + 4]), (std::vector<uint8_t>{37, 0, 0, 128}));
  EXPECT_EQ(std::vector<uint8_t>(&m.colours[4 * green], &m.colours[4 * green + 4]),
            (std::vector<uint8_t>{0, 37, 0, 255}));
}

TEST_F(Import, TextureCoordinatesFromTheFileOrLaidFlatLikeThePlanModel) {
  // With coordinates: the file's v runs up the image, the viewer's t down.
  ImportOptions keep;
  keep.keepUv = true;
  const std::string uv = Write("uv.obj", "v 0 0 0\nv 1 0 0\nv 0 0 1\nvt 0.25 0.125\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n");
  const Mesh own = Read(uv, keep);
  const int first = Find(own, -0.5f, 0, -0.5f);
  ASSERT_GE(first, 0);
  EXPECT_EQ(own.texcoords[2 * first], 0.25f);
  EXPECT_EQ(own.texcoords[2 * first + 1], 0.875f);
  // Unless asked to keep them, or without: s runs east over the ground, t
  // south, as in the shipped plan model (s = x + 0.5, t = z + 0.5), whatever
  // the height.
  ImportReport report;
  const Mesh ground = Read(uv, {}, &report);
  EXPECT_TRUE(report.flatTexcoords);
  const int corner = Find(ground, 0.5f, 0, -0.5f);
  ASSERT_GE(corner, 0);
  EXPECT_EQ(ground.texcoords[2 * corner], 1.0f);
  EXPECT_EQ(ground.texcoords[2 * corner + 1], 0.0f);
  const Mesh flat =
      Read(Write("flat.obj", "v 2 0 4\nv 6 0 4\nv 6 0.5 6\nv 2 0 6\nv 4 0 5\nf 1 2 5\nf 2 3 5\nf 3 4 5\nf 4 1 5\n"),
           keep, &report);
  EXPECT_TRUE(report.flatTexcoords);
  ASSERT_EQ(flat.vertexCount(), 5u);
  for (size_t k = 0; k < flat.vertexCount(); ++k) {
    EXPECT_FLOAT_EQ(flat.texcoords[2 * k], flat.positions[3 * k] + 0.5f) << k;
    EXPECT_FLOAT_EQ(flat.texcoords[2 * k + 1], 2 * flat.positions[3 * k + 2] + 0.5f) << k;  // 0.5 deep
  }
}

TEST_F(Import, FitPutsTheModelOnTheViewersGroundAndOtherFramesKeepIt) {
  // 400 wide (x), 100 deep (z), from height 50 to 250, centred at x 1000.
  const std::string obj = Write("box.obj", "v 800 50 0\nv 1200 50 0\nv 1200 50 100\nv 800 250 100\nf 1 2 3\nf 1 3 4\n");
  struct Case {
    const char* what;
    ImportOptions options;
    float low[3], high[3];
  };
  ImportOptions scaled = NoFit();
  scaled.scale = 0.5;
  const Case cases[] = {
      // 200 tall on 400: at width 1 it would stand 0.5 tall, so its height decides.
      {"fit", ImportOptions{}, {-0.25f, 0, -0.0625f}, {0.25f, 0.25f, 0.0625f}},
      {"no fit", NoFit(), {800, 50, 0}, {1200, 250, 100}},
      {"scale", scaled, {400, 25, 0}, {600, 125, 50}},
  };
  for (const Case& c : cases) {
    const Mesh m = Read(obj, c.options);
    for (int axis = 0; axis < 3; ++axis) {
      float low = INFINITY, high = -INFINITY;
      for (size_t k = axis; k < m.positions.size(); k += 3)
        low = std::min(low, m.positions[k]), high = std::max(high, m.positions[k]);
      EXPECT_EQ(low, c.low[axis]) << c.what << " axis " << axis;
      EXPECT_EQ(high, c.high[axis]) << c.what << " axis " << axis;
    }
  }
}

TEST_F(Import, WeldsWhatIsTheSameAndMakesSmoothNormals) {
  // STL repeats every corner and says nothing of normals here (0 0 0); a
  // ridge along y at x 1, 1 high, z up, of two faces either side.
  const std::string stl =
      Write("ridge.stl",
            "solid ridge\n"
            "facet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 1 0 1\nvertex 0 1 0\nendloop\nendfacet\n"
            "facet normal 0 0 0\nouter loop\nvertex 0 1 0\nvertex 1 0 1\nvertex 1 1 1\nendloop\nendfacet\n"
            "facet normal 0 0 0\nouter loop\nvertex 1 0 1\nvertex 2 0 0\nvertex 2 1 0\nendloop\nendfacet\n"
            "facet normal 0 0 0\nouter loop\nvertex 1 0 1\nvertex 2 1 0\nvertex 1 1 1\nendloop\nendfacet\n"
            "endsolid ridge\n");
  ImportReport report;
  const Mesh m = Read(stl, NoFit(), &report);
  EXPECT_TRUE(report.madeNormals);
  EXPECT_EQ(m.vertexCount(), 6u);
  EXPECT_EQ(m.triangleCount(), 4u);
  EXPECT_EQ(report.verticesBefore, 6u);
  // The ridge's vertices average both slopes and point straight up; the others lean outwards.
  for (size_t k = 0; k < m.vertexCount(); ++k) {
    const float* p = &m.positions[3 * k];
    const float* n = &m.normals[3 * k];
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-6f) << k;
    const float lean = p[0] == 1 ? 0.0f : (p[0] == 0 ? -std::sqrt(0.5f) : std::sqrt(0.5f));
    EXPECT_NEAR(n[0], lean, 1e-6f) << k;
    EXPECT_GT(n[1], 0.7f) << k;
  }
}

std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t k = 0; k < bytes.size(); k += 3) {
    uint32_t v = uint32_t(uint8_t(bytes[k])) << 16;
    if (k + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[k + 1])) << 8;
    if (k + 2 < bytes.size()) v |= uint8_t(bytes[k + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += k + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += k + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

template <typename T>
void Put(std::string& bytes, std::initializer_list<T> values) {
  for (T v : values) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// One triangle with awkward coordinates, placed twice by two nodes.
std::string Gltf() {
  std::string buffer;
  Put<float>(buffer, {0.1f, 0.2f, 0.3f, 1.7f, 0.2f, 0.3f, 0.1f, 0.2f, -2.9f});  // positions, 36 bytes
  Put<float>(buffer, {0, 1, 0, 0, 1, 0, 0, 1, 0});                              // normals, 36
  Put<float>(buffer, {0.1f, 0.3f, 0.7f, 0.3f, 0.1f, 0.9f});                     // texcoords, 24
  Put<uint16_t>(buffer, {0, 1, 2, 0});                                          // indices, 6 and padding
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1]}],
"nodes":[{"mesh":0},{"mesh":0,"translation":[10,0,0],"scale":[2,2,2]}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3,"material":0}]}],
"materials":[{"pbrMetallicRoughness":{"baseColorFactor":[0,0,1,1]}}],
"buffers":[{"byteLength":)" +
         std::to_string(buffer.size()) + R"(,"uri":"data:application/octet-stream;base64,)" + Base64(buffer) +
         R"("}],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":36},
{"buffer":0,"byteOffset":72,"byteLength":24},{"buffer":0,"byteOffset":96,"byteLength":6}],
"accessors":[
{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0.1,0.2,-2.9],"max":[1.7,0.2,0.3]},
{"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"},
{"bufferView":2,"componentType":5126,"count":3,"type":"VEC2"},
{"bufferView":3,"componentType":5123,"count":3,"type":"SCALAR"}]})";
}

TEST_F(Import, GltfNodesPlaceTheirMeshes) {
  ImportOptions keep = NoFit();
  keep.keepUv = true;
  const Mesh m = Read(Write("two.gltf", Gltf()), keep);
  ASSERT_EQ(m.vertexCount(), 6u);
  EXPECT_EQ(m.triangleCount(), 2u);
  EXPECT_GE(Find(m, 1.7f, 0.2f, 0.3f), 0);
  EXPECT_GE(Find(m, 13.4f, 0.4f, 0.6f), 0);  // translated by 10 after doubling
  const int k = Find(m, 10.2f, 0.4f, -5.8f);
  ASSERT_GE(k, 0);
  EXPECT_EQ(std::vector<float>(&m.normals[3 * k], &m.normals[3 * k + 3]), (std::vector<float>{0, 1, 0}));
  EXPECT_NEAR(m.texcoords[2 * k], 0.1f, 1e-6f);  // glTF's t already runs down the image
  EXPECT_NEAR(m.texcoords[2 * k + 1], 0.9f, 1e-6f);
  EXPECT_EQ(std::vector<uint8_t>(&m.colours[4 * k], &m.colours[4 * k + 4]), (std::vector<uint8_t>{0, 0, 37, 255}));
}

TEST_F(Import, TheLoaderReadsBackExactlyWhatWasImported) {
  for (const std::string& path : {Write("two.gltf", Gltf()), Write("quad.ply", kPlyQuad)}) {
    const Mesh m = Read(path);
    std::string error;
    const std::string out = (dir_ / "out.txt").string();
    ASSERT_TRUE(WriteModelFile(m, out, error)) << error;
    FreeModelData();
    ASSERT_EQ(SetupModelData(out.c_str()), 1);
    ASSERT_EQ(size_t(num_model_vertices), m.vertexCount());
    ASSERT_EQ(size_t(num_model_indicies), m.triangleCount());
    auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
    for (size_t k = 0; k < m.vertexCount(); ++k) {
      const float* p = &m.positions[3 * k];
      const float* n = &m.normals[3 * k];
      const float turned_p[] = {p[0], -p[2], p[1]}, turned_n[] = {n[0], -n[2], n[1]};
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(bits(model_vertices[3 * k + c]), bits(turned_p[c])) << path << " vertex " << k;
        ASSERT_EQ(bits(model_normals[3 * k + c]), bits(turned_n[c])) << path << " vertex " << k;
      }
      for (int c = 0; c < 2; ++c) ASSERT_EQ(bits(model_texture_coords[2 * k + c]), bits(m.texcoords[2 * k + c]));
      ASSERT_EQ(std::memcmp(model_colours + 4 * k, &m.colours[4 * k], 4), 0);
    }
    for (size_t j = 0; j < m.indices.size(); ++j) ASSERT_EQ(model_indicies[j], m.indices[j]);
  }
}

// A binary PLY of a wavy grid of side x side posts, z up.
std::string GridPly(int side) {
  std::string out = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(side * side) +
                    "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                    std::to_string(2 * (side - 1) * (side - 1)) +
                    "\nproperty list uchar int vertex_indices\nend_header\n";
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) Put<float>(out, {float(x), float(y), 3 * std::sin(x * 0.05f) * std::cos(y * 0.07f)});
  for (int y = 0; y + 1 < side; ++y) {
    for (int x = 0; x + 1 < side; ++x) {
      const int a = y * side + x;
      out += char(3), Put<int32_t>(out, {a, a + 1, a + side + 1});
      out += char(3), Put<int32_t>(out, {a, a + side + 1, a + side});
    }
  }
  return out;
}

TEST_F(Import, SimplifiesABigModelUntilItFitsOrRefuses) {
  const std::string ply = Write("grid.ply", GridPly(300));
  ImportReport report;
  const Mesh m = Read(ply, {}, &report);
  EXPECT_TRUE(report.simplified);
  EXPECT_EQ(report.verticesBefore, 90000u);
  EXPECT_EQ(report.trianglesBefore, 2u * 299 * 299);
  EXPECT_LE(m.vertexCount(), kMeshMaxVertices);
  EXPECT_GT(m.vertexCount(), kMeshMaxVertices / 2) << "simplified far more than needed";
  EXPECT_EQ(report.verticesAfter, m.vertexCount());
  EXPECT_EQ(report.trianglesAfter, m.triangleCount());
  EXPECT_GT(report.simplifyError, 0.0f);
  EXPECT_LT(report.simplifyError, 0.01f);
  std::string error;
  EXPECT_TRUE(WriteModelFile(m, (dir_ / "out.txt").string(), error)) << error;

  ImportOptions refuse;
  refuse.simplify = false;
  Mesh none;
  EXPECT_FALSE(ImportModel(ply, refuse, none, report, error));
  EXPECT_EQ(error, ply +
                       ": 90000 vertices, more than a model file can use (65536); leave out --no-simplify to "
                       "simplify it");
}

TEST_F(Import, BadInputIsOneLineNamingTheFile) {
  std::filesystem::create_directory(dir_ / "folder");
  const std::string fifo = (dir_ / "pipe.obj").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string path;
    std::string says;
  } const cases[] = {
      {"no such file", (dir_ / "none.obj").string(), "cannot open: No such file or directory"},
      {"a folder", (dir_ / "folder").string(), "not a regular file"},
      {"a pipe", fifo, "not a regular file"},
      {"not a model", Write("words.txt", "these are words, not a model\n"), "cannot read as a 3-D model"},
      {"broken PLY", Write("broken.ply", "ply\nformat ascii 1.0\nelement vertex 3\n"), "cannot read as a 3-D model"},
      {"no triangles", Write("points.obj", "v 0 0 0\nv 1 0 0\n"), "no faces"},
      {"only lines", Write("lines.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nl 1 2 3\n"), "holds no triangles"},
      {"flat on edge", Write("edge.obj", "v 0 0 0\nv 0 1 0\nv 0 1 0\nf 1 2 3\n"), "only triangles of no area"},
  };
  for (const Case& c : cases) {
    Mesh m;
    ImportReport report;
    std::string error;
    EXPECT_FALSE(ImportModel(c.path, {}, m, report, error)) << c.what;
    EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << c.what << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
