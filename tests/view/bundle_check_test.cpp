// The bundle check: each broken or missing file of a bundle gives one line
// naming it, and a sound bundle gives none.
#include "BundleCheck.h"

#include <functional>

#include "ViewFixture.h"
#include "ui/ResourceCheck.h"

namespace {

struct CheckCase {
  // Becomes the test's name in the suite below, so it has to be unique there and made of letters
  // and digits.
  const char* name;
  // Runs on a bundle that SoundBundle has already filled, so a case changes just the file it is
  // about and the rest stays sound.
  std::function<void(TestBundle&)> spoil;
  // The largest texture side the display takes, in pixels. With 32 a 64 x 64 image is a problem; 0
  // means the limit is not known, and the same image then passes.
  int maxTextureSide;
  // Each expected line: the file and a part of its problem.
  std::vector<std::pair<std::string, std::string>> expected;
};
// GoogleTest finds this by argument lookup and prints the case's name when a test fails, instead
// of the bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// A bundle with every file the program reads, each sound.
void SoundBundle(TestBundle& b) {
  // model() adds ".txt" to the name, while image() takes the whole file name. The cases below
  // therefore remove "map1.txt" but rewrite "map1".
  b.model("map1", QuadModel());
  b.model("map2c", QuadModel());
  b.image("map1.png", 10, 200, 10);
  b.image("map2.png", 200, 10, 10);
}

// Replaces the file if it is there, since opening an ofstream like this empties it. Binary mode
// keeps the bytes as they are given.
void Write(TestBundle& b, const std::string& name, const std::string& bytes) {
  std::ofstream(b.dir() / name, std::ios::binary) << bytes;
}

// Holds no state: the bundle is made in the test body, so each case starts from its own fresh
// folder.
class BundleCheckTable : public ::testing::TestWithParam<CheckCase> {};

TEST_P(BundleCheckTable, NamesEachBrokenFile) {
  const CheckCase& c = GetParam();
  TestBundle bundle;
  SoundBundle(bundle);
  c.spoil(bundle);
  // Problems are compared by position, so the order of the findings is part of the contract: a
  // missing map2c.txt comes before a missing map1.png, and the entries of Info.json come after the
  // maps.
  std::vector<BundleProblem> found = CheckBundle(bundle.dir().string(), ProgramBundleFiles(), c.maxTextureSide);
  // Has to stop the test on a mismatch, because the loop below indexes the expected list with the
  // positions of the found one.
  ASSERT_EQ(found.size(), c.expected.size());
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].file, c.expected[i].first);
    // Searches the bare problem and the finished line joined together, so an expected text may
    // quote a part of either. The power-of-two case uses this: its text has the file name in the
    // middle.
    EXPECT_NE((found[i].problem + BundleProblemLine(found[i])).find(c.expected[i].second), std::string::npos)
        << BundleProblemLine(found[i]);
    // A note is said, but is no notice in the window.
    const std::string line = BundleProblemLine(found[i]);
    // A copy, because PLTakeResourceNote may take the note mark off the text it is given, and the
    // checks and messages below still need the whole line.
    std::string shown = line;
    // The mark in the text and the note flag must agree, both for notes and for real problems.
    EXPECT_EQ(PLTakeResourceNote(shown), found[i].note) << line;
    // rfind with position 0 tests for a prefix: without its note mark, the line starts with the
    // file's name and a colon.
    EXPECT_EQ(shown.rfind(c.expected[i].first + ": ", 0), 0u) << line;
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
                                  // Written again at 64 pixels a side and then cut to half its
                                  // bytes, so at least the closing chunk of the PNG is gone
                                  // although the file begins as a PNG does.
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
                      // A file that ends early loads, with what is not there as 0.
                      CheckCase{"CutPlanModel",
                                [](TestBundle& b) { b.model("map1", "4 2\n-1 0 1 1 0 1\n0 1 2 0 2 9\n"); },
                                1024,
                                {{"map1.txt", "the file ends before the normal x of vertex 0"}}},
                      // ".5" stops every whole number there; the texture
                      // coordinates read it and the colours after it, and the
                      // indices read the last colours.
                      CheckCase{"ColourWrittenAsADecimal",
                                [](TestBundle& b) {
                                  // Three vertices need 12 colour numbers, but reading them stops
                                  // at ".5" in column 9. The six texture coordinates then take .5
                                  // 0 255 0 255 0, and the three indices take 0 255 255. The first
                                  // 255 among those stands in column 28, and with 3 vertices the
                                  // highest valid index is 2.
                                  b.model("map2c",
                                          "3 1\n0 0 0 1 0 0 0 1 0\n0 0 1 0 0 1 0 0 1\n"
                                          "255 0 0 .5 0 255 0 255 0 0 255 255\n0 0 1 0 0 1\n0 1 2\n");
                                },
                                1024,
                                {{"map2c.txt",
                                  "not loaded, the view shows no model for it: line 4, column 28: triangle 0 uses "
                                  "vertex 255, but the vertices are numbered 0 to 2; before it, line 4, column 9: "
                                  "'.5' is not a whole number where the alpha colour of vertex 0 should be"}}},
                      CheckCase{"IndexOutOf16Bits",
                                [](TestBundle& b) {
                                  // Indices are kept in 16 bits, so 99999 loads as 99999 - 65536 =
                                  // 34463.
                                  b.model("map2c",
                                          "3 1\n0 0 0 1 0 0 0 1 0\n0 0 1 0 0 1 0 0 1\n"
                                          "9 9 9 255 9 9 9 255 9 9 9 255\n0 0 1 0 0 1\n0 1 99999\n");
                                },
                                1024,
                                {{"map2c.txt", "triangle 0 uses vertex 99999, which loads as its low 16 bits, 34463"}}},
                      CheckCase{"ModelTheLoaderRefuses",
                                [](TestBundle& b) { b.model("map2c", "1 1\n0 0 0  0 0 1  9 9 9 9  0 0\n0 0 5\n"); },
                                1024,
                                {{"map2c.txt", "not loaded"}}},
                      CheckCase{"MissingModelAndImage",
                                [](TestBundle& b) {
                                  // One file of each kind is missing, which also fixes the order
                                  // of the findings: the model first, then the image.
                                  fs::remove(b.dir() / "map2c.txt");
                                  fs::remove(b.dir() / "map1.png");
                                },
                                1024,
                                {{"map2c.txt", "missing"}, {"map1.png", "missing"}}},
                      CheckCase{"FolderInsteadOfModel",
                                [](TestBundle& b) {
                                  // The file has to go first, since a directory cannot be created
                                  // under a name that a file already has.
                                  fs::remove(b.dir() / "map1.txt");
                                  fs::create_directory(b.dir() / "map1.txt");
                                },
                                1024,
                                {{"map1.txt", "is a directory"}}},
                      CheckCase{"SideNotAPowerOfTwo",
                                [](TestBundle& b) { b.image("map2.png", 0, 0, 0, 48); },
                                1024,
                                {{"map2.png",
                                  "note: map2.png: 48 x 48 pixels, drawn here; OpenGL ES 1.1 devices need powers "
                                  "of two"}}},
                      CheckCase{"LargerThanTheDisplayTakes",
                                [](TestBundle& b) { b.image("map2.png", 0, 0, 0, 64); },
                                32,
                                {{"map2.png", "64 x 64 pixels; this display takes at most 32 a side"}}},
                      CheckCase{"NoLimitKnown", [](TestBundle& b) { b.image("map2.png", 0, 0, 0, 64); }, 0, {}},
                      CheckCase{"PrefetchOfWhatIsNoImageInTheBundle",
                                [](TestBundle& b) {
                                  fs::remove(b.dir() / "map2.png");  // said once, as a map
                                  fs::create_directory(b.dir() / "maps");
                                  // The link itself lies in the bundle but its target does not, so
                                  // it is the target that decides whether an entry is inside.
                                  fs::create_symlink("/etc/hostname", b.dir() / "link.png");
                                  // The three raw strings join into one JSON text. The findings
                                  // follow the order of the list; map1.png is sound and adds none,
                                  // and map2.png is not reported a second time here.
                                  Write(
                                      b, "Info.json",
                                      R"({"mainInterfaceFile": "MainWindow.json", "prefetchImages": )"
                                      R"(["map1.png", "map2.png", "gone.png", "maps", "../map1.png", "/etc/hostname", )"
                                      R"("link.png"]})");
                                },
                                1024,
                                {{"map2.png", "missing; the model is drawn without this map"},
                                 {"Info.json", "prefetchImages names \"gone.png\", which is missing"},
                                 {"Info.json", "prefetchImages names \"maps\", which is not a regular file"},
                                 {"Info.json", "prefetchImages names \"../map1.png\", which lies outside the bundle"},
                                 {"Info.json", "prefetchImages names \"/etc/hostname\", which lies outside"},
                                 {"Info.json", "prefetchImages names \"link.png\", which lies outside"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The shipped bundle must start without a notice.
TEST(BundleCheck, ShippedBundleIsSound) {
  // Notes count as well: whatever CheckBundle returns for the shipped files at a limit of 2048
  // fails the test.
  std::vector<BundleProblem> found = CheckBundle(PELMIRA_RESOURCES, ProgramBundleFiles(), 2048);
  // Adds a failure for each problem without stopping, so one run lists them together.
  for (const BundleProblem& p : found) ADD_FAILURE() << BundleProblemLine(p);
}

}  // namespace
