// The importer, on small models of each kind written here, and its results
// read back through the viewer's own loader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gdal.h>

#include "../support/ScratchDir.h"
#include "Import.h"
#include "ImportTarget.h"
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

// Debian's assimp-testmodels: files written by other tools, as users have them.
std::string TestModel(const std::string& name) {
  const std::string path = "/usr/share/assimp/models/" + name;
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path << " missing: scripts/setup.sh installs it";
  return path;
}

ImportOptions Limits(uint64_t memoryBytes, double seconds) {
  ImportOptions o;
  o.memoryBytes = memoryBytes;
  o.seconds = seconds;
  return o;
}

std::string Repeat(size_t n, const std::function<std::string(size_t)>& f) {
  std::string out;
  for (size_t k = 0; k < n; ++k) out += f(k);
  return out;
}

const char kPlyHead[] =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n";

TEST_F(Import, WhateverTheReaderMeetsEndsInOneLineWithinItsLimits) {
  struct Case {
    const char* what;
    std::string path;
    ImportOptions options;
    std::string says;
  } const cases[] = {
      // Each of these crashed, aborted, ran for minutes or took gigabytes.
      {"RAW, a null child node", TestModel("RAW/WithColor.raw"), {}, "cannot read as a 3-D model"},
      {"RAW with texture", TestModel("RAW/WithTexture.raw"), {}, "cannot read as a 3-D model"},
      {"PLY index far out", Write("far.ply", std::string(kPlyHead) + "3 0 1 100000000\n"), {}, "out of range"},
      {"PLY index below 0", Write("minus.ply", std::string(kPlyHead) + "3 0 -5 1\n"), {}, "out of range"},
      {"OFF asking for gigabytes", TestModel("invalid/OutOfMemory.off"), Limits(256 << 20, 0),
       "needs more than 256 MiB of memory (--memory-limit raises the limit)"},
      // Assimp's OBJ reader takes the square of the objects' number: 30,000
      // take seconds, far over the limit set here.
      {"OBJ of many objects",
       Write("objects.obj",
             Repeat(30000,
                    [](size_t k) { return "o t" + std::to_string(k) + "\nv 0 0 0\nv 1 0 0\nv 0 0 1\nf -3 -2 -1\n"; })),
       Limits(0, 0.5), "takes longer than 0.5 s (--time-limit raises the limit)"},
      {"a face of 40,000 corners",
       Write("face.obj",
             Repeat(40000, [](size_t k) { return "v " + std::to_string(k) + " 0 " + std::to_string(k % 2) + "\n"; }) +
                 "f" + Repeat(40000, [](size_t k) { return " " + std::to_string(k + 1); }) + "\n"),
       {},
       "too many"},
      {"only triangles of no area",
       Write("flat.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\nf 1 1 2\n"),
       {},
       "only triangles of no area"},
  };
  for (const Case& c : cases) {
    Mesh m;
    ImportReport report;
    std::string error;
    EXPECT_FALSE(ImportModel(c.path, c.options, m, report, error)) << c.what;
    EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << c.what << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.what << ": " << error;
    EXPECT_TRUE(m.indices.empty()) << c.what;
  }
}

TEST_F(Import, DeeplyNestedNodesAreReadOnTheReadersOwnStack) {
  // 100,000 nodes each inside the last, the triangle in the deepest.
  const int depth = 100000;
  std::string nodes;
  for (int k = 0; k + 1 < depth; ++k) nodes += "{\"children\":[" + std::to_string(k + 1) + "]},";
  nodes += "{\"mesh\":0,\"translation\":[5,0,0]}";
  std::string buffer;
  Put<float>(buffer, {0, 0, 0, 1, 0, 0, 0, 0, 1});
  const std::string gltf = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[)" + nodes +
                           R"(],"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
"buffers":[{"byteLength":36,"uri":"data:application/octet-stream;base64,)" +
                           Base64(buffer) + R"("}],"bufferViews":[{"buffer":0,"byteLength":36}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,0,1]}]})";
  const Mesh m = Read(Write("deep.gltf", gltf), NoFit());
  EXPECT_EQ(m.triangleCount(), 1u);
  EXPECT_GE(Find(m, 6, 0, 0), 0) << "the deepest node's place is applied";
}

TEST_F(Import, BuffersAndFilesComeOnlyFromTheModelsFolder) {
  // A valid buffer beside the model's folder: read, it would make a model.
  std::string buffer;
  Put<float>(buffer, {0, 0, 0, 1, 0, 0, 0, 0, 1});
  Write("outside.bin", buffer);
  Write("outside.mtl", "newmtl red\nKd 1 0 0\n");
  std::filesystem::create_directory(dir_ / "model");
  std::filesystem::create_symlink(dir_ / "outside.bin", dir_ / "model" / "link.bin");
  ASSERT_EQ(mkfifo((dir_ / "model" / "pipe.bin").c_str(), 0600), 0);
  const auto gltf = [&](const std::string& name, const std::string& uri) {
    return Write("model/" + name, R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"buffers":[{"byteLength":36,"uri":")" +
                                      uri + R"("}],"bufferViews":[{"buffer":0,"byteLength":36}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,0,1]}]})");
  };
  struct Case {
    const char* what;
    std::string path;
    std::string says;
  } const cases[] = {
      {"a system file", gltf("passwd.gltf", "../../../../../../../../etc/passwd"),
       "../../../../../../../../etc/passwd', outside its folder"},
      {"the folder above", gltf("above.gltf", "../outside.bin"), "../outside.bin', outside its folder"},
      {"a link out of the folder", gltf("link.gltf", "link.bin"), "link.bin', outside its folder"},
      {"a pipe", gltf("pipe.gltf", "pipe.bin"), "pipe.bin', which is not a regular file"},
      {"an OBJ's materials", Write("model/m.obj", "mtllib ../outside.mtl\nv 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n"),
       "outside.mtl', outside its folder"},
  };
  for (const Case& c : cases) {
    Mesh m;
    ImportReport report;
    std::string error;
    EXPECT_FALSE(ImportModel(c.path, {}, m, report, error)) << c.what;
    EXPECT_EQ(error.rfind(c.path + ": refused: it asks for '", 0), 0u) << c.what << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
  // The same buffer in the model's own folder is read.
  std::filesystem::copy_file(dir_ / "outside.bin", dir_ / "model" / "inside.bin");
  EXPECT_EQ(Read(gltf("inside.gltf", "inside.bin")).triangleCount(), 1u);
}

TEST_F(Import, OutputsNeverReplaceWhatTheyShouldNot) {
  const std::string in = Write("in.obj", "v 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n");
  const std::string before = "untouched\n";
  const std::string plain = Write("plain.txt", before), readOnly = Write("ro.txt", before);
  const std::string target = Write("target.txt", before), link = Path("link.txt");
  std::filesystem::create_symlink(target, link);
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  std::filesystem::create_directory(dir_ / "ro");
  ASSERT_EQ(chmod((dir_ / "ro").c_str(), 0555), 0);
  ASSERT_EQ(::link(in.c_str(), Path("hard.obj").c_str()), 0);
  const std::string fifo = Path("pipe.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string out;
    bool follow;
    std::string says;     // "" when written
    std::string written;  // the file that then holds the model
    std::string kept;     // a file that must still hold `before`
  } const cases[] = {
      {"a new file", Path("new.txt"), false, "", Path("new.txt"), ""},
      {"a file", plain, false, "", plain, ""},
      {"the input itself", in, false, "is the input itself", "", ""},
      {"a hard link of the input", Path("hard.obj"), false, "is the input itself", "", ""},
      {"a link, not asked to follow", link, false, "is a symbolic link; give --follow-link", "", target},
      {"a link, asked to follow", link, true, "", target, ""},
      {"a read-only file", readOnly, false, "is read-only", "", readOnly},
      {"in a read-only folder", Path("ro/out.txt"), false, "is read-only", "", ""},
      {"a folder", Path("ro"), false, "is a folder", "", ""},
      {"a pipe nothing reads", fifo, false, "is a pipe that nothing reads", "", ""},
  };
  Mesh mesh;
  ImportReport report;
  std::string error;
  ASSERT_TRUE(ImportModel(in, {}, mesh, report, error)) << error;
  const auto contents = [](const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  const std::string model = contents(in);
  ASSERT_TRUE(WriteModelFile(mesh, Path("expected"), error)) << error;
  const std::string expected = contents(Path("expected"));
  for (const Case& c : cases) {
    ImportTarget where;
    error.clear();
    const bool ok = ChooseImportTarget(in, c.out, c.follow, where, error) && WriteImportTarget(mesh, where, error);
    EXPECT_EQ(ok, c.says.empty()) << c.what << ": " << error;
    if (!c.says.empty()) {
      EXPECT_EQ(error.rfind(c.out + ": ", 0), 0u) << c.what << ": " << error;
      EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
    if (!c.written.empty()) {
      EXPECT_EQ(contents(c.written), expected) << c.what;
    }
    if (!c.kept.empty()) {
      EXPECT_EQ(contents(c.kept), before) << c.what;
    }
    EXPECT_EQ(contents(in), model) << c.what << ": the input changed";
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_FALSE(std::filesystem::exists(Path("ro/out.txt")));

  // A device and a pipe with a reader are written into, and stay what they are.
  ImportTarget device;
  ASSERT_TRUE(ChooseImportTarget(in, "/dev/null", false, device, error)) << error;
  EXPECT_TRUE(device.direct);
  EXPECT_TRUE(WriteImportTarget(mesh, device, error)) << error;
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ImportTarget pipe;
  ASSERT_TRUE(ChooseImportTarget(in, fifo, false, pipe, error)) << error;
  EXPECT_TRUE(WriteImportTarget(mesh, pipe, error)) << error;
  std::string got(4096, '\0');
  got.resize(size_t(std::max<ssize_t>(0, read(reader, got.data(), got.size()))));
  close(reader);
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST_F(Import, ModelsStandUprightAsTheirFilesMeanThem) {
  // Height over the longer ground side, as each file holds its model: Assimp
  // already turns 3DS and IFC to y up.
  struct Case {
    const char* file;
    double ratio;
  } const cases[] = {
      {"3DS/cubes_with_alpha.3DS", 517.0 / 1280},
      {"3DS/fels.3ds", 4.68 / 3.5},
      {"3DS/test1.3ds", 20.4 / 20.2},
      {"IFC/AC14-FZK-Haus.ifc", 7.32 / 18.0},  // a house of two storeys on 18 by 16 m
  };
  for (const Case& c : cases) {
    ImportReport report;
    const Mesh m = Read(TestModel(c.file), {}, &report);
    EXPECT_FALSE(report.upIsZ) << c.file;
    float low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (size_t k = 0; k < m.positions.size(); ++k)
      low[k % 3] = std::min(low[k % 3], m.positions[k]), high[k % 3] = std::max(high[k % 3], m.positions[k]);
    const double ratio = (high[1] - low[1]) / std::max(high[0] - low[0], high[2] - low[2]);
    EXPECT_NEAR(ratio, c.ratio, 0.03 * c.ratio) << c.file;
  }
  // Formats without an up axis keep theirs: STL z.
  ImportReport report;
  Read(Write("t.stl",
             "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
             "endfacet\nendsolid t\n"),
       {}, &report);
  EXPECT_TRUE(report.upIsZ);
}

// The colour a vertex shows under the viewer's light (ambient 2 and the
// scene's 0.2, diffuse 4 from straight above, specular 0.1 at most), 0..1.
double Lit(uint8_t colour, double up) { return colour / 255.0 * (2.2 + 4 * std::max(0.0, up)) + 0.1; }

TEST_F(Import, ColoursAreShadedByTheLightInsteadOfSaturating) {
  Write("white.mtl", "newmtl white\nKd 1 1 1\n");
  // A white box 1 wide and 0.2 tall: its top faces the light, its walls do not.
  const Mesh m = Read(Write("box.obj",
                            "mtllib white.mtl\nusemtl white\n"
                            "v 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 0 1\nv 0 0.2 0\nv 1 0.2 0\nv 1 0.2 1\nv 0 0.2 1\n"
                            "vn 0 1 0\nvn 1 0 0\nvn 0 -1 0\n"
                            "f 5//1 8//1 7//1\nf 5//1 7//1 6//1\nf 2//2 6//2 7//2\nf 2//2 7//2 3//2\n"
                            "f 1//3 2//3 3//3\nf 1//3 3//3 4//3\n"));
  double top = 0, wall = 1;
  for (size_t k = 0; k < m.vertexCount(); ++k) {
    const double up = m.normals[3 * k + 1];
    for (int c = 0; c < 3; ++c) {
      const double shown = Lit(m.colours[4 * k + c], up);
      EXPECT_LE(shown, 1.0) << "vertex " << k << " saturates";
      (up > 0.5 ? top : wall) = up > 0.5 ? std::max(top, shown) : std::min(wall, shown);
    }
  }
  EXPECT_GT(top, 0.9) << "white on top should be just below saturation";
  EXPECT_LT(wall, 0.5 * top) << "walls should show darker than the top";
  // Colours keep their proportions on the way.
  Write("grey.mtl", "newmtl grey\nKd 0.5 0.25 0\n");
  const Mesh grey = Read(Write("grey.obj", "mtllib grey.mtl\nusemtl grey\nv 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n"));
  EXPECT_EQ(std::vector<uint8_t>(grey.colours.begin(), grey.colours.begin() + 4),
            (std::vector<uint8_t>{19, 9, 0, 255}));
}

TEST_F(Import, AFittedModelIsSeenFromOutsideAtTheStartOfThe3DView) {
  // The 3-D view starts 0.4 above the ground's centre, looking down.
  const double camera = 0.4, near = 0.01;
  const std::string cases[] = {TestModel("FBX/spider.fbx"),
                               Write("tower.obj", "v 0 0 0\nv 1 0 0\nv 1 3 1\nv 0 0 1\nf 1 2 3\nf 1 3 4\n")};
  for (const std::string& path : cases) {
    const Mesh m = Read(path);
    float top = 0;
    for (size_t k = 1; k < m.positions.size(); k += 3) top = std::max(top, m.positions[k]);
    EXPECT_LT(top, camera - 10 * near) << path;
    EXPECT_GT(top, 0.2) << path << ": no smaller than it needs to be";
  }
}

// A PNG of the pixels (r, g, b, a each), one row.
std::string Png(const std::string& path, const std::vector<std::array<uint8_t, 4>>& pixels) {
  GDALAllRegister();
  GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", int(pixels.size()), 1, 4, GDT_Byte, nullptr);
  for (int b = 0; b < 4; ++b) {
    std::vector<uint8_t> row;
    for (const auto& p : pixels) row.push_back(p[b]);
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(mem, b + 1), GF_Write, 0, 0, int(row.size()), 1, row.data(),
                           int(row.size()), 1, GDT_Byte, 0, 0),
              CE_None);
  }
  GDALClose(GDALCreateCopy(GDALGetDriverByName("PNG"), path.c_str(), mem, FALSE, nullptr, nullptr, nullptr));
  GDALClose(mem);
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST_F(Import, ABaseColourImageIsBakedIntoTheVertexColours) {
  // Left half red, right half blue; the triangle's corners sit on their centres.
  std::filesystem::create_directory(dir_ / "model");
  const std::string png = Png(Path("model/rb.png"), {{255, 0, 0, 255}, {0, 0, 255, 255}});
  Png(Path("outside.png"), {{0, 255, 0, 255}, {0, 255, 0, 255}});
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 0 1\nvt 0.25 0.5\nvt 0.75 0.5\nvt 0.25 0.5\nf 1/1 2/2 3/3\n";
  Write("model/in.mtl", "newmtl m\nKd 1 1 1\nmap_Kd rb.png\n");
  Write("model/out.mtl", "newmtl m\nKd 1 1 1\nmap_Kd ../outside.png\n");
  std::string buffer;
  Put<float>(buffer, {0, 0, 0, 1, 0, 0, 0, 0, 1});
  Put<float>(buffer, {0.25f, 0.5f, 0.75f, 0.5f, 0.25f, 0.5f});
  const std::string gltf = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"material":0}]}],
"materials":[{"pbrMetallicRoughness":{"baseColorFactor":[1,1,1,1],"baseColorTexture":{"index":0}}}],
"textures":[{"source":0}],"images":[{"uri":"data:image/png;base64,)" +
                           Base64(png) + R"("}],
"buffers":[{"byteLength":60,"uri":"data:application/octet-stream;base64,)" +
                           Base64(buffer) + R"("}],
"bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":24}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,0,1]},
{"bufferView":1,"componentType":5126,"count":3,"type":"VEC2"}]})";
  const std::vector<uint8_t> red = {37, 0, 0, 255}, blue = {0, 0, 37, 255}, white = {37, 37, 37, 255};
  struct Case {
    const char* what;
    std::string path;
    std::vector<uint8_t> left, right;  // the colours at (0, 0, 0) and (1, 0, 0)
    std::string warning;
  } const cases[] = {
      {"OBJ, an image beside it", Write("model/in.obj", "mtllib in.mtl\nusemtl m\n" + triangle), red, blue, ""},
      {"glTF, an image inside", Write("model/in.gltf", gltf), red, blue, ""},
      {"an image outside its folder", Write("model/out.obj", "mtllib out.mtl\nusemtl m\n" + triangle), white, white,
       "the image '../outside.png' (it is outside the model's folder) is not used"},
  };
  for (const Case& c : cases) {
    ImportReport report;
    const Mesh m = Read(c.path, NoFit(), &report);
    const int left = Find(m, 0, 0, 0), right = Find(m, 1, 0, 0);
    ASSERT_GE(left, 0) << c.what;
    ASSERT_GE(right, 0) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(&m.colours[4 * left], &m.colours[4 * left + 4]), c.left) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(&m.colours[4 * right], &m.colours[4 * right + 4]), c.right) << c.what;
    EXPECT_EQ(report.texturesBaked, c.warning.empty() ? 1u : 0u) << c.what;
    EXPECT_EQ(report.warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning})
        << c.what;
    EXPECT_TRUE(report.flatTexcoords) << c.what << ": the map drapes over it";
  }
}

TEST_F(Import, WhatIsLeftOutIsSaidAndNothingTurnsInvisible) {
  struct Case {
    const char* what;
    std::string path;
    std::string warning;
  } const cases[] = {
      {"lines and points", Write("lines.obj", "v 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\nl 1 2\np 3\n"),
       "left out 2 points and lines"},
      {"animations", TestModel("FBX/animation_with_skeleton.fbx"), "animations"},
      {"a second set of texture coordinates", TestModel("BLEND/plane_2_textures_2_texcoords_279.blend"),
       "a second set of texture coordinates"},
  };
  for (const Case& c : cases) {
    ImportReport report;
    Read(c.path, {}, &report);
    bool said = false;
    for (const std::string& w : report.warnings)
      said |= w.rfind("left out ", 0) == 0 && w.find(c.warning) != std::string::npos;
    EXPECT_TRUE(said) << c.what;
  }
  // Every material of these teapots has opacity 0, which no file means.
  const Mesh teapots = Read(TestModel("Collada/teapots.DAE"));
  ASSERT_FALSE(teapots.colours.empty());
  for (size_t k = 3; k < teapots.colours.size(); k += 4) ASSERT_EQ(teapots.colours[k], 255) << "vertex " << k / 4;
}

}  // namespace
