// The model checker as a library: the rules a viewer would apply to a
// bundle's model files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
