// View geometry, autoresizing, layout requests, hit testing and ownership.
#include <gtest/gtest.h>

#include "probes.h"
#include "ui/Autoresize.h"

namespace {

// Checks how frames follow a superview's change of size, when views are laid out, which view a
// point reaches and who keeps a view alive. PLAutoresizedFrame is first tested by itself, then
// through window->setFrame on the tree that ViewTree builds: a window holding content, which holds
// inner. References are counted by hand: a test releases its own once addSubview has been called,
// so the tree keeps the view alive and releasing the window must end it.
void expectRect(CGRect r, float x, float y, float w, float h, const std::string& what) {
  EXPECT_FLOAT_EQ(r.origin.x, x) << what;
  EXPECT_FLOAT_EQ(r.origin.y, y) << what;
  EXPECT_FLOAT_EQ(r.size.width, w) << what;
  EXPECT_FLOAT_EQ(r.size.height, h) << what;
}

TEST(Autoresize, SharesTheChangeAmongTheFlexibleParts) {
  const unsigned L = UIViewAutoresizingFlexibleLeftMargin, W = UIViewAutoresizingFlexibleWidth,
                 R = UIViewAutoresizingFlexibleRightMargin, T = UIViewAutoresizingFlexibleTopMargin,
                 H = UIViewAutoresizingFlexibleHeight, B = UIViewAutoresizingFlexibleBottomMargin;
  // Most cases grow by 320 across and 480 down. A lone flexible margin takes all of it: x 200
  // becomes 520, y 433 becomes 913. With L | W | R the parts 10, 100 and 210 share 320 in
  // proportion, so each doubles.
  const CGSize from{320, 480}, to{640, 960};
  const struct {
    const char* what;
    CGRect frame;
    unsigned mask;
    // The superview's new size; the old one is `from` in every case. The shrinking case goes from
    // 320 to 100 wide, which would leave a width of 100 - 220 = -120, and expects 0 instead.
    CGSize to;
    CGRect expect;
  } cases[] = {
      {"no flags: stays put", CGRectMake(10, 20, 100, 40), 0, to, CGRectMake(10, 20, 100, 40)},
      {"fills the superview", CGRectMake(0, 0, 320, 480), W | H, to, CGRectMake(0, 0, 640, 960)},
      {"pinned right", CGRectMake(200, 20, 100, 40), L, to, CGRectMake(520, 20, 100, 40)},
      {"pinned bottom", CGRectMake(8, 433, 70, 37), T, to, CGRectMake(8, 913, 70, 37)},
      // Margins 10 and 210 share the 320 extra points 1:21.
      {"both margins", CGRectMake(10, 0, 100, 40), L | R, to, CGRectMake(10 + 320.f * 10 / 220, 0, 100, 40)},
      {"all three", CGRectMake(10, 0, 100, 40), L | W | R, to, CGRectMake(20, 0, 200, 40)},
      {"zero margins share equally", CGRectMake(0, 0, 320, 40), L | R, to, CGRectMake(160, 0, 320, 40)},
      {"bottom margin flexible only", CGRectMake(10, 26, 80, 22), R | B, to, CGRectMake(10, 26, 80, 22)},
      {"shrinking never goes negative", CGRectMake(0, 0, 100, 480), W, CGSize{100, 480}, CGRectMake(0, 0, 0, 480)},
      {"landscape", CGRectMake(0, 0, 320, 480), W | H, CGSize{480, 320}, CGRectMake(0, 0, 480, 320)},
  };
  for (const auto& c : cases) {
    CGRect r = PLAutoresizedFrame(c.frame, c.mask, from, c.to);
    expectRect(r, c.expect.origin.x, c.expect.origin.y, c.expect.size.width, c.expect.size.height, c.what);
  }
}

class ViewTree : public ::testing::Test {
 protected:
  void SetUp() override {
    window = makeView<UIWindow>(CGRectMake(0, 0, 320, 480));
    content = makeView<ProbeView>(CGRectMake(0, 0, 320, 480));
    // Only content follows the window's size; inner gets no mask, so tests can expect its frame to
    // stay put.
    content->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    inner = makeView<ProbeView>(CGRectMake(40, 60, 100, 50));
    window->addSubview(content);
    content->addSubview(inner);
    content->release();
    inner->release();
  }
  // Releasing the window has to bring the count to zero, so a test that retains a ProbeView must
  // release it before it ends.
  void TearDown() override {
    window->release();
    EXPECT_EQ(ProbeView::alive, 0) << "the window's subviews outlived it";
  }
  UIWindow* window;
  ProbeView* content;
  ProbeView* inner;
};

TEST_F(ViewTree, ConvertsPointsBetweenWindowAndView) {
  // Moves content off the origin so that both offsets count: inner starts at (40 + 5, 60 + 7) =
  // (45, 67) in the window, and (50, 70) is (5, 3) inside it.
  content->setFrame(CGRectMake(5, 7, 320, 480));
  CGPoint p = inner->convertPointFromWindow({50, 70});
  EXPECT_FLOAT_EQ(p.x, 5);
  EXPECT_FLOAT_EQ(p.y, 3);
  CGPoint back = inner->convertPointToWindow(p);
  EXPECT_FLOAT_EQ(back.x, 50);
  EXPECT_FLOAT_EQ(back.y, 70);
  EXPECT_EQ(inner->window_(), window);
  expectRect(inner->bounds(), 0, 0, 100, 50, "bounds start at zero");
}

TEST_F(ViewTree, ResizingTheWindowResizesByMasksAndAsksForLayout) {
  window->layoutIfNeeded();  // a new view is laid out once
  EXPECT_EQ(content->layouts, 1);
  EXPECT_EQ(inner->layouts, 1);
  window->layoutIfNeeded();
  EXPECT_EQ(content->layouts, 1) << "no second layout without a request";

  window->setFrame(CGRectMake(0, 0, 480, 320));
  expectRect(content->frame(), 0, 0, 480, 320, "content follows the window");
  expectRect(inner->frame(), 40, 60, 100, 50, "inner has no flags");
  window->layoutIfNeeded();
  EXPECT_EQ(content->layouts, 2) << "a size change asks for layout";
  EXPECT_EQ(inner->layouts, 1) << "a view whose size stayed is not laid out again";
  expectRect(content->layer()->bounds(), 0, 0, 480, 320, "the layer follows the view");
}

// At 50 wide the margins 8 and 242 of the first button would have to give up 270 of their 250
// points, yet the proportion 8:242 must still decide its place once the window grows again.
TEST_F(ViewTree, AWindowTooSmallForItsViewsGivesThemBackTheirPlaces) {
  // A row of buttons as the interface file has them: centred by flexible margins.
  const unsigned centred = UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                           UIViewAutoresizingFlexibleTopMargin;
  std::vector<ProbeView*> row;
  for (float x : {8.0f, 86.0f, 164.0f, 242.0f}) {
    row.push_back(makeView<ProbeView>(CGRectMake(x, 433, 70, 37)));
    row.back()->setAutoresizingMask(centred);
    window->addSubview(row.back());
    row.back()->release();
  }
  struct Case {
    const char* what;
    std::vector<CGSize> through;
  };
  const Case cases[] = {
      {"50 x 50", {{50, 50}}},
      {"narrow and tall", {{64, 400}}},
      {"ever smaller", {{200, 300}, {100, 100}, {10, 10}}},
      {"larger, then small", {{1000, 900}, {40, 40}}},
  };
  // The cases share one window, so each after the first starts from the 455 x 683 the last one
  // ended at, and any drift would carry over.
  for (const Case& c : cases) {
    for (CGSize size : c.through) window->setFrame({{0, 0}, size});
    for (CGSize end : {CGSize{320, 480}, CGSize{455, 683}}) {
      window->setFrame({{0, 0}, end});
      // The first button at 455 x 683: x is 8 + 135 * 8 / 250 = 12.32, and y takes the whole
      // change in height, 433 + 203 = 636.
      for (size_t i = 0; i < row.size(); ++i) {
        // As a window made at that size places it.
        const CGRect want = PLAutoresizedFrame(CGRectMake(8 + 78 * float(i), 433, 70, 37), centred, {320, 480}, end);
        expectRect(row[i]->frame(), want.origin.x, want.origin.y, want.size.width, want.size.height,
                   std::string(c.what) + ", button " + std::to_string(i) + " at " + std::to_string(int(end.width)));
      }
      expectRect(inner->frame(), 40, 60, 100, 50, std::string(c.what) + ": the view without flags");
    }
  }
  // A frame the program sets itself is where the view goes from then on.
  row[0]->setFrame(CGRectMake(100, 100, 70, 37));
  // The window is still 455 x 683 from the loop when the new frame is set, so that is the size at
  // which the button must be back at (100, 100).
  window->setFrame({{0, 0}, {20, 20}});
  window->setFrame({{0, 0}, {455, 683}});
  expectRect(row[0]->frame(), 100, 100, 70, 37, "set at 455 x 683, back at 455 x 683");
}

TEST_F(ViewTree, MovingWithoutResizingAsksForNoLayout) {
  window->layoutIfNeeded();
  inner->setFrame(CGRectMake(0, 0, 100, 50));
  window->layoutIfNeeded();
  EXPECT_EQ(inner->layouts, 1);
  // Only inner asks, but the call on the window must still reach it through content.
  inner->setNeedsLayout();
  window->layoutIfNeeded();
  EXPECT_EQ(inner->layouts, 2);
}

TEST_F(ViewTree, HitTestingFindsTheFrontMostInteractiveView) {
  UIButton* button = makeView<UIButton>(CGRectMake(40, 400, 100, 40));
  UILabel* label = makeView<UILabel>(CGRectMake(10, 20, 80, 22));
  // The label is added last and so lies in front; without this it, not content, would be the
  // candidate at (20, 30).
  label->setUserInteractionEnabled(NO);
  content->addSubview(button);
  content->addSubview(label);
  button->release();
  label->release();
  const struct {
    // Far edges lie outside: the button spans x 40 to 140, so 139.9 hits and 140 falls to content,
    // just as y 480 misses the window.
    CGPoint p;
    UIView* expect;
    const char* what;
  } cases[] = {
      {{50, 410}, button, "on the button"},
      {{139.9f, 439.9f}, button, "inside the button's far corner"},
      {{140, 420}, content, "just right of the button"},
      {{50, 80}, inner, "on the inner view"},
      {{20, 30}, content, "through the label, which takes no touches"},
      {{-1, 10}, nullptr, "outside the window"},
      {{10, 480}, nullptr, "below the window"},
  };
  for (const auto& c : cases) EXPECT_EQ(window->hitTest(c.p, nullptr), c.expect) << c.what;
  button->setHidden(YES);
  EXPECT_EQ(window->hitTest({50, 410}, nullptr), content) << "a hidden button is passed over";
}

TEST_F(ViewTree, LaterSubviewsLieOverEarlierOnes) {
  ProbeView* over = makeView<ProbeView>(CGRectMake(40, 60, 10, 10));
  content->addSubview(over);
  over->release();
  // The point lies in both inner and the newer view, which share the corner (40, 60).
  EXPECT_EQ(window->hitTest({45, 65}, nullptr), over);
}

TEST_F(ViewTree, RemovingFromSuperviewReleasesIt) {
  // Keeps inner alive past its removal, when the tree's reference goes and this one is left, so it
  // can still be examined.
  inner->retain();
  inner->removeFromSuperview();
  EXPECT_EQ(inner->superview(), nullptr);
  EXPECT_TRUE(content->subviews().empty());
  EXPECT_EQ(inner->retainCount(), 1);
  EXPECT_EQ(inner->window_(), nullptr);
  inner->release();
  // Content is the one left, still held by the window until TearDown.
  EXPECT_EQ(ProbeView::alive, 1);
}

TEST(ViewLayer, ComesFromTheClassesLayerClassWithTheViewsBounds) {
  auto* plain = makeView<ProbeView>(CGRectMake(0, 0, 50, 60));
  auto* drawing = makeView<ProbeGLView>(CGRectMake(0, 0, 70, 80));
  EXPECT_EQ(dynamic_cast<CAEAGLLayer*>(plain->layer()), nullptr);
  ASSERT_NE(dynamic_cast<CAEAGLLayer*>(drawing->layer()), nullptr);
  expectRect(drawing->layer()->bounds(), 0, 0, 70, 80, "layer bounds");
  // Bounds take the frame's size but not its origin, so (3, 4) must not show up in the layer.
  drawing->setFrame(CGRectMake(3, 4, 90, 100));
  expectRect(drawing->layer()->bounds(), 0, 0, 90, 100, "layer bounds after setFrame");
  // No superview holds these two, so the test's own references are the ones to give up.
  plain->release();
  drawing->release();
}

}  // namespace
