// Switching between the plan and the 3-D model on the real Mesa context.
#include <fstream>

#include "ViewFixture.h"

namespace {

// Presses the view button and reads the global model arrays, the captured output and the drawn
// picture to check what a switch does. The fixture registers a four-vertex plan as map1 before a
// ViewHost exists, because creating the view already loads it. The first press then asks for map2c
// and the next goes back to map1. Each test chooses what map2c is: a triangle, nothing, or a
// thousand vertices.
std::string Triangle() {
  return "3 1\n0 0 0  0.1 0 0  0 0 -0.1\n0 0 1 0 0 1 0 0 1\n"
         "10 20 30 255 10 20 30 255 10 20 30 255\n0 0 1 0 0 1\n0 1 2\n";
}

class Switching : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPose();
    bundle.model("map1", QuadModel());
  }
  TestBundle bundle;
};

TEST_F(Switching, EachPressLoadsTheOtherModelAndPointsTheArraysAtIt) {
  bundle.model("map2c", Triangle());
  ViewHost host;
  ASSERT_NE(host.view, nullptr);
  // The captures start after the host is made, so the load at creation stays out of the exact
  // output compared below.
  Capture err(2);
  Capture out(1);
  host.view->pushViewButton(nullptr);
  EXPECT_EQ(num_model_vertices, 3);
  // The count is of triangles: the file holds one triple, 0 1 2, and the value is 1.
  EXPECT_EQ(num_model_indicies, 1);
  EXPECT_EQ(model_colours[0], 10);
  ExpectArraysPointAtTheModel();
  host.view->pushViewButton(nullptr);
  EXPECT_EQ(num_model_vertices, 4);
  EXPECT_EQ(num_model_indicies, 2);
  ExpectArraysPointAtTheModel();
  std::string log = err.text();
  EXPECT_NE(log.find("[" + (bundle.dir() / "map2c.txt").string() + "]"), std::string::npos) << log;
  EXPECT_NE(log.find("[" + (bundle.dir() / "map1.txt").string() + "]"), std::string::npos) << log;
  EXPECT_EQ(log.find("Bad Open"), std::string::npos);
  EXPECT_EQ(out.text(), "v=3 i=1\nv=4 i=2\n");
}

TEST_F(Switching, MissingModelDrawsNothingWhileFlagsPoseAndTextsChangeAsForASuccess) {
  ViewHost host;
  ASSERT_NE(host.view, nullptr);
  UILabel* label = NSAlloc<UILabel>();
  label->initWithFrame(CGRectMake(0, 0, 10, 10));
  host.view->setWalkFly(label);
  Capture err(2);
  host.view->pushViewButton(nullptr);
  std::string log = err.text();
  EXPECT_EQ(CountOccurrences(log, "Bad Open"), 1) << log;
  // The old model was freed before the load was tried.
  EXPECT_EQ(num_model_vertices, 0);
  EXPECT_EQ(num_model_indicies, 0);
  EXPECT_EQ(model_vertices, nullptr);
  ExpectArraysPointAtTheModel();
  EAGLViewProbe p(host.view);
  EXPECT_EQ(p.flagOrbit(), 1);
  EXPECT_EQ(p.flagUp(), 1);
  EXPECT_EQ(*EAGLViewUnitStateForTesting().zpos, -0.4f);
  EXPECT_EQ(label->text(), "Fly");
  host.view->drawView();
  const PLImage& picture = static_cast<CAEAGLLayer*>(host.view->layer())->presentedPicture();
  // Samples one pixel in 997, which at a width of 320 is three rows and 37 columns on, so the
  // samples do not line up in one column.
  for (size_t i = 0; i < picture.rgba.size(); i += 4 * 997) {
    EXPECT_NEAR(picture.rgba[i], 51, 1);
    EXPECT_NEAR(picture.rgba[i + 1], 204, 1);
  }
  label->release();
}

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  // The second field of statm counts pages; with 4096-byte pages each one adds 4 KiB.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST_F(Switching, ThousandAlternatingSwitchesLeaveMemoryWhereItWas) {
  // A model of some size, so that a leak per switch would show.
  std::string big = "1000 1\n";
  for (int section : {3, 3, 4, 2})
    for (int i = 0; i < 1000 * section; ++i) big += (section == 4 ? "255 " : "0.5 ");
  big += "0 1 2\n";
  bundle.model("map2c", big);
  ViewHost host;
  ASSERT_NE(host.view, nullptr);
  Capture err(2);
  Capture out(1);
  // Twenty presses, like the thousand below, are an even number and end on map1, so both readings
  // are taken with the same model loaded.
  for (int i = 0; i < 20; ++i) host.view->pushViewButton(nullptr);  // warm up the allocator
  long before = ResidentKiB();
  for (int i = 0; i < 1000; ++i) host.view->pushViewButton(nullptr);
  long after = ResidentKiB();
  EXPECT_EQ(num_model_vertices, 4);
  ExpectArraysPointAtTheModel();
#if !defined(__SANITIZE_ADDRESS__)
  // 500 leaked copies of the 1000-vertex model would be about 18 MiB.
  EXPECT_LT(after - before, 1024) << before << " KiB -> " << after << " KiB";
#else
  (void)before;
  (void)after;
#endif
}

}  // namespace
