// What the session draws over the views, and the presenter's view of it,
// each without a session: the notices' hold on the touches that closed them
// and which overlay changes make a new picture.
#include <gtest/gtest.h>

#include <functional>

#include "Presenter.h"
#include "SessionOverlays.h"
#include "probes.h"

namespace {

PLInputEvent touch(PLInputEvent::Kind kind, long id, float x, float y) {
  PLInputEvent e;
  e.kind = kind;
  e.touchId = id;
  e.x = x;
  e.y = y;
  return e;
}

class Overlays : public ::testing::Test {
 protected:
  void SetUp() override {
    NSRunLoop::mainRunLoop()->useVirtualClock(0);
    window = makeView<UIWindow>(CGRectMake(0, 0, 200, 300));
    overlays.attach(window);
  }
  void TearDown() override {
    overlays.attach(nullptr);
    window->release();
  }
  PLPixelRect noticeBox() const { return PLNoticeRect(200, 300, overlays.overlay()); }

  PLInterface interface;
  PLSessionOverlays overlays{interface};
  UIWindow* window = nullptr;
};

// Each finger is held apart: only the one that closed the notices is kept
// from the views, to its own end, and its id is free again after.
TEST_F(Overlays, OnlyTheTouchThatClosedTheNoticesIsKeptFromTheViews) {
  overlays.addNotice("map1.png: missing");
  const PLPixelRect box = noticeBox();
  ASSERT_LT(box.x0, box.x1);
  const float x = float(box.x0 + 2), y = float(box.y0 + 2);
  using K = PLInputEvent;
  const struct {
    const char* what;
    bool noticeFirst;
    PLInputEvent event;
    bool taken;
  } steps[] = {
      {"finger 1 on the notices closes them", false, touch(K::TouchDown, 1, x, y), true},
      {"finger 2 there after they closed", false, touch(K::TouchDown, 2, x, y), false},
      {"finger 1 moves", false, touch(K::TouchMove, 1, 100, 200), true},
      {"finger 2 moves", false, touch(K::TouchMove, 2, 100, 200), false},
      {"finger 1 lifts", false, touch(K::TouchUp, 1, 100, 200), true},
      {"finger 1 again, nothing open", false, touch(K::TouchDown, 1, x, y), false},
      {"finger 3 beside a new notice", true, touch(K::TouchDown, 3, x, float(box.y1 + 5)), false},
      {"finger 4 on it", false, touch(K::TouchDown, 4, x, y), true},
      {"finger 4 cancelled", false, touch(K::TouchCancel, 4, x, y), true},
      {"finger 4's id, a new touch", false, touch(K::TouchMove, 4, x, y), false},
  };
  for (const auto& s : steps) {
    if (s.noticeFirst) overlays.addNotice("b.txt: limit 0");
    EXPECT_EQ(overlays.takes(s.event), s.taken) << s.what;
  }
  EXPECT_TRUE(overlays.notices().empty());
}

TEST_F(Overlays, WithoutAWindowATouchClosesNothing) {
  overlays.addNotice("map1.png: missing");
  const PLPixelRect box = noticeBox();
  overlays.attach(nullptr);
  EXPECT_FALSE(overlays.takes(touch(PLInputEvent::TouchDown, 1, float(box.x0 + 2), float(box.y0 + 2))));
  EXPECT_EQ(overlays.notices().size(), 1u);
}

// The presenter's change detection over the overlays alone (no window, no
// application): each thing opened or closed, and each step of the hint's
// fade, is a new picture; time that changes nothing drawn is not.
TEST_F(Overlays, ThePresenterSeesEveryOverlayChangeAndNoOther) {
  PLPresenter presenter(overlays);
  NSRunLoop* loop = NSRunLoop::mainRunLoop();
  const struct {
    const char* what;
    std::function<void()> act;
    bool changed;
  } steps[] = {
      {"the first picture", [] {}, true},
      {"nothing", [] {}, false},
      {"a notice", [&] { overlays.addNotice("map1.png: missing"); }, true},
      {"half a minute", [&] { loop->advance(30); }, false},
      {"Escape closes it", [&] { overlays.closeAll(); }, true},
      {"the help", [&] { overlays.toggleHelp(); }, true},
      {"the help closed", [&] { overlays.toggleHelp(); }, true},
      {"a hint", [&] { overlays.showHint("H for help", 3); }, true},
      {"the hint held", [&] { loop->advance(1.5); }, false},
      {"the hint half faded", [&] { loop->advance(1); }, true},
      {"the hint gone", [&] { loop->advance(1); }, true},
      {"gone still", [&] { loop->advance(1); }, false},
  };
  for (const auto& s : steps) {
    s.act();
    EXPECT_EQ(presenter.pictureChanged(), s.changed) << s.what;
  }
}

}  // namespace
