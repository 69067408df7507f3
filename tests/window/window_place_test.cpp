// Where the window opens and what is remembered of it between runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "WindowPlacement.h"
#include "WindowSettings.h"

namespace fs = std::filesystem;

namespace {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/pelmira-window-settings-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Sets an environment variable for one scope, or unsets it (nullptr).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old, had_ = true;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(WindowSettings, PathFollowsXdgConfigHomeElseHome) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* want;
  };
  const Case cases[] = {
      {"/cfg", "/home/u", "/cfg/pelmira/window.json"},
      {nullptr, "/home/u", "/home/u/.config/pelmira/window.json"},
      {"", "/home/u", "/home/u/.config/pelmira/window.json"},
      {"relative/cfg", "/home/u", "/home/u/.config/pelmira/window.json"},  // XDG ignores relative paths
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(PLWindowSettingsPath(), c.want) << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

TEST(WindowSettings, WrittenGeometryReadsBackAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path path = dir.path() / "deep" / "pelmira" / "window.json";
  std::string error, problem;
  const PLWindowGeometry g{-40, 25, 455, 683};
  ASSERT_TRUE(PLWriteWindowSettings(path, g, error)) << error;
  std::optional<PLWindowGeometry> back = PLReadWindowSettings(path, problem);
  ASSERT_TRUE(back) << problem;
  EXPECT_EQ(*back, g);
  // Written again over the old file: replaced whole.
  const PLWindowGeometry h{0, 0, 64, 96};
  ASSERT_TRUE(PLWriteWindowSettings(path, h, error)) << error;
  EXPECT_EQ(*PLReadWindowSettings(path, problem), h);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(path.parent_path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(WindowSettings, MissingFileIsNoProblem) {
  TempDir dir;
  std::string problem = "stale";
  EXPECT_FALSE(PLReadWindowSettings(dir.path() / "window.json", problem));
  EXPECT_EQ(problem, "");
}

TEST(WindowSettings, CorruptFileIsRefusedWithWhatIsWrong) {
  struct Case {
    const char* text;
    const char* problem;
  };
  const Case cases[] = {
      {"", "not a JSON object"},
      {"{\"x\": 1, \"y\": 2, \"width\": 300", "not a JSON object"},
      {"[1, 2, 300, 400]", "not a JSON object"},
      {"{\"y\": 2, \"width\": 300, \"height\": 400}", "no \"x\""},
      {"{\"x\": 1, \"y\": 2, \"width\": \"300\", \"height\": 400}", "\"width\" is not a whole number"},
      {"{\"x\": 1, \"y\": 2, \"width\": 300.5, \"height\": 400}", "\"width\" is not a whole number"},
      {"{\"x\": 1, \"y\": 2, \"width\": 0, \"height\": 400}", "\"width\" is 0, not within 1..16384"},
      {"{\"x\": 1, \"y\": 2, \"width\": 300, \"height\": 99999999999}", "\"height\" is 99999999999, not within"},
      {"{\"x\": -9999999, \"y\": 2, \"width\": 300, \"height\": 400}", "\"x\" is -9999999"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path path = dir.path() / "window.json";
    WriteFile(path, c.text);
    std::string problem;
    EXPECT_FALSE(PLReadWindowSettings(path, problem)) << c.text;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << " -> " << problem;
  }
  TempDir dir;
  WriteFile(dir.path() / "big.json", std::string(5000, ' ') + "{\"x\":1,\"y\":1,\"width\":9,\"height\":9}");
  std::string problem;
  EXPECT_FALSE(PLReadWindowSettings(dir.path() / "big.json", problem));
  EXPECT_NE(problem.find("larger than"), std::string::npos) << problem;
  fs::create_directories(dir.path() / "folder.json");
  EXPECT_FALSE(PLReadWindowSettings(dir.path() / "folder.json", problem));
  EXPECT_EQ(problem, "is a folder");
}

TEST(WindowSettings, WriteFailsWithAReasonWhereNoFolderCanBeMade) {
  TempDir dir;
  WriteFile(dir.path() / "blocker", "a file where the folder should be");
  std::string error;
  EXPECT_FALSE(PLWriteWindowSettings(dir.path() / "blocker" / "window.json", {0, 0, 10, 10}, error));
  EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;
}

struct PlaceCase {
  const char* name;
  PLPlacementRequest request;
  int width, height;        // points
  std::optional<int> x, y;  // empty: centred
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

PLPlacementRequest Request(std::optional<int> w, std::optional<int> h, int zoom, std::optional<PLWindowGeometry> last,
                           std::vector<PLDisplayArea> displays = {{0, 0, 1280, 1024}}, float pw = 320, float ph = 480) {
  PLPlacementRequest r;
  r.widthPoints = w;
  r.heightPoints = h;
  r.zoom = zoom;
  r.remembered = last;
  r.displays = std::move(displays);
  r.proportionWidth = pw;
  r.proportionHeight = ph;
  return r;
}

class WindowPlacement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(WindowPlacement, ChoosesSizeAndPosition) {
  const PlaceCase& c = GetParam();
  const PLPlacement p = PLPlaceWindow(c.request);
  EXPECT_EQ(p.widthPoints, c.width);
  EXPECT_EQ(p.heightPoints, c.height);
  EXPECT_EQ(p.x, c.x);
  EXPECT_EQ(p.y, c.y);
}

const PLWindowGeometry kLast{100, 50, 600, 900};

const PlaceCase kPlaceCases[] = {
    // Two thirds of 1024 in the phone's 2:3, centred.
    PlaceCase{"FirstRunSuitsTheScreen", Request({}, {}, 1, {}), 455, 683, {}, {}},
    PlaceCase{"FirstRunAtZoomTwoHalvesThePoints", Request({}, {}, 2, {}), 228, 341, {}, {}},
    PlaceCase{"TallScreen", Request({}, {}, 1, {}, {{0, 0, 1080, 1920}}), 853, 1280, {}, {}},
    // A landscape interface on a narrow screen is held to 90 % of its width.
    PlaceCase{"WideInterfaceOnANarrowScreen", Request({}, {}, 1, {}, {{0, 0, 800, 1200}}, 480, 320), 720, 480, {}, {}},
    PlaceCase{"RememberedSizeAndPlace", Request({}, {}, 1, kLast), 600, 900, 100, 50},
    PlaceCase{"RememberedPixelsAtZoomTwo", Request({}, {}, 2, kLast), 300, 450, 100, 50},
    PlaceCase{"SizeOptionWinsOverTheRememberedSize", Request(320, 480, 1, kLast), 320, 480, 100, 50},
    PlaceCase{"SizeOptionAloneIsCentred", Request(320, 480, 2, {}), 320, 480, {}, {}},
    // The last run's display is gone: centred, and no larger than what is there.
    PlaceCase{"OffEveryDisplayIsCentred", Request({}, {}, 1, PLWindowGeometry{3000, 50, 600, 900}), 600, 900, {}, {}},
    PlaceCase{
        "BarelyOnTheDisplayIsCentred", Request({}, {}, 1, PLWindowGeometry{1250, 50, 600, 900}), 600, 900, {}, {}},
    PlaceCase{"OnTheSecondDisplay",
              Request({}, {}, 1, PLWindowGeometry{1400, 50, 600, 900}, {{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}}),
              600, 900, 1400, 50},
    PlaceCase{"LargerThanAnyDisplayIsCutDown", Request({}, {}, 1, PLWindowGeometry{0, 0, 3000, 2000}), 1280, 1024, 0,
              0},
    PlaceCase{"NoDisplayKnownFallsBackToACommonScreen", Request({}, {}, 1, {}, {}), 455, 683, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, WindowPlacement, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
