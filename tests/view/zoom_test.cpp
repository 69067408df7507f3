// The wheel and + / - on the shipped place: however many notches in or out,
// in the plan and the 3-D model, straight down or tilted, the picture keeps
// the place: never a blank sky (the near plane cutting the ground away), never
// a speck (the place a few pixels across).
#include <cmath>
#include <functional>

#include "ViewFixture.h"

namespace {

// Pixels of the picture that are not the sky's clear colour, as a part of all.
double PlaceShare(EAGLView* view) {
  view->drawView();
  const PLImage& p = static_cast<CAEAGLLayer*>(view->layer())->presentedPicture();
  size_t place = 0;
  for (size_t i = 0; i + 3 < p.rgba.size(); i += 4)
    if (std::abs(p.rgba[i] - 51) > 3 || std::abs(p.rgba[i + 1] - 204) > 3 || std::abs(p.rgba[i + 2] - 204) > 3) ++place;
  return p.rgba.empty() ? 0 : double(place) / double(p.rgba.size() / 4);
}

struct ZoomCase {
  const char* name;
  bool model3d;
  int tilt;  // Page Up presses first
  std::function<void(EAGLView*)> notch;
  int notches;
  double least;  // the place's least share of the picture
};
void PrintTo(const ZoomCase& c, std::ostream* os) { *os << c.name; }

class Zoom : public ShippedPlaceTest<::testing::TestWithParam<ZoomCase>> {};

TEST_P(Zoom, ThePlaceStaysInThePicture) {
  const ZoomCase& c = GetParam();
  EAGLView* view = host->view;
  if (c.model3d) view->pushViewButton(nullptr);
  for (int i = 0; i < c.tilt; ++i) view->keyPressed(PLKeyPageUp);
  ASSERT_GT(PlaceShare(view), 0.3) << "the start shows the place";
  double least = 1;
  int at = 0;
  for (int i = 1; i <= c.notches; ++i) {
    c.notch(view);
    if (i % 5 == 0 || i == c.notches) {
      const double share = PlaceShare(view);
      if (share < least) least = share, at = i;
    }
  }
  EXPECT_GE(least, c.least) << "after " << at << " notches the place fills " << least << " of the picture";
}

void In(EAGLView* v) { v->keyPressed(PLKeyPlus); }
void Out(EAGLView* v) { v->keyPressed(PLKeyMinus); }
void WheelInAt(EAGLView* v, CGPoint p) { v->scrollWheel(1, p); }

INSTANTIATE_TEST_SUITE_P(Table, Zoom,
                         ::testing::Values(
                             // Going in, the ground under the point fills the picture to the end.
                             ZoomCase{"plan_in_with_plus", false, 0, In, 120, 0.95},
                             ZoomCase{"plan_in_with_the_wheel_off_centre", false, 0,
                                      [](EAGLView* v) {
                                        WheelInAt(v, {90, 170});
                                      },
                                      120, 0.95},
                             ZoomCase{"model_in_with_plus", true, 0, In, 120, 0.95},
                             ZoomCase{"model_tilted_in_with_the_wheel", true, 4,
                                      [](EAGLView* v) {
                                        WheelInAt(v, {160, 300});
                                      },
                                      120, 0.5},
                             // Going out, the place stays about a tenth of the picture or more.
                             ZoomCase{"plan_out_with_minus", false, 0, Out, 120, 0.08},
                             ZoomCase{"plan_out_with_the_wheel", false, 0,
                                      [](EAGLView* v) {
                                        v->scrollWheel(-1, {20, 460});
                                      },
                                      120, 0.08},
                             ZoomCase{"model_out_with_minus", true, 0, Out, 120, 0.08},
                             ZoomCase{"model_tilted_out_with_minus", true, 4, Out, 120, 0.05}),
                         [](const ::testing::TestParamInfo<ZoomCase>& info) { return std::string(info.param.name); });

// Within the reach, each notch is the step it always was.
TEST_F(Zoom, NotchesWithinTheReachStepAsBefore) {
  EAGLViewUnitState s = EAGLViewUnitStateForTesting();
  float z = *s.zpos;
  for (float steps : {1.0f, 1.0f, -3.0f, 0.5f}) {
    host->view->scrollWheel(steps, {160, 240});
    z = static_cast<float>(z * std::pow(0.9, steps));
    EXPECT_EQ(z, *s.zpos) << steps;
  }
}

}  // namespace
