// A view at rest presents its picture again without drawing it, every tick
// still counting as a frame; whatever the frame draws from has it drawn
// again, and the picture is always the one a full draw gives.
#include <functional>

#include "ModelResource.h"
#include "ViewFixture.h"

namespace {

// A white square, [-s, s] in x and y at height 0, facing up (as the scene tests draw it).
std::string Square(float s) {
  char text[512];
  snprintf(text, sizeof text,
           "4 2\n%g 0 %g  %g 0 %g  %g 0 %g  %g 0 %g\n"
           "0 0 1 0 0 1 0 0 1 0 0 1\n"
           "255 255 255 255 255 255 255 255 255 255 255 255 255 255 255 255\n"
           "0 1 1 1 1 0 0 0\n0 1 2 0 2 3\n",
           -s, s, s, s, s, -s, -s, -s);
  return text;
}

class Rest : public ::testing::Test {
 public:
  void SetUp() override {
    ResetPose();
    bundle.model("map1", Square(0.3f));
    bundle.model("map2c", Square(0.2f));
    bundle.image("map1.png", 255, 0, 0);
    bundle.image("map2.png", 0, 0, 255);
    host = std::make_unique<ViewHost>();
    ASSERT_NE(host->view, nullptr);
  }
  void TearDown() override {
    EAGLContext::setPresentAgainForTesting(true);
    host.reset();
  }
  CAEAGLLayer* layer() const { return static_cast<CAEAGLLayer*>(host->view->layer()); }
  // Ticks of the frame timer with nothing changing.
  void rest(int frames) {
    for (int i = 0; i < frames; ++i) host->view->drawView();
  }
  // The frame drawn in full, as without presenting again.
  PLImage drawnInFull() {
    EAGLContext::setPresentAgainForTesting(false);
    host->view->drawView();
    EAGLContext::setPresentAgainForTesting(true);
    return layer()->presentedPicture();
  }

  TestBundle bundle;
  std::unique_ptr<ViewHost> host;
};

TEST_F(Rest, FramesAtRestArePresentedWithoutReadingThePixels) {
  rest(2);  // the first frame after set-up finds the state its own drawing left
  const uint64_t presents = layer()->presentCount(), reads = layer()->readCount();
  const uint64_t version = layer()->pictureVersion();
  rest(30);
  EXPECT_EQ(presents + 30, layer()->presentCount()) << "every tick is a frame";
  EXPECT_EQ(reads, layer()->readCount()) << "none was drawn";
  EXPECT_EQ(version, layer()->pictureVersion());
  EXPECT_TRUE(layer()->presentedPicture().rgba == drawnInFull().rgba);
}

struct ChangeCase {
  const char* name;
  std::function<void(Rest&)> change;
  bool drawn;  // the next frame is drawn (else: the change is not in the picture)
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }
class RestChange : public Rest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(RestChange, DrawsAgainAndGivesThePictureOfAFullDraw) {
  rest(2);
  const PLImage before = layer()->presentedPicture();
  const uint64_t reads = layer()->readCount();
  GetParam().change(*this);
  rest(1);
  EXPECT_EQ(GetParam().drawn, layer()->readCount() > reads);
  rest(3);  // the frame after a drawn one may be drawn again: drawing moves GL state
  const uint64_t settled = layer()->readCount();
  rest(10);
  EXPECT_EQ(settled, layer()->readCount()) << "at rest again";
  const PLImage shown = layer()->presentedPicture();
  const PLImage full = drawnInFull();
  EXPECT_EQ(shown.width, full.width);
  EXPECT_TRUE(shown.rgba == full.rgba) << "the picture on show is the frame";
  if (GetParam().drawn) {
    EXPECT_FALSE(shown.rgba == before.rgba) << "the change is in the picture";
  }
}

void Drag(Rest& r) {
  Finger finger(r.host->view);
  finger.down(100, 100);
  finger.move(120, 110);
  finger.move(140, 130);
  finger.up(140, 130);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RestChange,
    ::testing::Values(ChangeCase{"drag", Drag, true},
                      ChangeCase{"map_button", [](Rest& r) { r.host->view->pushMapButton(nullptr); }, true},
                      ChangeCase{"view_button", [](Rest& r) { r.host->view->pushViewButton(nullptr); }, true},
                      ChangeCase{"wheel",
                                 [](Rest& r) {
                                   r.host->view->scrollWheel(2, {100, 100});
                                 },
                                 true},
                      ChangeCase{"tilt_key", [](Rest& r) { r.host->view->keyPressed(PLKeyPageUp); }, true},
                      ChangeCase{"resize",
                                 [](Rest& r) {
                                   r.host->view->setFrame(CGRectMake(0, 0, 200, 300));
                                   r.host->view->layoutSubviews();
                                 },
                                 true},
                      ChangeCase{"texturing_off", [](Rest&) { *EAGLViewUnitStateForTesting().map_it = 0; }, true},
                      // Same counts, likely the same addresses: only the bytes differ.
                      ChangeCase{"model_reloaded_in_place",
                                 [](Rest& r) {
                                   r.bundle.model("map1", Square(0.1f));
                                   LoadModelResource("map1");
                                 },
                                 true},
                      ChangeCase{"clear_colour_outside_the_view", [](Rest&) { glClearColor(1, 1, 0, 1); }, true},
                      ChangeCase{"orbit_mode_not_drawn", [](Rest& r) { r.host->view->panOrbitButton_(nullptr); },
                                 false},
                      ChangeCase{"fly_mode_not_drawn", [](Rest& r) { r.host->view->pushUpButton(nullptr); }, false}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

}  // namespace
