// The model file writer, read back through the viewer's own loader.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "../support/ScratchDir.h"
#include "Mesh.h"
#include "data.h"

namespace {

// Writes small meshes with WriteModelFile and loads them again with SetupModelData, comparing the
// loader's global arrays with the source mesh. Other tests make the write fail, through bad meshes
// or a file-size limit, and check the error text and what is left in the scratch directory.
// AwkwardMesh supplies the mesh for all of them, and the last test checks AppendMesh in memory
// alone.
class MeshWrite : public ScratchDirTest {
 protected:
  // The loaded arrays are globals that outlive a test, so they are released here, which also
  // covers a test that an ASSERT ends early. It runs after tests that never load anything too.
  ~MeshWrite() override { FreeModelData(); }
};

// One triangle and one spare vertex, with the awkward floats in every array.
Mesh AwkwardMesh() {
  // The values stress float printing and parsing: a negative zero, the largest float, the smallest
  // normal and denormal ones, and 16777217, which a float rounds to 16777216.
  const float awkward[] = {
      0.1f,  -0.0f,       1.0f / 3.0f, FLT_MAX,     -FLT_MIN, std::numeric_limits<float>::denorm_min(),
      1e-7f, 16777217.0f, -2.5e-38f,   123456.789f, 0.5f,     -1.0f};
  Mesh m;
  for (int k = 0; k < 12; ++k) m.positions.push_back(awkward[k]);
  for (int k = 0; k < 12; ++k) m.normals.push_back(awkward[11 - k]);
  for (int k = 0; k < 16; ++k) m.colours.push_back(static_cast<uint8_t>(k * 17));
  // Since 5 and 12 share no factor, the eight picks are all different: 0, 5, 10, 3, 8, 1, 6, 11.
  for (int k = 0; k < 8; ++k) m.texcoords.push_back(awkward[(k * 5) % 12]);
  m.indices = {0, 1, 2, 3, 2, 1};
  return m;
}

TEST_F(MeshWrite, LoaderReadsBackTheSameBits) {
  const Mesh m = AwkwardMesh();
  std::string error;
  ASSERT_TRUE(WriteModelFile(m, Path("m.txt"), error)) << error;
  ASSERT_EQ(SetupModelData(Path("m.txt").c_str()), 1);
  ASSERT_EQ(num_model_vertices, 4);
  // This counts triangles, not indices: the mesh's six indices give 2.
  ASSERT_EQ(num_model_indicies, 2);
  // Comparing bits tells -0.0 from 0.0, which == on floats would take as equal.
  auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
  for (int k = 0; k < 4; ++k) {
    const float* p = &m.positions[3 * k];
    const float* q = &m.normals[3 * k];
    // Positions and normals both arrive turned: (x, y, z) -> (x, -z, y).
    const float loaded_p[] = {p[0], -p[2], p[1]}, loaded_n[] = {q[0], -q[2], q[1]};
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(bits(model_vertices[3 * k + c]), bits(loaded_p[c])) << "position " << k << "," << c;
      EXPECT_EQ(bits(model_normals[3 * k + c]), bits(loaded_n[c])) << "normal " << k << "," << c;
    }
    for (int c = 0; c < 2; ++c) EXPECT_EQ(bits(model_texture_coords[2 * k + c]), bits(m.texcoords[2 * k + c]));
    for (int c = 0; c < 4; ++c) EXPECT_EQ(model_colours[4 * k + c], m.colours[4 * k + c]);
  }
  for (int j = 0; j < 6; ++j) EXPECT_EQ(model_indicies[j], m.indices[j]);
}

TEST_F(MeshWrite, RefusesWhatTheLoaderCannotTake) {
  struct Case {
    const char* what;
    void (*spoil)(Mesh&);
    const char* says;
  } cases[] = {
      {"an index past the vertices", [](Mesh& m) { m.indices[4] = 4; }, "index"},
      {"a NaN", [](Mesh& m) { m.texcoords[3] = NAN; }, "finite"},
      {"an infinity", [](Mesh& m) { m.positions[0] = INFINITY; }, "finite"},
      {"missing colours", [](Mesh& m) { m.colours.pop_back(); }, "colours"},
      {"a broken triangle", [](Mesh& m) { m.indices.pop_back(); }, "triangles"},
      {"too many vertices",
       [](Mesh& m) {
         Mesh one;
         one.positions = {0, 0, 0}, one.normals = {0, 1, 0}, one.colours = {1, 2, 3, 4}, one.texcoords = {0, 0};
         // The loop starts at the 4 vertices already there and runs through kMeshMaxVertices
         // itself, so the mesh ends exactly one vertex over the limit. The added mesh has no
         // indices, so the count is the only thing wrong.
         for (size_t k = m.vertexCount(); k <= kMeshMaxVertices; ++k) AppendMesh(m, one);
       },
       "65536"},
  };
  for (const Case& c : cases) {
    // A fresh mesh each time keeps every case to a single fault.
    Mesh m = AwkwardMesh();
    c.spoil(m);
    std::string error;
    const std::string path = Path("bad.txt");
    EXPECT_FALSE(WriteModelFile(m, path, error)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find(path), std::string::npos) << c.what << ": " << error;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_)) << "a temporary file was left behind";
}

TEST_F(MeshWrite, FailedWriteKeepsTheOldFile) {
  const std::string path = Path("kept.txt");
  std::ofstream(path) << "old";
  std::string error;
  // A file-size limit makes the write fail part way, as a full disk would.
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ kills the process when a write passes the limit; ignored, it lets the write
  // return an error instead.
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit drops, so it can be raised again without privileges. The mesh's 32 floats
  // alone take 128 bytes in binary, so 64 cannot hold them.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool wrote = WriteModelFile(AwkwardMesh(), path, error);
  // The limit covers the whole process, so it is lifted before any check below might have to write
  // output.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(wrote);
  EXPECT_NE(error.find("kept.txt"), std::string::npos) << error;
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  EXPECT_EQ(text.str(), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "a temporary file was left behind";
}

TEST_F(MeshWrite, ReplacesAnOldFileWhole) {
  const std::string path = Path("m.txt");
  // The old content is far longer than the new, so a write over it without truncation would leave
  // a tail that the size check catches.
  std::ofstream(path) << std::string(100000, '9');
  std::string error;
  ASSERT_TRUE(WriteModelFile(AwkwardMesh(), path, error)) << error;
  ASSERT_EQ(SetupModelData(path.c_str()), 1);
  EXPECT_EQ(num_model_vertices, 4);
  EXPECT_LT(std::filesystem::file_size(path), 1000u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "a temporary file was left behind";
}

TEST(AppendMesh, RenumbersTheIndicesOfTheAppendedMesh) {
  Mesh a = AwkwardMesh(), b = AwkwardMesh();
  // With 4 vertices already in a, these become 7, 4 and 5.
  b.indices = {3, 0, 1};
  AppendMesh(a, b);
  EXPECT_EQ(a.vertexCount(), 8u);
  EXPECT_EQ(a.colours.size(), 32u);
  EXPECT_EQ(a.texcoords.size(), 16u);
  EXPECT_EQ(a.indices, (std::vector<uint32_t>{0, 1, 2, 3, 2, 1, 7, 4, 5}));
  EXPECT_EQ(a.positions[12], b.positions[0]);
}

}  // namespace
