// The model checker as a library: the rules a viewer would apply to a
// bundle's model files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/ScratchDir.h"
#include "Import.h"
#include "Mesh.h"
#include "modelfile/Check.h"

namespace {

using modelfile::ExamineModelFile;
using modelfile::ModelFindings;
using modelfile::WhyUnreadable;

TEST(ModelCheck, ShippedModelsSitInTheFrame) {
  for (const char* name : {"map1.txt", "map2c.txt"}) {
    const std::string path = std::string(PELMIRA_RESOURCES) + "/" + name;
    const ModelFindings findings = ExamineModelFile(path.c_str());
    EXPECT_EQ(findings.refusal, "") << name;
    for (const std::string& problem : findings.problems) ADD_FAILURE() << name << ": " << problem;
  }
}

class ModelCheckFiles : public ScratchDirTest {
 protected:
};

// What the importer writes, the checker finds nothing wrong with, whatever the source's frame.
TEST_F(ModelCheckFiles, ImportedModelsPassTheCheck) {
  const std::string obj = (dir_ / "hill.obj").string();
  std::ofstream(obj) << "v 5000 0 3000\nv 5600 0 3000\nv 5600 0 3400\nv 5000 0 3400\nv 5300 90 3200\n"
                        "f 1 5 2\nf 2 5 3\nf 3 5 4\nf 4 5 1\n";
  Mesh mesh;
  ImportReport report;
  std::string error;
  ASSERT_TRUE(ImportModel(obj, {}, mesh, report, error)) << error;
  const std::string out = (dir_ / "hill.txt").string();
  ASSERT_TRUE(WriteModelFile(mesh, out, error)) << error;
  const ModelFindings findings = ExamineModelFile(out.c_str());
  EXPECT_EQ(findings.refusal, "");
  EXPECT_TRUE(findings.problems.empty()) << findings.problems.front();
}

// A box in the file's axes (y up) from its corners, each face with its own
// four vertices and normals, `outward` or turned in; `top` false leaves the top
// face out, so the box is open; `rgb` its colour.
Mesh Box(double width, double height, double depth, bool outward, bool top, uint8_t rgb) {
  Mesh m;
  const double w = width / 2, d = depth / 2;
  struct Face {
    float n[3];
    double corners[4][3];
  } const faces[] = {
      {{0, 1, 0}, {{-w, height, -d}, {-w, height, d}, {w, height, d}, {w, height, -d}}},
      {{0, -1, 0}, {{-w, 0, -d}, {w, 0, -d}, {w, 0, d}, {-w, 0, d}}},
      {{1, 0, 0}, {{w, 0, -d}, {w, height, -d}, {w, height, d}, {w, 0, d}}},
      {{-1, 0, 0}, {{-w, 0, -d}, {-w, 0, d}, {-w, height, d}, {-w, height, -d}}},
      {{0, 0, 1}, {{-w, 0, d}, {w, 0, d}, {w, height, d}, {-w, height, d}}},
      {{0, 0, -1}, {{-w, 0, -d}, {-w, height, -d}, {w, height, -d}, {w, 0, -d}}},
  };
  for (const Face& f : faces) {
    if (!top && f.n[1] > 0) continue;
    const auto base = static_cast<uint32_t>(m.vertexCount());
    for (const auto& c : f.corners) {
      for (int a = 0; a < 3; ++a) {
        m.positions.push_back(static_cast<float>(c[a]));
        m.normals.push_back(outward ? f.n[a] : -f.n[a]);
      }
      m.colours.insert(m.colours.end(), {rgb, rgb, rgb, 255});
      m.texcoords.insert(m.texcoords.end(), {0, 0});
    }
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
  }
  return m;
}

// The model file at path loads, and its problems hold every part of found
// and none of absent.
void ExpectFindings(const std::string& path, const std::vector<std::string>& found,
                    const std::vector<std::string>& absent, const std::string& what) {
  const ModelFindings findings = ExamineModelFile(path.c_str());
  EXPECT_EQ(findings.refusal, "") << what;
  std::string all;
  for (const std::string& problem : findings.problems) all += problem + "\n";
  for (const std::string& part : found) EXPECT_NE(all.find(part), std::string::npos) << what << ": " << all;
  for (const std::string& part : absent) EXPECT_EQ(all.find(part), std::string::npos) << what << ": " << all;
}

// What the checker says of how a model is lit, coloured and stood: only what
// goes wrong in the viewer. Each case: the problems it must give (parts of
// them), and parts no problem may hold.
TEST_F(ModelCheckFiles, FindsWhatLooksWrongAndNothingElse) {
  struct Case {
    const char* what;
    Mesh mesh;
    std::vector<std::string> found;
    std::vector<std::string> absent;
  } const cases[] = {
      // Its bottom faces down, as every closed model's does.
      {"closed box", Box(1, 0.5, 1, true, true, 120), {}, {"face down", "tall", "white"}},
      {"closed box, normals in", Box(1, 0.5, 1, false, true, 120), {"closed, but its normals point inward"}, {}},
      // Open, and what the light falls on faces down.
      {"plane facing down", Box(1, 0, 1, true, false, 120), {"face down", "the model is lit from below"}, {}},
      {"open box", Box(1, 0.5, 1, true, false, 120), {}, {"face down"}},
      {"white box", Box(1, 0.5, 1, true, true, 255), {"every vertex colour is white", "relief will not show"}, {}},
      // A flat model has no relief to lose.
      {"white plane", Box(1, 0, 1, true, false, 255), {}, {"white"}},
      {"tower",
       Box(0.2, 1, 0.2, true, true, 120),
       {"1 units tall but 0.2 wide: written with another up axis?", "--up y for a file the import took as z up"},
       {}},
      {"house", Box(1, 0.8, 0.6, true, true, 120), {}, {"tall", "--up"}},
  };
  for (const Case& c : cases) {
    const std::string out = (dir_ / "m.txt").string();
    std::string error;
    ASSERT_TRUE(WriteModelFile(c.mesh, out, error)) << error;
    ExpectFindings(out, c.found, c.absent, c.what);
  }
}

// Real files, as Debian's assimp-testmodels has them, imported with the
// defaults: closed models that the importer made find no false alarm, and a
// PLY written y up (taken as z up by default) is told to use --up y.
TEST_F(ModelCheckFiles, ImportedTestModels) {
  const std::string models = "/usr/share/assimp/models/";
  if (!std::filesystem::exists(models + "PLY/Wuson.ply")) GTEST_SKIP() << "assimp-testmodels is not installed";
  struct Case {
    const char* file;
    std::vector<std::string> found;
    std::vector<std::string> absent;
  } const cases[] = {
      {"PLY/Wuson.ply", {"written with another up axis?", "--up y for a file the import took as z up"}, {"--up z"}},
      {"OFF/Cube.off", {}, {"face down", "up axis"}},
      {"3DS/fels.3ds", {}, {"face down", "up axis"}},
      {"OBJ/spider.obj", {}, {"face down", "up axis"}},
      {"3DS/test1.3ds", {}, {"face down"}},
  };
  for (const Case& c : cases) {
    Mesh mesh;
    ImportReport report;
    std::string error;
    ASSERT_TRUE(ImportModel(models + c.file, {}, mesh, report, error)) << error;
    const std::string out = (dir_ / "m.txt").string();
    ASSERT_TRUE(WriteModelFile(mesh, out, error)) << error;
    ExpectFindings(out, c.found, c.absent, c.file);
  }
}

TEST_F(ModelCheckFiles, WhatIsNoRegularFileIsRefusedWithoutOpeningIt) {
  const std::string pipe = (dir_ / "pipe").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Opening a pipe for reading waits for a writer; the test would hang here.
  EXPECT_EQ(WhyUnreadable(pipe.c_str()), "is a named pipe, not a model file");
  EXPECT_EQ(ExamineModelFile(pipe.c_str()).refusal, "is a named pipe, not a model file");
  EXPECT_EQ(ExamineModelFile("/dev/zero").refusal, "is a device, not a model file");
  EXPECT_EQ(ExamineModelFile(dir_.c_str()).refusal, "is a directory, not a model file");
}

}  // namespace
