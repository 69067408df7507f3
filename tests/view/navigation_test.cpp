// Touch navigation and the four buttons: gestures and presses as tables of
// steps with the flags, pose and texts they must leave.
#include <cmath>
#include <functional>

#include "ViewFixture.h"

namespace {

// A copy of the view's pose. Theta is the tilt in degrees, held from -90 to 0; phi is the turn in
// degrees and is not wrapped; zpos is negative above the ground, so -0.4 is closer than -0.8. The
// tables fill the fields by position, so their order matters.
struct Pose {
  float theta, phi, xpos, ypos, zpos;
};

// Reads the state through its pointers and returns plain values, so a pose taken before an action
// can be compared with one taken after it.
Pose CurrentPose() {
  EAGLViewUnitState s = EAGLViewUnitStateForTesting();
  return {*s.theta, *s.phi, *s.xpos, *s.ypos, *s.zpos};
}

// The view with its four buttons and label connected, as the interface file does.
class Navigation : public ::testing::Test {
 public:
  // The pose is reset first because it belongs to the unit and not to the view, so an earlier
  // test's moves would remain. Both model files are in place before the view exists, so neither
  // making it nor a later press of the plan/3-D button meets a missing model.
  void SetUp() override {
    ResetPose();
    bundle.model("map1", QuadModel());
    bundle.model("map2c", QuadModel());
    host = std::make_unique<ViewHost>();
    ASSERT_NE(host->view, nullptr);
    // Pairs each outlet's key with the address of the fixture's member, so the loop both fills the
    // member and connects the button.
    for (auto [key, button] :
         {std::pair{"mapButton", &map}, {"viewButton", &view}, {"panOrbitButton", &orbit}, {"upButton", &up}}) {
      *button = NSAlloc<UIButton>();
      (*button)->initWithFrame(CGRectMake(0, 440, 80, 40));
      ASSERT_TRUE(host->view->setValueForKey(key, *button));
    }
    label = NSAlloc<UILabel>();
    label->initWithFrame(CGRectMake(0, 20, 80, 20));
    ASSERT_TRUE(host->view->setValueForKey("walkFly", label));
    // The controls were connected after the view was made, so this call puts the first texts on
    // them: Walk, 3D, Orbit and Sat.
    host->view->UpdateLabels();
    finger = std::make_unique<Finger>(host->view);
  }
  // The finger goes first because it holds a plain pointer to the view. The buttons and the label
  // go last, when the fixture gives back the references it got from NSAlloc.
  void TearDown() override {
    finger.reset();
    host.reset();
    for (UIButton* b : {map, view, orbit, up}) b->release();
    label->release();
  }
  // The order is label, plan/3-D button, orbit button, map button. It differs from the order of
  // flags(), so the two lists can't be compared position by position.
  std::vector<std::string> texts() const {
    return {label->text(), view->currentTitle(), orbit->currentTitle(), map->currentTitle()};
  }
  EAGLViewProbe probe() const { return EAGLViewProbe(host->view); }
  // In the order map, view, orbit, up, the same as the arguments of setFlags().
  std::vector<int> flags() const {
    EAGLViewProbe p = probe();
    return {p.flagMap(), p.flagView(), p.flagOrbit(), p.flagUp()};
  }

  // Declared first, so it exists before SetUp makes the view and is removed after the other
  // members are gone.
  TestBundle bundle;
  std::unique_ptr<ViewHost> host;
  std::unique_ptr<Finger> finger;
  UIButton *map = nullptr, *view = nullptr, *orbit = nullptr, *up = nullptr;
  UILabel* label = nullptr;
};

// Float results as the rules compute them: pan steps scaled in double.
float Pan(float value, float step, double rate) { return static_cast<float>(value + step * rate); }
// The highest zpos the rules allow, just on the near side of the ground at 0. It is rounded to
// float like the stored value, so exact comparison works.
const float kHeldZ = static_cast<float>(-0.001);

// A gesture and the whole pose it must leave. The start is the reset pose, 0 0 0 0 -0.8 in walk
// mode, so fields a gesture must not touch are checked too.
struct GestureCase {
  const char* name;
  std::function<void(Navigation&)> run;
  Pose expected;
};
void PrintTo(const GestureCase& c, std::ostream* os) { *os << c.name; }

// Navigation is already a test class, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class Gestures : public Navigation, public ::testing::WithParamInterface<GestureCase> {};

// Compares exactly, without a tolerance. The expected values therefore have to repeat the view's
// arithmetic: a step scaled in double and then rounded to float once per move, as Pan does.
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

// A toggle: one press from the start pose goes from moving to orbiting, and a second press goes
// back.
void Orbit(Navigation& n) { n.host->view->panOrbitButton_(nullptr); }
// Also a toggle, from walk to fly at the start. It leaves the label's text alone, which doesn't
// matter for the pose.
void Fly(Navigation& n) { n.host->view->pushUpButton(nullptr); }

INSTANTIATE_TEST_SUITE_P(
    Table, Gestures,
    ::testing::Values(GestureCase{"TapWithoutMovement",
                                  [](Navigation& n) {
                                    n.finger->down(100, 100);
                                    n.finger->up(100, 100);
                                  },
                                  {0, 0, 0, 0, -0.8f}},
                      GestureCase{"FirstMoveChangesNothing",
                                  [](Navigation& n) {
                                    // The first move of a gesture is taken in without moving the
                                    // camera, even over a long way like the 50 by 100 points here.
                                    n.finger->down(100, 200);
                                    n.finger->move(150, 100);
                                  },
                                  {0, 0, 0, 0, -0.8f}},
                      // Second move steps from the touch-down point: (40, 40) halved, upward travel positive.
                      GestureCase{"SecondMoveStepsFromTouchDown",
                                  [](Navigation& n) {
                                    // The first move's 20 points are not lost: the second step
                                    // covers the 40 points since the touch-down, and half of that
                                    // times 0.01 gives 0.2 for both x and y.
                                    n.finger->down(100, 200);
                                    n.finger->move(120, 180);
                                    n.finger->move(140, 160);
                                  },
                                  {0, 0, Pan(0, 20, 0.01), Pan(0, 20, 0.01), -0.8f}},
                      GestureCase{"FlyModeMovesHeight",
                                  [](Navigation& n) {
                                    Fly(n);
                                    // The move to the same point uses up the gesture's first move,
                                    // which changes nothing, so the next one is a plain step. Many
                                    // cases below begin this way.
                                    n.finger->down(0, 300);
                                    n.finger->move(0, 300);
                                    // 10 points to the right are halved to 5 and give x 0.05. 20
                                    // points up are halved to 10 and, at the height rate of 0.005,
                                    // raise zpos from -0.8 to about -0.75. In fly mode the
                                    // vertical part goes to the height, so ypos stays 0.
                                    n.finger->move(10, 280);
                                  },
                                  {0, 0, Pan(0, 5, 0.01), 0, Pan(-0.8f, 10, 0.005)}},
                      GestureCase{"FlyModeStopsJustBelowTheGround",
                                  [](Navigation& n) {
                                    Fly(n);
                                    n.finger->down(0, 479);
                                    n.finger->move(0, 479);
                                    // The moves go to y 400, 300, 200, 100 and 0. The height
                                    // passes about -0.6025, -0.3525 and -0.1025; the fourth step
                                    // would carry it above 0, so it is held at the bound and stays
                                    // there for the fifth.
                                    for (int y = 400; y >= 0; y -= 100) n.finger->move(0, static_cast<float>(y));
                                  },
                                  {0, 0, 0, 0, kHeldZ}},
                      GestureCase{"FlyModeDownwardFromTheBound",
                                  [](Navigation& n) {
                                    Fly(n);
                                    n.finger->down(0, 479);
                                    n.finger->move(0, 479);
                                    // A single move of 479 points would add about 1.1975, far
                                    // beyond the bound. The surplus is dropped and not remembered,
                                    // so the 20 points down that follow take effect at once:
                                    // -0.001 - 0.05 = -0.051.
                                    n.finger->move(0, 0);
                                    n.finger->move(0, 20);
                                  },
                                  {0, 0, 0, 0, Pan(kHeldZ, -10, 0.005)}},
                      GestureCase{"OrbitClampsAtMinus90AndReturnsAtOnce",
                                  [](Navigation& n) {
                                    Orbit(n);
                                    // Orbiting turns half a degree for each point of travel. The
                                    // surplus of the move at the limit is dropped, so the next
                                    // downward move counts in full.
                                    n.finger->down(160, 400);
                                    n.finger->move(160, 400);
                                    n.finger->move(160, 300);  // up 100: -50
                                    n.finger->move(160, 220);  // up 80: -90
                                    n.finger->move(160, 100);  // further up: held
                                    n.finger->move(160, 110);  // down 10: -85 at once
                                  },
                                  {-85, 0, 0, 0, -0.8f}},
                      GestureCase{"OrbitDownwardFromZeroStaysAtZero",
                                  [](Navigation& n) {
                                    Orbit(n);
                                    n.finger->down(0, 100);
                                    n.finger->move(0, 100);
                                    // 200 points down would tilt to +100, but 0, looking straight
                                    // down, is the upper limit.
                                    n.finger->move(0, 300);
                                  },
                                  {0, 0, 0, 0, -0.8f}},
                      GestureCase{"OrbitThousandPointsRightNoWrap",
                                  [](Navigation& n) {
                                    Orbit(n);
                                    n.finger->down(0, 240);
                                    n.finger->move(0, 240);
                                    // Ten moves of 100 points add 50 degrees each, so phi ends at
                                    // 500. It is not brought back to 140, which would look the
                                    // same but be another value.
                                    for (int x = 100; x <= 1000; x += 100) n.finger->move(static_cast<float>(x), 240);
                                  },
                                  {0, 500, 0, 0, -0.8f}},
                      GestureCase{"ModeSwitchedMidDragDoesNotJump",
                                  [](Navigation& n) {
                                    n.finger->down(100, 300);
                                    n.finger->move(100, 300);
                                    n.finger->move(120, 300);  // pan: x + 10 * 0.01
                                    // The switch keeps the last point of the drag. If the next
                                    // step were measured from the touch-down, its 40 points would
                                    // turn phi by 20 instead of 10.
                                    Orbit(n);
                                    n.finger->move(140, 300);  // orbit: phi + 10, measured from the last point
                                  },
                                  {0, 10, Pan(0, 10, 0.01), 0, -0.8f}},
                      GestureCase{"CancelKeepsThePose",
                                  [](Navigation& n) {
                                    n.finger->down(100, 300);
                                    n.finger->move(100, 300);
                                    n.finger->move(100, 260);
                                    // Cancelling neither undoes the drag nor adds a step: the 40
                                    // points up stay as ypos 0.2.
                                    n.finger->cancel();
                                  },
                                  {0, 0, 0, Pan(0, 20, 0.01), -0.8f}},
                      GestureCase{"NewGestureStartsAfresh",
                                  [](Navigation& n) {
                                    n.finger->down(100, 300);
                                    n.finger->move(100, 300);
                                    // The next touch-down has to forget the old points. A step
                                    // from (100, 300) to (200, 100) would add 0.5 to x and 1 to y,
                                    // whereas the 2 points dragged afterwards add 0.01 to x.
                                    n.finger->cancel();
                                    n.finger->down(200, 100);  // far away: no step spans the two gestures
                                    n.finger->move(200, 100);
                                    n.finger->move(202, 100);
                                  },
                                  {0, 0, Pan(0, 1, 0.01), 0, -0.8f}}),
    [](const auto& info) { return std::string(info.param.name); });

// The mode changes on a tap count of exactly 2. The first tap and a third one in the same run
// leave it alone, so a quick triple tap doesn't switch back.
TEST_F(Navigation, DoubleTapInvertsFlyModeOnceAndRefreshesTheLabel) {
  finger->down(50, 50, 1);
  finger->up(50, 50);
  EXPECT_EQ(probe().flagUp(), 0);
  finger->down(50, 50, 2);
  EXPECT_EQ(probe().flagUp(), 1);
  // Unlike the up button, the double tap refreshes the label at once.
  EXPECT_EQ(label->text(), "Fly");
  finger->up(50, 50);
  finger->down(50, 50, 3);
  EXPECT_EQ(probe().flagUp(), 1);
  // The second tap's touch-down also starts a gesture from its own point.
  EXPECT_EQ(probe().firstTouch(), 1);
  // The window's y of 50 is stored counted from the bottom: 480 - 50 = 430.
  EXPECT_EQ(probe().location().y, 430.0f);
}

// Window points count down from the top, the view's points up from the bottom of its 480 points.
// So y 0 is stored as 480, y 480 as 0 and y 100 as 380.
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
  // No move came between, so the end itself has to record the previous point and close the gesture
  // by clearing firstTouch.
  finger->up(30, 100);
  EXPECT_EQ(probe().firstTouch(), 0);
  EXPECT_EQ(probe().previousLocation().y, 380.0f);
}

TEST_F(Navigation, MissingTouchReadsAsThePointZero) {
  // An empty set and no event must be survived. The missing touch counts as the point (0, 0),
  // which flips to y 480, and it is no double tap, so fly mode stays off.
  host->view->touchesBegan(NSSet(), nullptr);
  EXPECT_EQ(probe().flagUp(), 0);
  EXPECT_EQ(probe().location().x, 0.0f);
  EXPECT_EQ(probe().location().y, 480.0f);
}

TEST_F(Navigation, PanNeverLeavesHeightAboveTheBoundAndOrbitNeverMoves) {
  *EAGLViewUnitStateForTesting().zpos = 0.5f;  // above the bound, as no rule would leave it
  finger->down(0, 0);
  // The gesture's first move pans nothing, yet it already applies the height limit: zpos 0.5 comes
  // down to the bound.
  finger->move(0, 0);
  EXPECT_EQ(CurrentPose().zpos, kHeldZ);
  Orbit(*this);
  Pose before = CurrentPose();
  // While orbiting, a drag may change just the two angles, so the position is compared with the
  // one before it.
  finger->move(50, 50);
  EXPECT_EQ(CurrentPose().xpos, before.xpos);
  EXPECT_EQ(CurrentPose().ypos, before.ypos);
  EXPECT_EQ(CurrentPose().zpos, before.zpos);
}

using Texts = std::vector<std::string>;

// The orbit and plan/3-D buttons show what a press would switch to, while the label shows the
// current mode. With flagOrbit at 0 the orbit button reads Orbit, and after a press it reads Move.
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
  // text() also ends the capture, so the presses after this line write to the real standard error
  // again.
  EXPECT_NE(err.text().find("Up  Pressed\n"), std::string::npos);
  EXPECT_EQ(probe().flagUp(), 1);
  EXPECT_EQ(label->text(), "Walk");
  // Pressing the map button refreshes the texts together, so the label now catches up with the fly
  // mode set before.
  host->view->pushMapButton(nullptr);
  EXPECT_EQ(label->text(), "Fly");
}

// The two directions differ. Going to the 3-D model keeps the angles and the position and sets
// just the height, to -0.4; going back to the plan puts the whole pose at its start.
TEST_F(Navigation, PlanAnd3DButtonSetsModesAndPoseForEachModel) {
  EAGLViewUnitState s = EAGLViewUnitStateForTesting();
  *s.theta = -30;
  *s.phi = 45;
  *s.xpos = 0.25f;
  *s.ypos = -0.125f;
  host->view->pushViewButton(nullptr);
  // The model change also turns on orbit and fly; the map flag was 1 before and stays.
  EXPECT_EQ(flags(), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(texts(), (Texts{"Fly", "Plan", "Walk/Fly", "Sat"}));
  Pose p = CurrentPose();
  EXPECT_EQ(p.theta, -30.0f);
  EXPECT_EQ(p.phi, 45.0f);
  EXPECT_EQ(p.xpos, 0.25f);
  EXPECT_EQ(p.ypos, -0.125f);
  EXPECT_EQ(p.zpos, -0.4f);

  // On the 3-D model the orbit button switches between Orbit and Walk/Fly, where the plan has
  // Orbit and Move.
  host->view->panOrbitButton_(nullptr);
  EXPECT_EQ(texts()[2], "Orbit");
  host->view->panOrbitButton_(nullptr);
  EXPECT_EQ(texts()[2], "Walk/Fly");

  // Coming back clears the three mode flags, although orbit and fly were on.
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
  // A refused connection returns false and leaves the outlet as it was, which the check of
  // getWalkFly below confirms.
  EXPECT_FALSE(host->view->setValueForKey("walkFly", map));
  EXPECT_FALSE(host->view->setValueForKey("mapButton", label));
  EXPECT_FALSE(host->view->setValueForKey("noSuchOutlet", map));
  EXPECT_EQ(host->view->getWalkFly(), label);
  for (const char* action : {"pushMapButton:", "pushViewButton:", "panOrbitButton:", "pushUpButton:"})
    EXPECT_NE(host->view->selectorForName(action), nullptr) << action;
  // Action names include the colon; without it no selector is found.
  EXPECT_EQ(host->view->selectorForName("panOrbitButton"), nullptr);
}

// Wheel and keys on top of the touches: each case starts from a pose and
// modes, does one thing and must leave the pose given.
struct DeskCase {
  const char* name;
  // Written straight into the unit's state, so a case can begin beyond the limits that a gesture
  // would keep, such as far out at -45.
  Pose start;
  std::vector<int> orbitUp;  // flagOrbit, flagUp
  std::function<void(EAGLView*)> act;
  Pose expected;
};
void PrintTo(const DeskCase& c, std::ostream* os) { *os << c.name; }

class DeskNavigation : public Navigation, public ::testing::WithParamInterface<DeskCase> {};

// Like the gesture table, this compares exactly. It also checks that wheel and keys leave the four
// flags as they were set.
TEST_P(DeskNavigation, LeavesTheExpectedPose) {
  const DeskCase& c = GetParam();
  EAGLViewUnitState s = EAGLViewUnitStateForTesting();
  *s.theta = c.start.theta, *s.phi = c.start.phi, *s.xpos = c.start.xpos, *s.ypos = c.start.ypos;
  *s.zpos = c.start.zpos;
  // Sets the flags directly, because pressing the buttons would toggle from the current value and
  // refresh texts. The map image is on and the plan is the model.
  probe().setFlags(1, 0, c.orbitUp[0], c.orbitUp[1]);
  c.act(host->view);
  Pose p = CurrentPose();
  EXPECT_EQ(p.theta, c.expected.theta);
  EXPECT_EQ(p.phi, c.expected.phi);
  EXPECT_EQ(p.xpos, c.expected.xpos);
  EXPECT_EQ(p.ypos, c.expected.ypos);
  EXPECT_EQ(p.zpos, c.expected.zpos);
  // None of it touches the modes.
  EXPECT_EQ(flags(), (std::vector<int>{1, 0, c.orbitUp[0], c.orbitUp[1]}));
}

const Pose kStart{0, 0, 0, 0, -0.8f};
// Each pair is flagOrbit, flagUp, the order DeskCase::orbitUp is read in.
const std::vector<int> kWalk{0, 0}, kFly{0, 1}, kOrbit{1, 0};
// A wheel step multiplies the height by 0.9, so one step takes -0.8 to -0.72. Negative steps
// divide: two steps back give -0.8 / 0.81, about -0.988. The power is computed in double and
// rounded to float once.
float Closer(float z, double steps) { return static_cast<float>(z * std::pow(0.9, steps)); }
// (160, 240) is the centre of the 320 x 480 view, where zooming shifts neither xpos nor ypos.
void Wheel(EAGLView* v, float steps) { v->wheelSteps(steps, {160, 240}); }

INSTANTIATE_TEST_SUITE_P(Table, DeskNavigation,
                         ::testing::Values(DeskCase{"WheelAtTheCentreOnlyComesCloser",
                                                    kStart,
                                                    kWalk,
                                                    [](EAGLView* v) { Wheel(v, 1); },
                                                    {0, 0, 0, 0, Closer(-0.8f, 1)}},
                                           DeskCase{"WheelBackwardGoesBack",
                                                    kStart,
                                                    kOrbit,
                                                    [](EAGLView* v) { Wheel(v, -2); },
                                                    {0, 0, 0, 0, Closer(-0.8f, -2)}},
                                           DeskCase{"WheelFractionOfAStep",
                                                    kStart,
                                                    kWalk,
                                                    [](EAGLView* v) { Wheel(v, 0.5f); },
                                                    {0, 0, 0, 0, Closer(-0.8f, 0.5)}},
                                           // Closer than the wheel may go (a drag went there): it does not
                                           // come closer, nor does it push the camera back.
                                           DeskCase{"WheelInsideTheNearestStays",
                                                    {0, 0, 0, 0, -0.0011f},
                                                    kWalk,
                                                    [](EAGLView* v) { Wheel(v, 5); },
                                                    {0, 0, 0, 0, -0.0011f}},
                                           DeskCase{"WheelBackBeyondThePlacesReachStays",
                                                    {0, 0, 0, 0, -39},
                                                    kWalk,
                                                    [](EAGLView* v) { Wheel(v, -3); },
                                                    {0, 0, 0, 0, -39}},
                                           // A drag may have gone further back: the wheel does not pull it in.
                                           DeskCase{"WheelBackBeyondTheFarthestStays",
                                                    {0, 0, 0, 0, -45},
                                                    kFly,
                                                    [](EAGLView* v) { Wheel(v, -1); },
                                                    {0, 0, 0, 0, -45}},
                                           DeskCase{"WheelOfNoStepsOrNotANumberDoesNothing", kStart, kWalk,
                                                    [](EAGLView* v) {
                                                      // The three calls follow each other on one pose. If
                                                      // one of them were not ignored, its effect would
                                                      // still be there at the comparison; NaN in
                                                      // particular would never compare equal.
                                                      Wheel(v, 0);
                                                      Wheel(v, std::nanf(""));
                                                      Wheel(v, INFINITY);
                                                    },
                                                    kStart},
                                           DeskCase{"PlusAndMinusAreWheelStepsAtTheCentre",
                                                    kStart,
                                                    kWalk,
                                                    [](EAGLView* v) {
                                                      // -0.8 goes to -0.72, then to -0.648 and back to
                                                      // -0.72. The nested Closer calls round to float
                                                      // after each step as the view does, so the last bit
                                                      // can match too.
                                                      v->closerSteps(1);
                                                      v->closerSteps(1);
                                                      v->closerSteps(-1);
                                                    },
                                                    {0, 0, 0, 0, Closer(Closer(Closer(-0.8f, 1), 1), -1)}},
                                           // Arrows: the camera goes the arrow's way, as a drag of 20 points the other
                                           // way.
                                           DeskCase{"LeftInWalkMode",
                                                    kStart,
                                                    kWalk,
                                                    [](EAGLView* v) { v->arrowStep(-1, 0); },
                                                    {0, 0, Pan(0, 10, 0.01), 0, -0.8f}},
                                           DeskCase{"UpInWalkMode",
                                                    kStart,
                                                    kWalk,
                                                    [](EAGLView* v) { v->arrowStep(0, 1); },
                                                    {0, 0, 0, Pan(0, -10, 0.01), -0.8f}},
                                           DeskCase{"UpInFlyModeRises",
                                                    kStart,
                                                    kFly,
                                                    [](EAGLView* v) { v->arrowStep(0, 1); },
                                                    {0, 0, 0, 0, Pan(-0.8f, -10, 0.005)}},
                                           DeskCase{"DownInFlyModeHeldBelowTheGround",
                                                    {0, 0, 0, 0, -0.02f},
                                                    kFly,
                                                    [](EAGLView* v) { v->arrowStep(0, -1); },
                                                    {0, 0, 0, 0, kHeldZ}},
                                           DeskCase{"RightInOrbitModeTurns",
                                                    kStart,
                                                    kOrbit,
                                                    [](EAGLView* v) { v->arrowStep(1, 0); },
                                                    {0, -10, 0, 0, -0.8f}},
                                           DeskCase{"UpInOrbitModeStopsAtStraightDown",
                                                    {-5, 0, 0, 0, -0.8f},
                                                    kOrbit,
                                                    [](EAGLView* v) { v->arrowStep(0, 1); },
                                                    {0, 0, 0, 0, -0.8f}},
                                           DeskCase{"DownInOrbitModeTilts",
                                                    {-50, 0, 0, 0, -0.8f},
                                                    kOrbit,
                                                    [](EAGLView* v) { v->arrowStep(0, -1); },
                                                    {-60, 0, 0, 0, -0.8f}},
                                           // Page Up and Down tilt within the orbit limits in any mode.
                                           DeskCase{"PageUpTowardTheHorizon",
                                                    kStart,
                                                    kWalk,
                                                    [](EAGLView* v) { v->tiltSteps(1); },
                                                    {-10, 0, 0, 0, -0.8f}},
                                           DeskCase{"PageUpStopsAtTheHorizon",
                                                    {-85, 0, 0, 0, -0.8f},
                                                    kFly,
                                                    [](EAGLView* v) { v->tiltSteps(1); },
                                                    {-90, 0, 0, 0, -0.8f}},
                                           DeskCase{"PageDownStopsStraightDown",
                                                    {-5, 0, 0, 0, -0.8f},
                                                    kOrbit,
                                                    [](EAGLView* v) {
                                                      // A tilt step is 10 degrees, so the first call
                                                      // already reaches the limit from -5 and the second
                                                      // must not pass it.
                                                      v->tiltSteps(-1);
                                                      v->tiltSteps(-1);
                                                    },
                                                    {0, 0, 0, 0, -0.8f}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where a point of the map lands in the view, as the frame's transform and
// the frustum put it (tilt 0): normalised coordinates, y up.
std::pair<double, double> Projected(double mx, double my, double mz) {
  Pose p = CurrentPose();
  // 0.5235988 is 30 degrees in radians, so across is the half width of the visible area at
  // distance 1, about 0.577. The half height is across divided by the aspect of 2/3, about 0.866.
  const double across = tanf(0.5235988f), aspect = 320.0 / 480.0;
  const double phi = p.phi * M_PI / 180;
  // Turns the point by phi first and then adds the position, in that order; the other way round
  // the pan would turn with the map.
  const double ex = mx * cos(phi) - my * sin(phi) + p.xpos, ey = mx * sin(phi) + my * cos(phi) + p.ypos;
  // Negative in front of the camera, so -ez is the distance to divide by. With zpos at -0.8 and no
  // turn or pan, a ground point at x 0.462 lands at 1, the right edge.
  const double ez = mz + p.zpos;
  return {ex / -ez / across, ey / -ez / (across / aspect)};
}

// Finds the map point under the pointer, turns the wheel and checks that the same point still
// projects there. The cases cover steps in and back, turned and moved maps, and a pointer at the
// edge of the view.
TEST_F(Navigation, WheelKeepsTheGroundUnderThePointer) {
  struct Case {
    float x, y, steps, phi, xpos, ypos;
  };
  for (const Case& c : {Case{80, 120, 1, 0, 0, 0}, Case{300, 460, 3, 0, 0.2f, -0.1f}, Case{10, 400, -2, 35, 0, 0.3f},
                        Case{160, 0, 1, -120, -0.4f, 0}}) {
    // Each case sets the whole pose, so nothing remains of the zoom before it. The tilt is 0,
    // which Projected relies on.
    EAGLViewUnitState s = EAGLViewUnitStateForTesting();
    *s.theta = 0, *s.phi = c.phi, *s.xpos = c.xpos, *s.ypos = c.ypos, *s.zpos = -0.8f;
    // Turns the pointer into coordinates from -1 to 1 with y up: the point (80, 120) becomes
    // (-0.5, 0.5).
    const double nx = 2.0 * c.x / 320 - 1, ny = 1 - 2.0 * c.y / 480;
    // The map point under the pointer: solve the projection for height 0.
    const double across = tanf(0.5235988f), phi = c.phi * M_PI / 180;
    // Undoes the perspective at the height of 0.8 and then the pan. For the first case this gives
    // ex about -0.231 and ey about 0.346; 480 / 320 is the inverse of the aspect used in
    // Projected.
    const double ex = nx * across * 0.8 - c.xpos, ey = ny * across * 480 / 320 * 0.8 - c.ypos;
    // Turns back by phi, the reverse of the rotation in Projected, to get the point in the map's
    // own coordinates.
    const double mx = ex * cos(phi) + ey * sin(phi), my = -ex * sin(phi) + ey * cos(phi);
    // Makes sure that the inverse above agrees with Projected before the wheel is tried; otherwise
    // a failure below would say nothing about the view.
    ASSERT_NEAR(Projected(mx, my, 0).first, nx, 1e-5);
    // In the first case the height goes from 0.8 to 0.72, so the point's offset has to shrink from
    // about -0.231 to -0.208. The view must therefore add about 0.023 to xpos along with the zoom.
    host->view->wheelSteps(c.steps, {c.x, c.y});
    // Without this check a wheel that did nothing would pass, since the point would not move
    // either.
    EXPECT_NE(CurrentPose().zpos, -0.8f);
    auto [ax, ay] = Projected(mx, my, 0);
    // A small tolerance is needed here, because the pose is stored in float and the projection is
    // computed in double.
    EXPECT_NEAR(ax, nx, 1e-5) << c.x << "," << c.y;
    EXPECT_NEAR(ay, ny, 1e-5) << c.x << "," << c.y;
  }
}

// Runs for the plan and then for the 3-D model on the same view. Each round loses the way on
// purpose, calls resetPose and expects that model's start pose and modes, with nothing read from
// the bundle.
TEST_F(Navigation, HomeRestoresEachModelsStartWithoutLoadingIt) {
  struct Case {
    bool threeD;
    std::vector<int> flags;
    Pose pose;
    Texts texts;
  };
  for (const Case& c : {Case{false, {0, 0, 0, 0}, {0, 0, 0, 0, -0.8f}, {"Walk", "3D", "Orbit", "Map"}},
                        Case{true, {0, 1, 1, 1}, {0, 0, 0, 0, -0.4f}, {"Fly", "Plan", "Walk/Fly", "Map"}}}) {
    // The button toggles, so it is pressed just when the view shows the other model.
    if (c.threeD != static_cast<bool>(probe().flagView())) host->view->pushViewButton(nullptr);
    if (probe().flagMap()) host->view->pushMapButton(nullptr);  // the map image is no mode: it stays
    // Get lost: moves, turns, tilts and modes.
    host->view->panOrbitButton_(nullptr);
    host->view->arrowStep(1, 1);
    // Leaves flagUp changed. The orbit button is pressed twice in this sequence, so flagOrbit is
    // back where it was, and flagUp is the mode that resetPose has to restore.
    host->view->pushUpButton(nullptr);
    host->view->wheelSteps(-4, {20, 30});
    host->view->tiltSteps(3);
    host->view->panOrbitButton_(nullptr);
    host->view->arrowStep(-1, 1);
    // Taken after the model change above, so it is the array of the model now shown; a different
    // pointer after the reset would mean that it was loaded again.
    const float* vertices = model_vertices;
    // Capturing starts just before the reset, so the count line of the model change and the log
    // line of the up button are not counted against it.
    Capture out(1), err(2);
    host->view->resetPose();
    EXPECT_EQ(out.text(), "");  // no count line: nothing was loaded
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(model_vertices, vertices);
    EXPECT_EQ(flags(), c.flags) << c.threeD;
    // The texts must match as well, so resetPose has to refresh the controls and not just set the
    // flags.
    EXPECT_EQ(texts(), c.texts) << c.threeD;
    Pose p = CurrentPose();
    EXPECT_EQ(p.theta, c.pose.theta);
    EXPECT_EQ(p.phi, c.pose.phi);
    EXPECT_EQ(p.xpos, c.pose.xpos);
    EXPECT_EQ(p.ypos, c.pose.ypos);
    EXPECT_EQ(p.zpos, c.pose.zpos);
  }
}

// The first line of the help names the model and the mode, and each later line is a key or
// gesture, a tab and its effect. The last two cases share their flags and look for different lines
// of the same text.
TEST_F(Navigation, HelpSaysWhatADragDoesInTheCurrentMode) {
  struct Case {
    std::vector<int> flags;
    const char* first;
    const char* drag;
  };
  for (const Case& c :
       {Case{{1, 0, 0, 0}, "Plan, walk\n", "Drag\tmove along the map\nDouble click\tswitch to fly\n"},
        Case{{1, 0, 0, 1}, "Plan, fly\n", "Drag\tmove; up or down is height\nDouble click\tswitch to walk\n"},
        Case{{0, 1, 1, 1}, "3-D model, orbit\n", "Drag\tturn round the model\n"},
        Case{{0, 1, 1, 1}, "3-D model, orbit\n", "Wheel\tcloser or back, to the pointer\n"}}) {
    // The help is built from the flags alone here: they are set without a button press, so the
    // texts on the controls may disagree with them.
    probe().setFlags(c.flags[0], c.flags[1], c.flags[2], c.flags[3]);
    const std::string help = host->view->helpText();
    // The mode line has to be at the very start, which rfind with position 0 checks; the drag
    // lines may stand anywhere.
    EXPECT_EQ(help.rfind(c.first, 0), 0u) << help;
    EXPECT_NE(help.find(c.drag), std::string::npos) << help;
    EXPECT_NE(help.find("Home, R\t"), std::string::npos);
    // The buttons' keys and the platform's own are not the view's to list.
    for (const char* line : {"M\t", "V\t", "O\t", "U\t", "S\t", "F11\t", "Escape\t"})
      EXPECT_EQ(help.find(std::string("\n") + line), std::string::npos) << line << " in " << help;
    // The last line ends in the letter t, so a line break after it would show up here.
    EXPECT_EQ(help.back(), 't');  // no empty line at the end
  }
}

}  // namespace
