// Touch navigation and the four buttons: gestures and presses as tables of
// steps with the flags, pose and texts they must leave.
#include <functional>

#include "ViewFixture.h"

namespace {

struct Pose { float theta, phi, xpos, ypos, zpos; };

Pose CurrentPose() {
  EAGLViewUnitState s = EAGLViewUnitStateForTesting();
  return {*s.theta, *s.phi, *s.xpos, *s.ypos, *s.zpos};
}

// The view with its four buttons and label connected, as the interface file does.
class Navigation : public ::testing::Test {
 public:
  void SetUp() override {
    ResetPose();
    bundle.model("map1", QuadModel());
    bundle.model("map2c", QuadModel());
    host = std::make_unique<ViewHost>();
    ASSERT_NE(host->view, nullptr);
    for (auto [key, button] : {std::pair{"mapButton", &map}, {"viewButton", &view}, {"panOrbitButton", &orbit},
                               {"upButton", &up}}) {
      *button = NSAlloc<UIButton>();
      (*button)->initWithFrame(CGRectMake(0, 440, 80, 40));
      ASSERT_TRUE(host->view->setValueForKey(key, *button));
    }
    label = NSAlloc<UILabel>();
    label->initWithFrame(CGRectMake(0, 20, 80, 20));
    ASSERT_TRUE(host->view->setValueForKey("walkFly", label));
    host->view->UpdateLabels();
    finger = std::make_unique<Finger>(host->view);
  }
  void TearDown() override {
    finger.reset();
    host.reset();
    for (UIButton* b : {map, view, orbit, up}) b->release();
    label->release();
  }
  std::vector<std::string> texts() const {
    return {label->text(), view->currentTitle(), orbit->currentTitle(), map->currentTitle()};
  }
  EAGLViewProbe probe() const { return EAGLViewProbe(host->view); }
  std::vector<int> flags() const {
    EAGLViewProbe p = probe();
    return {p.flagMap(), p.flagView(), p.flagOrbit(), p.flagUp()};
  }

  TestBundle bundle;
  std::unique_ptr<ViewHost> host;
  std::unique_ptr<Finger> finger;
  UIButton *map = nullptr, *view = nullptr, *orbit = nullptr, *up = nullptr;
  UILabel* label = nullptr;
};

// Float results as the rules compute them: pan steps scaled in double.
float Pan(float value, float step, double rate) { return static_cast<float>(value + step * rate); }
const float kHeldZ = static_cast<float>(-0.001);

struct GestureCase {
  const char* name;
  std::function<void(Navigation&)> run;
  Pose expected;
};
void PrintTo(const GestureCase& c, std::ostream* os) { *os << c.name; }


class Gestures : public Navigation, public ::testing::WithParamInterface<GestureCase> {};

TEST_P(Gestures, LeaveTheExpectedPose) {
  GetParam().run(*this);
  Pose p = CurrentPose();
  const Pose& e = GetParam().expected;
  EXPECT_EQ(p.theta, e.theta);
  EXPECT_EQ(p.phi, e.phi);
  EXPECT_EQ(p.xpos, e.xpos);
  EXPECT_EQ(p.ypos, e.ypos);
  EXPECT_EQ(p.zpos, e.zpos);
}

void Orbit(Navigation& n) { n.host->view->panOrbitButton_(nullptr); }
void Fly(Navigation& n) { n.host->view->pushUpButton(nullptr); }

INSTANTIATE_TEST_SUITE_P(
    Table, Gestures,
    ::testing::Values(
        GestureCase{"TapWithoutMovement", [](Navigation& n) { n.finger->down(100, 100); n.finger->up(100, 100); },
                    {0, 0, 0, 0, -0.8f}},
        GestureCase{"FirstMoveChangesNothing", [](Navigation& n) { n.finger->down(100, 200); n.finger->move(150, 100); },
                    {0, 0, 0, 0, -0.8f}},
        // Second move steps from the touch-down point: (40, 40) halved, upward travel positive.
        GestureCase{"SecondMoveStepsFromTouchDown",
                    [](Navigation& n) { n.finger->down(100, 200); n.finger->move(120, 180); n.finger->move(140, 160); },
                    {0, 0, Pan(0, 20, 0.01), Pan(0, 20, 0.01), -0.8f}},
        GestureCase{"FlyModeMovesHeight",
                    [](Navigation& n) { Fly(n); n.finger->down(0, 300); n.finger->move(0, 300); n.finger->move(10, 280); },
                    {0, 0, Pan(0, 5, 0.01), 0, Pan(-0.8f, 10, 0.005)}},
        GestureCase{"FlyModeStopsJustBelowTheGround",
                    [](Navigation& n) {
                      Fly(n);
                      n.finger->down(0, 479);
                      n.finger->move(0, 479);
                      for (int y = 400; y >= 0; y -= 100) n.finger->move(0, static_cast<float>(y));
                    },
                    {0, 0, 0, 0, kHeldZ}},
        GestureCase{"FlyModeDownwardFromTheBound",
                    [](Navigation& n) {
                      Fly(n);
                      n.finger->down(0, 479);
                      n.finger->move(0, 479);
                      n.finger->move(0, 0);
                      n.finger->move(0, 20);
                    },
                    {0, 0, 0, 0, Pan(kHeldZ, -10, 0.005)}},
        GestureCase{"OrbitClampsAtMinus90AndReturnsAtOnce",
                    [](Navigation& n) {
                      Orbit(n);
                      n.finger->down(160, 400);
                      n.finger->move(160, 400);
                      n.finger->move(160, 300);  // up 100: -50
                      n.finger->move(160, 220);  // up 80: -90
                      n.finger->move(160, 100);  // further up: held
                      n.finger->move(160, 110);  // down 10: -85 at once
                    },
                    {-85, 0, 0, 0, -0.8f}},
        GestureCase{"OrbitDownwardFromZeroStaysAtZero",
                    [](Navigation& n) { Orbit(n); n.finger->down(0, 100); n.finger->move(0, 100); n.finger->move(0, 300); },
                    {0, 0, 0, 0, -0.8f}},
        GestureCase{"OrbitThousandPointsRightNoWrap",
                    [](Navigation& n) {
                      Orbit(n);
                      n.finger->down(0, 240);
                      n.finger->move(0, 240);
                      for (int x = 100; x <= 1000; x += 100) n.finger->move(static_cast<float>(x), 240);
                    },
                    {0, 500, 0, 0, -0.8f}},
        GestureCase{"ModeSwitchedMidDragDoesNotJump",
                    [](Navigation& n) {
                      n.finger->down(100, 300);
                      n.finger->move(100, 300);
                      n.finger->move(120, 300);  // pan: x + 10 * 0.01
                      Orbit(n);
                      n.finger->move(140, 300);  // orbit: phi + 10, measured from the last point
                    },
                    {0, 10, Pan(0, 10, 0.01), 0, -0.8f}},
        GestureCase{"CancelKeepsThePose",
                    [](Navigation& n) {
                      n.finger->down(100, 300);
                      n.finger->move(100, 300);
                      n.finger->move(100, 260);
                      n.finger->cancel();
                    },
                    {0, 0, 0, Pan(0, 20, 0.01), -0.8f}},
        GestureCase{"NewGestureStartsAfresh",
                    [](Navigation& n) {
                      n.finger->down(100, 300);
                      n.finger->move(100, 300);
                      n.finger->cancel();
                      n.finger->down(200, 100);  // far away: no step spans the two gestures
                      n.finger->move(200, 100);
                      n.finger->move(202, 100);
                    },
                    {0, 0, Pan(0, 1, 0.01), 0, -0.8f}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Navigation, DoubleTapInvertsFlyModeOnceAndRefreshesTheLabel) {
  finger->down(50, 50, 1);
  finger->up(50, 50);
  EXPECT_EQ(probe().flagUp(), 0);
  finger->down(50, 50, 2);
  EXPECT_EQ(probe().flagUp(), 1);
  EXPECT_EQ(label->text(), "Fly");
  finger->up(50, 50);
  finger->down(50, 50, 3);
  EXPECT_EQ(probe().flagUp(), 1);
  // The second tap's touch-down also starts a gesture from its own point.
  EXPECT_EQ(probe().firstTouch(), 1);
  EXPECT_EQ(probe().location().y, 430.0f);
}

TEST_F(Navigation, TouchPointsAreFlippedAgainstTheBoundsHeight) {
  finger->down(10, 0);
  EXPECT_EQ(probe().location().x, 10.0f);
  EXPECT_EQ(probe().location().y, 480.0f);
  EXPECT_EQ(probe().xtp_old(), 10.0f);
  EXPECT_EQ(probe().ytp(), 480.0f);
  finger->down(10, 480);
  EXPECT_EQ(probe().location().y, 0.0f);
  // A touch that ends without moving records its previous point.
  finger->down(30, 100);
  finger->up(30, 100);
  EXPECT_EQ(probe().firstTouch(), 0);
  EXPECT_EQ(probe().previousLocation().y, 380.0f);
}

TEST_F(Navigation, MissingTouchReadsAsThePointZero) {
  host->view->touchesBegan(NSSet(), nullptr);
  EXPECT_EQ(probe().flagUp(), 0);
  EXPECT_EQ(probe().location().x, 0.0f);
  EXPECT_EQ(probe().location().y, 480.0f);
}

TEST_F(Navigation, PanNeverLeavesHeightAboveTheBoundAndOrbitNeverMoves) {
  *EAGLViewUnitStateForTesting().zpos = 0.5f;  // above the bound, as no rule would leave it
  finger->down(0, 0);
  finger->move(0, 0);
  EXPECT_EQ(CurrentPose().zpos, kHeldZ);
  Orbit(*this);
  Pose before = CurrentPose();
  finger->move(50, 50);
  EXPECT_EQ(CurrentPose().xpos, before.xpos);
  EXPECT_EQ(CurrentPose().ypos, before.ypos);
  EXPECT_EQ(CurrentPose().zpos, before.zpos);
}

using Texts = std::vector<std::string>;

TEST_F(Navigation, ButtonsToggleTheirFlagsAndTheTextsFollow) {
  EXPECT_EQ(texts(), (Texts{"Walk", "3D", "Orbit", "Sat"}));
  EXPECT_EQ(flags(), (std::vector<int>{1, 0, 0, 0}));

  host->view->panOrbitButton_(nullptr);
  EXPECT_EQ(texts(), (Texts{"Walk", "3D", "Move", "Sat"}));
  host->view->panOrbitButton_(nullptr);
  EXPECT_EQ(texts(), (Texts{"Walk", "3D", "Orbit", "Sat"}));

  host->view->pushMapButton(nullptr);
  EXPECT_EQ(texts(), (Texts{"Walk", "3D", "Orbit", "Map"}));
  host->view->pushMapButton(nullptr);
  EXPECT_EQ(texts(), (Texts{"Walk", "3D", "Orbit", "Sat"}));

  // The up button logs and toggles, but the label waits for the next refresh.
  Capture err(2);
  host->view->pushUpButton(nullptr);
  EXPECT_NE(err.text().find("Up  Pressed\n"), std::string::npos);
  EXPECT_EQ(probe().flagUp(), 1);
  EXPECT_EQ(label->text(), "Walk");
  host->view->pushMapButton(nullptr);
  EXPECT_EQ(label->text(), "Fly");
}

TEST_F(Navigation, PlanAnd3DButtonSetsModesAndPoseForEachModel) {
  EAGLViewUnitState s = EAGLViewUnitStateForTesting();
  *s.theta = -30;
  *s.phi = 45;
  *s.xpos = 0.25f;
  *s.ypos = -0.125f;
  host->view->pushViewButton(nullptr);
  EXPECT_EQ(flags(), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(texts(), (Texts{"Fly", "Plan", "Walk/Fly", "Sat"}));
  Pose p = CurrentPose();
  EXPECT_EQ(p.theta, -30.0f);
  EXPECT_EQ(p.phi, 45.0f);
  EXPECT_EQ(p.xpos, 0.25f);
  EXPECT_EQ(p.ypos, -0.125f);
  EXPECT_EQ(p.zpos, -0.4f);

  host->view->panOrbitButton_(nullptr);
  EXPECT_EQ(texts()[2], "Orbit");
  host->view->panOrbitButton_(nullptr);
  EXPECT_EQ(texts()[2], "Walk/Fly");

  host->view->pushViewButton(nullptr);
  EXPECT_EQ(flags(), (std::vector<int>{1, 0, 0, 0}));
  EXPECT_EQ(texts(), (Texts{"Walk", "3D", "Orbit", "Sat"}));
  p = CurrentPose();
  EXPECT_EQ(p.theta, 0.0f);
  EXPECT_EQ(p.phi, 0.0f);
  EXPECT_EQ(p.xpos, 0.0f);
  EXPECT_EQ(p.ypos, 0.0f);
  EXPECT_EQ(p.zpos, -0.8f);
}

TEST_F(Navigation, OutletsAcceptOnlyTheirKindOfControl) {
  EXPECT_FALSE(host->view->setValueForKey("walkFly", map));
  EXPECT_FALSE(host->view->setValueForKey("mapButton", label));
  EXPECT_FALSE(host->view->setValueForKey("noSuchOutlet", map));
  EXPECT_EQ(host->view->getWalkFly(), label);
  for (const char* action : {"pushMapButton:", "pushViewButton:", "panOrbitButton:", "pushUpButton:"})
    EXPECT_NE(host->view->selectorForName(action), nullptr) << action;
  EXPECT_EQ(host->view->selectorForName("panOrbitButton"), nullptr);
}

}  // namespace
