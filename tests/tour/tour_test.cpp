// Flights along tracks: where the camera is and where it looks, pose by pose,
// worked back from the viewer's own transform; and the tool's refusals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "../support/ScratchDir.h"
#include "Tour.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Eye {
  double x, y, z;     // viewer axes: east, north, up
  double dx, dy, dz;  // where it looks
};

// The camera of a pose under Rx(theta) T(x, y, z) Rz(phi): the eye is at
// -Rz(-phi) T and looks along Rz(-phi) (0, -sin theta, -cos theta).
Eye eyeOf(const TourPose& p) {
  const double c = std::cos(p.phi * kPi / 180), s = std::sin(p.phi * kPi / 180);
  const double st = std::sin(p.theta * kPi / 180), ct = std::cos(p.theta * kPi / 180);
  return {-(c * p.x + s * p.y), -(-s * p.x + c * p.y), -p.z, -s * st, -c * st, -ct};
}

Place flatPlace() {
  Place p;
  p.metresPerUnit = 1000;  // 1 unit = 1 km
  p.exaggeration = 2;
  return p;
}

// A track in model-file axes (x east, y up, z south) from viewer-axis points.
PlaceTrack track(std::initializer_list<std::array<double, 3>> viewer) {
  PlaceTrack t{"walk", "walk.gpx", {}};
  for (const auto& v : viewer) t.points.insert(t.points.end(), {float(v[0]), float(v[2]), float(-v[1])});
  return t;
}

TEST(Tour, TheFlightStartsOverTheFirstPointAndKeepsItsHeight) {
  const Place place = flatPlace();
  const PlaceTrack t = track({{-0.4, -0.3, 0.05}, {0.0, -0.3, 0.1}, {0.4, -0.3, 0.02}});
  TourOptions o;
  o.seconds = 20, o.height = 50, o.lookAhead = 200, o.step = 0.5;
  std::vector<TourPose> poses;
  std::string error;
  ASSERT_TRUE(MakeTour(place, t, o, poses, error)) << error;
  ASSERT_EQ(poses.size(), 41u);
  const Eye first = eyeOf(poses.front()), last = eyeOf(poses.back());
  EXPECT_NEAR(first.x, -0.4, 1e-6);
  EXPECT_NEAR(first.y, -0.3, 1e-6);
  EXPECT_NEAR(last.x, 0.4, 1e-6);
  const double clearance = 50.0 / 1000 * 2;  // 50 m at twice the height
  for (const TourPose& p : poses) {
    const Eye e = eyeOf(p);
    // Never lower than the ground below plus the clearance (the ground is at most 0.1 high).
    const double ground = e.x < 0 ? 0.05 + (e.x + 0.4) / 0.4 * 0.05 : 0.1 - e.x / 0.4 * 0.08;
    EXPECT_GE(e.z, ground + clearance - 1e-6) << e.x;
    EXPECT_LE(e.z, 0.1 + clearance + 1e-6) << e.x;
    // An eastward track is flown looking east and down at the track ahead.
    EXPECT_GT(e.dx, 0.999 * std::hypot(e.dx, e.dy));
    ASSERT_LT(e.dz, 0);
    // Its line of sight meets the ground about the look-ahead (0.2 units) ahead.
    const double ahead = (e.z - 0.05) / -e.dz * std::hypot(e.dx, e.dy);
    EXPECT_GT(ahead, 0.1);
    EXPECT_LT(ahead, 0.4);
    EXPECT_LE(p.theta, 0);
    EXPECT_GE(p.theta, -90);
  }
}

TEST(Tour, CornersAreTurnedSmoothlyAndTheShortWayRound) {
  struct Case {
    const char* name;
    PlaceTrack t;
    double endHeading;  // degrees from north, clockwise, as the eye ends up looking
  };
  const std::vector<Case> cases = {
      {"north then east", track({{0, -0.4, 0}, {0, 0, 0}, {0.4, 0, 0}}), 90},
      {"north then west", track({{0, -0.4, 0}, {0, 0, 0}, {-0.4, 0, 0}}), -90},
      {"south then west, across 180", track({{0, 0.4, 0}, {0, 0, 0}, {-0.4, 0, 0}}), 270},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TourOptions o;
    o.seconds = 30, o.height = 30, o.lookAhead = 150, o.step = 0.25;
    std::vector<TourPose> poses;
    std::string error;
    ASSERT_TRUE(MakeTour(flatPlace(), c.t, o, poses, error)) << error;
    double most = 0;
    for (size_t i = 1; i < poses.size(); ++i) most = std::max(most, std::fabs(poses[i].phi - poses[i - 1].phi));
    EXPECT_LT(most, 12.0);  // no step turns sharply, nor round the long way
    const Eye e = eyeOf(poses.back());
    const double heading = std::atan2(e.dx, e.dy) * 180 / kPi;
    EXPECT_NEAR(std::remainder(heading - c.endHeading, 360.0), 0, 1.0);
    // Each is a quarter turn, made as one.
    EXPECT_NEAR(std::fabs(poses.back().phi - poses.front().phi), 90, 1.0);
  }
}

TEST(Tour, TheScriptIsAPoseThenALinearGlideAStep) {
  std::vector<TourPose> poses = {{-60, 0, 0.1, 0.2, -0.3}, {-61, 5, 0.2, 0.2, -0.3}, {-62, 10, 0.3, 0.2, -0.3}};
  TourOptions o;
  o.seconds = 1;
  std::istringstream lines(TourScript(poses, o, "a test"));
  std::vector<std::string> commands;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') commands.push_back(line);
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0], "pose -60 0 0.1 0.2 -0.3");
  EXPECT_EQ(commands[1], "glide 0.5 -61 5 0.2 0.2 -0.3 linear");
  EXPECT_EQ(commands[2], "glide 0.5 -62 10 0.3 0.2 -0.3 linear");
}

class TourTool : public ScratchDirTest {
 protected:
  int Run(const std::string& args, std::string& err) {
    const std::string command =
        std::string(PELMIRA_TOUR) + " " + args + " 2>" + Path("err.txt") + " >" + Path("out.txt");
    const int status = std::system(command.c_str());
    std::ifstream in(Path("err.txt"));
    err.assign(std::istreambuf_iterator<char>(in), {});
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(TourTool, BundlesWithoutATrackAndBadOptionsAreRefusedInOneLine) {
  std::filesystem::create_directories(Path("town"));
  std::filesystem::create_directories(Path("hike"));
  Place p = flatPlace();
  p.crsWkt = "LOCAL_CS[\"x\"]";
  std::string error;
  ASSERT_TRUE(WritePlace(p, Path("notrack") + ".json", error));
  std::filesystem::create_directories(Path("notrack"));
  std::filesystem::rename(Path("notrack.json"), Path("notrack/place.json"));
  p.tracks.push_back(track({{-0.4, 0, 0}, {0.4, 0, 0}}));
  ASSERT_TRUE(WritePlace(p, Path("hike/place.json"), error));
  struct Case {
    std::string args;
    int status;
    const char* says;
  };
  const std::vector<Case> cases = {
      {Path("town"), 1, "has no place.json"},
      {Path("notrack"), 1, "keeps no track"},
      {Path("hike") + " --track river", 1, "no track named 'river' (it keeps 'walk')"},
      {Path("hike") + " --seconds 0", 2, "--seconds takes a number from 0.1 to 3600, not '0'"},
      {Path("hike") + " --height", 2, "--height needs a value"},
      {Path("hike") + " --speed 3", 2, "unknown option --speed"},
      {"", 2, "give the bundle folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string err;
    EXPECT_EQ(Run(c.args, err), c.status);
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  }
  std::string err;
  EXPECT_EQ(Run(Path("hike") + " --track walk --seconds 2 -o " + Path("tour.txt"), err), 0) << err;
  std::ifstream in(Path("tour.txt"));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("\npose "), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 1 + 4);  // two comments, a pose, four glides
}

}  // namespace
