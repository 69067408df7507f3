// The bundle check: each broken or missing file of a bundle gives one line
// naming it, and a sound bundle gives none.
#include "BundleCheck.h"

#include <functional>

#include "ViewFixture.h"

namespace {

struct CheckCase {
  const char* name;
  std::function<void(TestBundle&)> spoil;
  int maxTextureSide;
  // Each expected line: the file and a part of its problem.
  std::vector<std::pair<std::string, std::string>> expected;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// A bundle with every file the program reads, each sound.
void SoundBundle(TestBundle& b) {
  b.model("map1", QuadModel());
  b.model("map2c", QuadModel());
  b.image("map1.png", 10, 200, 10);
  b.image("map2.png", 200, 10, 10);
}

void Write(TestBundle& b, const std::string& name, const std::string& bytes) {
  std::ofstream(b.dir() / name, std::ios::binary) << bytes;
}

class BundleCheckTable : public ::testing::TestWithParam<CheckCase> {};

TEST_P(BundleCheckTable, NamesEachBrokenFile) {
  const CheckCase& c = GetParam();
  TestBundle bundle;
  SoundBundle(bundle);
  c.spoil(bundle);
  std::vector<BundleProblem> found = CheckBundle(bundle.dir().string(), ProgramBundleFiles(), c.maxTextureSide);
  ASSERT_EQ(found.size(), c.expected.size());
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].file, c.expected[i].first);
    EXPECT_NE(found[i].problem.find(c.expected[i].second), std::string::npos) << found[i].problem;
    const std::string line = BundleProblemLine(found[i]);
    EXPECT_EQ(line.rfind(c.expected[i].first + ": ", 0), 0u) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BundleCheckTable,
    ::testing::Values(CheckCase{"SoundBundle", [](TestBundle&) {}, 1024, {}},
                      CheckCase{"MissingStreetMap",
                                [](TestBundle& b) { fs::remove(b.dir() / "map2.png"); },
                                1024,
                                {{"map2.png", "missing; the model is drawn without this map"}}},
                      CheckCase{"SatelliteImageThatIsNoImage",
                                [](TestBundle& b) { Write(b, "map1.png", "GIF89a not a png\n"); },
                                1024,
                                {{"map1.png", "not a readable PNG image"}}},
                      CheckCase{"CutImage",
                                [](TestBundle& b) {
                                  b.image("map1.png", 1, 2, 3, 64);
                                  fs::resize_file(b.dir() / "map1.png", fs::file_size(b.dir() / "map1.png") / 2);
                                },
                                1024,
                                {{"map1.png", "not a readable PNG image"}}},
                      CheckCase{"BrokenPlanModel",
                                [](TestBundle& b) {
                                  std::string text = QuadModel();
                                  text.replace(text.find("0 0 1  0 0 1  0 0 1  0 0 1"), 5, "0 0 x");
                                  b.model("map1", text);
                                },
                                1024,
                                {{"map1.txt", "line 3, column 5: 'x' is not a number"}}},
                      CheckCase{"CutPlanModel",
                                [](TestBundle& b) { b.model("map1", "4 2\n-1 0 1 1 0 1\n0 1 2 0 2 9\n"); },
                                1024,
                                {{"map1.txt",
                                  "not loaded, the view shows no model for it: 4 vertices and 2 triangles call for"}}},
                      CheckCase{"ModelTheLoaderRefuses",
                                [](TestBundle& b) { b.model("map2c", "1 1\n0 0 0  0 0 1  9 9 9 9  0 0\n0 0 5\n"); },
                                1024,
                                {{"map2c.txt", "not loaded"}}},
                      CheckCase{"MissingModelAndImage",
                                [](TestBundle& b) {
                                  fs::remove(b.dir() / "map2c.txt");
                                  fs::remove(b.dir() / "map1.png");
                                },
                                1024,
                                {{"map2c.txt", "missing"}, {"map1.png", "missing"}}},
                      CheckCase{"FolderInsteadOfModel",
                                [](TestBundle& b) {
                                  fs::remove(b.dir() / "map1.txt");
                                  fs::create_directory(b.dir() / "map1.txt");
                                },
                                1024,
                                {{"map1.txt", "is a directory"}}},
                      CheckCase{"SideNotAPowerOfTwo",
                                [](TestBundle& b) { b.image("map2.png", 0, 0, 0, 48); },
                                1024,
                                {{"map2.png", "48 x 48 pixels; each side must be a power of two"}}},
                      CheckCase{"LargerThanTheDisplayTakes",
                                [](TestBundle& b) { b.image("map2.png", 0, 0, 0, 64); },
                                32,
                                {{"map2.png", "64 x 64 pixels; this display takes at most 32 a side"}}},
                      CheckCase{"NoLimitKnown", [](TestBundle& b) { b.image("map2.png", 0, 0, 0, 64); }, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The shipped bundle must start without a notice.
TEST(BundleCheck, ShippedBundleIsSound) {
  std::vector<BundleProblem> found = CheckBundle(PELMIRA_RESOURCES, ProgramBundleFiles(), 2048);
  for (const BundleProblem& p : found) ADD_FAILURE() << BundleProblemLine(p);
}

}  // namespace
