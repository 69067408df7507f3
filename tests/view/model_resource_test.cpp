// Finding a model among the resources: the log lines and what the arrays hold.
#include "ModelResource.h"
#include "ViewFixture.h"

namespace {

struct ResourceCase {
  const char* name;
  const char* fileText;  // nullptr: no such resource
  int pathLines;         // "[path]" lines logged
  int badOpens;          // "Bad Open" lines logged
  const char* printed;   // the loader's count line
  int vertices;
};

void PrintTo(const ResourceCase& c, std::ostream* os) { *os << c.name; }

class ModelResource : public ::testing::TestWithParam<ResourceCase> {
 protected:
  void TearDown() override { FreeModelData(); }
  TestBundle bundle;
};

TEST_P(ModelResource, LogsThePathLoadsAndReportsFailure) {
  const ResourceCase& c = GetParam();
  if (c.fileText) bundle.model("map1", c.fileText);
  Capture err(2);
  Capture out(1);
  LoadModelResource("map1");
  std::string log = err.text();
  EXPECT_EQ(CountOccurrences(log, "[" + (bundle.dir() / "map1.txt").string() + "]\n"), c.pathLines) << log;
  EXPECT_EQ(CountOccurrences(log, "] Bad Open\n"), c.badOpens) << log;
  // Besides the loader's own line on why it refused a file.
  EXPECT_EQ(CountOccurrences(log, "\n") - CountOccurrences(log, "\nmodel file "), c.pathLines + c.badOpens) << log;
  EXPECT_EQ(out.text(), c.printed);
  EXPECT_EQ(num_model_vertices, c.vertices);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModelResource,
    ::testing::Values(ResourceCase{"Present",
                                   "4 2\n0 0 0 1 0 0 1 0 1 0 0 1\n0 0 1 0 0 1 0 0 1 0 0 1\n"
                                   "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n0 0 1 0 1 1 0 1\n0 1 2 0 2 3\n",
                                   1, 0, "v=4 i=2\n", 4},
                      ResourceCase{"Missing", nullptr, 0, 1, "", 0},
                      // Counts whose arrays are over the loader's budget, which no file of this size could
                      // hold: refused like a failed allocation.
                      ResourceCase{"CannotBeLoaded", "6000000 90000\n1 2 3\n", 1, 1, "v=6000000 i=90000\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModelResourcePath, APathThatDoesNotFitTheBufferIsRefusedAsABadOpen) {
  // A bundle folder deep enough that ".../map1.txt" is 512 bytes or more.
  fs::path dir = fs::temp_directory_path() / ("pelmira-long-" + std::to_string(getpid()));
  fs::path deep = dir;
  while (deep.string().size() < 520) deep /= std::string(60, 'd');
  fs::create_directories(deep);
  std::ofstream(deep / "map1.txt") << "0 0\n";
  NSBundle::mainBundle()->setBundlePath(deep.string());
  Capture err(2);
  Capture out(1);
  LoadModelResource("map1");
  std::string log = err.text();
  EXPECT_EQ(CountOccurrences(log, "Bad Open\n"), 1) << log;
  EXPECT_EQ(log.find("[/"), std::string::npos) << log;
  EXPECT_NE(log.find("the model file's path is " + std::to_string((deep / "map1.txt").string().size()) +
                     " bytes long; at most 511 fit\n"),
            std::string::npos)
      << log;
  EXPECT_LT(log.find("bytes long"), log.find("Bad Open")) << "the reason comes first";
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(num_model_vertices, 0);

  // A path of 511 bytes still fits.
  std::string name = (dir / "f").string();
  const size_t want = 511 - std::string("/map1.txt").size();
  while (name.size() < want) name += "/" + std::string(std::min<size_t>(100, want - name.size() - 1), 'f');
  fs::create_directories(name);
  std::ofstream(fs::path(name) / "map1.txt") << "0 0\n";
  ASSERT_EQ((fs::path(name) / "map1.txt").string().size(), 511u);
  NSBundle::mainBundle()->setBundlePath(name);
  Capture err2(2);
  LoadModelResource("map1");
  EXPECT_EQ(CountOccurrences(err2.text(), "Bad Open"), 0);

  // Given relative to the current folder, the limit counts the full path:
  // the same 511-byte path is refused when its folder is named from "/"'s
  // child, and the log line names the full path.
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  NSBundle::mainBundle()->setBundlePath(fs::relative(name, dir).string());
  Capture err3(2);
  LoadModelResource("map1");
  fs::current_path(previous);
  EXPECT_EQ(CountOccurrences(err3.text(), "[" + name + "/map1.txt]\n"), 1) << err3.text();
  const std::string shortDir = (dir / "s").string();
  fs::create_directories(shortDir);
  std::ofstream(fs::path(shortDir) / "map1.txt") << "0 0\n";
  fs::current_path(shortDir);
  NSBundle::mainBundle()->setBundlePath(".");
  Capture err4(2);
  LoadModelResource("map1");
  fs::current_path(previous);
  EXPECT_EQ(CountOccurrences(err4.text(), "[" + shortDir + "/./map1.txt]\n"), 1) << err4.text();
  fs::remove_all(dir);
}

}  // namespace
