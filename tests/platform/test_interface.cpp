// Interface files: checking, making, connecting, failing and freeing.
#include <gtest/gtest.h>

#include "probes.h"
#include "ui/InterfaceLoader.h"
#include "ui/TouchRouter.h"

namespace {

// Takes interface files through their two stages: parsing checks the JSON text and fills a
// PLInterfaceFile, then PLInstantiateInterface makes the objects and connects outlets and actions.
// The fixture does this for the test bundle's interface and frees the result, while the
// table-driven tests feed in small texts and look for a part of the expected error. The probe
// classes count their live objects, so loads that fail partway are checked for leaks as well. The
// last test works out the smallest window from the parsed file alone, with no object made.
const std::string kBundleInterface = std::string(PL_TEST_BUNDLE) + "/Interface.json";

// SetUp only reads the file. A test calls load() itself, so it can first set failCreation, choose
// a window size or parse another text into contents.
class Interface : public ::testing::Test {
 protected:
  void SetUp() override {
    probeLog().clear();
    ProbeGLView::failCreation = false;
    std::string error;
    ASSERT_TRUE(PLReadInterfaceFile(kBundleInterface, contents, error)) << error;
  }
  void TearDown() override {
    // Some tests have released the interface already, so a second release is expected to do
    // nothing. The live counts can be checked only after it.
    loaded.release();
    // The flag is shared by the whole process and would make views fail in later tests.
    ProbeGLView::failCreation = false;
    EXPECT_EQ(ProbeView::alive, 0) << "views leaked";
    EXPECT_EQ(ProbeDelegate::alive, 0) << "the delegate leaked";
  }
  // With no size the window keeps the one in the file. A failed ASSERT leaves only this helper, so
  // the calling test goes on after it.
  void load(std::optional<CGSize> size = std::nullopt) {
    std::string error;
    ASSERT_TRUE(PLInstantiateInterface(contents, size, loaded, error)) << error;
  }
  // Taps the middle of a button through a router, as a finger would, so hit testing and the
  // connected actions both take part. id must name a button that was made, since the static_cast
  // checks nothing.
  void press(const char* id) {
    auto* b = static_cast<UIButton*>(loaded.object(id));
    PLTouchRouter router;
    router.setWindow(loaded.window());
    // The middle is found in the button's own coordinates, but the router takes window points.
    CGPoint c = b->convertPointToWindow({b->bounds().size.width / 2, b->bounds().size.height / 2});
    router.down(0, c, 1);
    router.up(0, c);
  }
  PLInterfaceFile contents;
  PLInterface loaded;
};

TEST_F(Interface, MakesConnectsAndShowsTheObjects) {
  load();
  auto* delegate = dynamic_cast<ProbeDelegate*>(loaded.delegate);
  UIWindow* window = loaded.window();
  auto* gl = dynamic_cast<ProbeGLView*>(loaded.object("glView"));
  // The casts give null for an object that is missing or of another class, so this checks both
  // before the pointers are used.
  ASSERT_TRUE(delegate && window && gl);
  // These are the delegate and the window; the other views belong to the window.
  EXPECT_EQ(loaded.topLevel.size(), 2u);
  EXPECT_TRUE(window->isVisible());

  std::vector<UIView*> expectedOrder;
  for (const char* id : {"glView", "map", "view", "orbit", "up", "label"})
    expectedOrder.push_back(static_cast<UIView*>(loaded.object(id)));
  // Later subviews lie over earlier ones, so the order decides what is seen and touched: with the
  // drawing view first, the buttons stay on top of it.
  EXPECT_EQ(window->subviews(), expectedOrder) << "subviews in file order";

  EXPECT_EQ(delegate->window, window);
  EXPECT_EQ(delegate->glView, gl);
  EXPECT_EQ(gl->mapButton, loaded.object("map"));
  EXPECT_EQ(gl->viewButton, loaded.object("view"));
  EXPECT_EQ(gl->panOrbitButton, loaded.object("orbit"));
  EXPECT_EQ(gl->upButton, loaded.object("up"));
  EXPECT_EQ(gl->walkFly, loaded.object("label"));
  EXPECT_FALSE(gl->outletsSetWhileDecoding) << "outlets are connected after every object is made";

  ASSERT_NE(dynamic_cast<CAEAGLLayer*>(gl->layer()), nullptr) << "layer from the class's layerClass";
  EXPECT_FLOAT_EQ(gl->layer()->bounds().size.height, 300);
  EXPECT_EQ(gl->autoresizingMask(), unsigned(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
  auto* label = static_cast<UILabel*>(loaded.object("label"));
  EXPECT_EQ(label->text(), "Walk");
  EXPECT_FALSE(label->isUserInteractionEnabled());
  EXPECT_EQ(static_cast<UIButton*>(loaded.object("orbit"))->currentTitle(), "Orbit");

  press("map");
  press("up");
  // The log was last emptied in SetUp, so this also shows that loading the interface logged
  // nothing.
  EXPECT_EQ(probeLog(), (std::vector<std::string>{"pushMapButton from button", "pushUpButton"}));
}

TEST_F(Interface, TeardownFreesEverythingTheDelegateLast) {
  load();
  // Leaves only the entries of the teardown in the log.
  probeLog().clear();
  loaded.release();
  ASSERT_FALSE(probeLog().empty());
  EXPECT_EQ(probeLog().front(), "dealloc delegate") << "the delegate's release frees the window and the view";
  // Only the first and last entries are fixed; what comes between them is left open.
  EXPECT_EQ(probeLog().back(), "dealloc gl");
}

TEST_F(Interface, AViewWhoseCreationFailsIsAbsentAndTheRestLoads) {
  // Set before load(), because the view fails while it is being made.
  ProbeGLView::failCreation = true;
  load();
  EXPECT_EQ(ProbeView::alive, 0) << "the view that failed freed itself";
  probeLog().clear();
  EXPECT_EQ(loaded.object("glView"), nullptr);
  auto* delegate = dynamic_cast<ProbeDelegate*>(loaded.delegate);
  ASSERT_NE(delegate, nullptr);
  EXPECT_EQ(delegate->glView, nullptr) << "outlets to an absent object stay unset";
  EXPECT_EQ(delegate->window, loaded.window());
  // The file gives the window six subviews, and the failed drawing view is missing from them.
  EXPECT_EQ(loaded.window()->subviews().size(), 5u);
  press("map");  // its action had no target to reach
  EXPECT_TRUE(probeLog().empty());
}

TEST_F(Interface, AGivenWindowSizeIsAppliedBeforeViewsAreMade) {
  // Larger than the file's own window, so each view's autoresizing flags show in where it ends up.
  load(CGSize{400, 600});
  auto* gl = static_cast<ProbeGLView*>(loaded.object("glView"));
  EXPECT_FLOAT_EQ(loaded.window()->frame().size.width, 400);
  EXPECT_FLOAT_EQ(gl->layer()->bounds().size.width, 400) << "the view was decoded at its final size";
  EXPECT_FLOAT_EQ(gl->layer()->bounds().size.height, 600);
  // The file's window is 300 high and the button sits at 250 in it. The 300 points added all go
  // above the button, which moves it to 550, while the view button without flags stays at 250.
  EXPECT_FLOAT_EQ(static_cast<UIView*>(loaded.object("map"))->frame().origin.y, 550) << "bottom-anchored";
  EXPECT_FLOAT_EQ(static_cast<UIView*>(loaded.object("view"))->frame().origin.y, 250) << "no flags";
}

// Interface text holding just the given object.
std::string one(const std::string& object) { return R"({"objects": [)" + object + "]}"; }

// A view with `depth` levels of views inside it.
std::string nested(int depth) {
  // Built from the inside out: nested(0) is a single view, and each round wraps the text in one
  // more, so nested(31) is 32 views deep.
  std::string text = R"({"class": "UIView"})";
  for (int i = 0; i < depth; ++i) text = R"({"class": "UIView", "subviews": [)" + text + "]}";
  return text;
}

// `count` views side by side.
std::string many(int count) {
  std::string text = R"({"objects": [)";
  // The comma goes before each view but the first, since JSON allows none at the end of an array.
  for (int i = 0; i < count; ++i) text += std::string(i ? "," : "") + R"({"class": "UIView"})";
  return text + "]}";
}

TEST(InterfaceText, MalformedFilesAreRefusedWithTheirProblem) {
  // Each message is only a part of the error, so most cases leave out the leading file name, which
  // the loop checks for all of them. An object without an id is named by its number, counted from
  // 1.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"{\"objects\": [", "t.json: malformed JSON: parse error at line 1, column 14"},
      {"[]", "t.json: the top level must be a JSON object"},
      {"{}", "t.json: \"objects\" must be a non-empty array"},
      {R"({"objects": [], "x": 1})", "unknown key \"x\" at the top level"},
      {one(R"({"id": "a"})"), "object 'a': \"class\" must name a class"},
      {one(R"({"class": "UIView", "id": ""})"), "object 1: \"id\" must be a non-empty string"},
      {R"({"objects": [{"class": "UIView", "id": "a"}, {"class": "UIView", "id": "a"}]})",
       "object 'a': the id is used twice"},
      {one(R"({"class": "UIView", "frame": [0, 0, 10]})"), "object 1: \"frame\" must be [x, y, width, height]"},
      {one(R"({"class": "UIView", "frame": [0, 0, -1, 5]})"), "\"frame\" has a negative size"},
      {one(R"({"class": "UIView", "autoresizingMask": ["flexibleDepth"]})"), "unknown flag \"flexibleDepth\""},
      {one(R"({"class": "UIView", "backgroundColor": "red"})"), "must be a colour"},
      {one(R"({"class": "UIView", "hidden": 1})"), "\"hidden\" must be true or false"},
      {one(R"({"class": "UIButton", "title": 3})"), "\"title\" must be a string"},
      {one(R"({"class": "UIView", "colour": "#fff"})"), "unknown attribute \"colour\""},
      {one(R"({"class": "UIView", "subviews": [{"id": "s"}]})"), "object 's': \"class\" must name a class"},
      {one(R"({"class": "UIView", "subviews": {}})"), "\"subviews\" must be an array"},
      {R"({"objects": [{"class": "UIView", "id": "a"}], "outlets": [{"from": "a", "outlet": "x", "to": "b"}]})",
       "outlet 1: no object has the id \"b\""},
      {R"({"objects": [{"class": "UIView", "id": "a"}], "outlets": [{"from": "a", "to": "a"}]})",
       "outlet 1: needs \"from\", \"outlet\" and \"to\""},
      {R"({"objects": [{"class": "UIButton", "id": "a"}], "actions": [{"from": "a", "action": "go:", "to": "a", "event": "tap"}]})",
       "action 1: \"event\" must be \"touchUpInside\" or \"touchDown\""},
      {R"({"objects": [{"class": "UIView", "id": "a"}], "applicationDelegate": "d"})",
       "\"applicationDelegate\" names no object: \"d\""},
      // The worst a file can hold: it is refused before it costs much.
      {one(nested(32)), "views are nested more than 32 deep"},
      {many(257), "object 257: the file holds more than 256 objects"},
      {one(R"({"class": "UIView", "frame": [0, 0, 1e39, 10]})"), "\"frame\" holds a number beyond 1000000 points"},
      {one(R"({"class": "UIView", "frame": [-2e6, 0, 1, 1]})"), "beyond 1000000 points"},
      {one(R"({"class": "UIView", "autoresizingMask": [[[[[[[[[]]]]]]]]]})"), "holds an unknown flag a array"},
      {one(R"({"class": "UIView", "autoresizingMask": [")" + std::string(100000, 'f') + R"("]})"),
       "unknown flag \"ffff"},
      {one(R"({"class": "UIView", ")" + std::string(100000, 'k') + R"(": 1})"), "unknown attribute \"kkkk"},
      {"{\"objects\": [\"" + std::string(100000, 's') + "\u0001\"]}", "malformed JSON: parse error"},
      {"\x89PNG\r\n\x1a\n", "malformed JSON: parse error at line 1, column 1"},
      {"", "t.json: the file is empty, where a JSON object belongs"},
      {one(R"({"class": "UIButton", "key": "hyper"})"), "object 1: \"key\" must name a key"},
      {one(R"({"class": "UIButton", "key": 7})"), "object 1: \"key\" must name a key"},
      {R"({"objects": [{"class": "UIButton", "id": "a", "key": "m"}, {"class": "UIButton", "id": "b", "key": "M"}]})",
       "object 'b': the key \"m\" is given to two controls"},
      {one(R"({"class": "UILabel", "stateName": ""})"), "\"stateName\" must be a non-empty string"},
      {R"({"objects": [{"class": "UILabel", "id": "a", "stateName": "s"}, {"class": "UIButton", "id": "b", "stateName": "s"}]})",
       "object 'b': the state name \"s\" is used twice"},
      {std::string(200000, '[') + std::string(200000, ']'), "the top level must be a JSON object"},
      // Two faults: the one met first is named. Each top-level entry is checked
      // by itself first, by name in sorted order; then the objects, the
      // delegate, the outlets and the actions are read in that order.
      {R"({"objects": [], "applicationDelegate": 5, "zoom": 1})",
       "t.json: \"applicationDelegate\" must be an object id (a string)"},
      {R"({"objects": [{"class": "UIView"}], "applicationDelegate": 5, "a": 1})", "unknown key \"a\" at the top level"},
      {R"({"actions": 1, "outlets": 2, "objects": {}, "applicationDelegate": "d"})",
       "t.json: \"objects\" must be a non-empty array"},
      {R"({"actions": 1, "outlets": 2, "objects": [{"class": "UIView"}], "applicationDelegate": "d"})",
       "t.json: \"applicationDelegate\" names no object: \"d\""},
      {R"({"actions": 1, "outlets": 2, "objects": [{"class": "UIView"}]})", "t.json: \"outlets\" must be an array"},
      {R"({"actions": 1, "objects": [{"class": "UIView"}]})", "t.json: \"actions\" must be an array"},
  };
  for (const auto& c : cases) {
    // A new target for each case, so nothing from an earlier text can carry over.
    PLInterfaceFile contents;
    std::string error;
    // Some texts are over 100000 characters long, so a failure prints only their start.
    EXPECT_FALSE(PLParseInterface(c.text, "t.json", contents, error)) << c.text.substr(0, 100);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text.substr(0, 100) << "\n -> " << error;
    EXPECT_EQ(error.rfind("t.json: ", 0), 0u) << error;
    // The error has to fit on one line, even when the text at fault holds line breaks.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // Names quoted from the file must be shortened: a flag of 100000 letters may show its
    // beginning but not fill the message.
    EXPECT_LT(error.size(), 300u) << error;
  }
}

TEST(InterfaceText, TheDeepestAndLargestFilesAllowedStillLoad) {
  // Both texts sit exactly on a limit, with views 32 deep and with 256 objects. The table of
  // refused files holds the next step up for each, nested(32) and many(257).
  for (const std::string& text : {one(nested(31)), many(256)}) {
    PLInterfaceFile contents;
    std::string error;
    EXPECT_TRUE(PLParseInterface(text, "t.json", contents, error)) << error;
  }
}

// An outlet from a view to a control that contains it holds the control,
// which holds the view: teardown must still free both.
TEST_F(Interface, AnOutletToAContainingControlIsFreedAtTeardown) {
  std::string error;
  // Parses into the contents that SetUp filled from the bundle, so load() makes these objects
  // instead.
  ASSERT_TRUE(PLParseInterface(
      R"({"objects": [{"id": "w", "class": "UIWindow", "frame": [0, 0, 100, 100], "subviews": [
            {"id": "b", "class": "UIButton", "frame": [0, 0, 100, 100], "subviews": [
              {"id": "g", "class": "ProbeGLView", "frame": [0, 0, 50, 50]}]}]}],
          "outlets": [{"from": "g", "outlet": "mapButton", "to": "b"}]})",
      "t.json", contents, error))
      << error;
  load();
  // Without the outlet there would be no circle, and the teardown below would prove nothing.
  ASSERT_EQ(static_cast<ProbeGLView*>(loaded.object("g"))->mapButton, loaded.object("b"));
  // The button holds the view as a subview and the view holds the button through mapButton.
  // Neither count can reach zero by itself, so the release has to break the circle.
  loaded.release();
  EXPECT_EQ(ProbeView::alive, 0);
}

TEST(InterfaceText, InstantiationErrorsNameTheObjectAndFreeWhatWasMade) {
  // These texts are well formed and pass the parser, which does not look up classes, outlets or
  // actions. Their faults come to light only when the objects are made or connected.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {R"({"objects": [{"class": "ProbeDelegate"}, {"id": "w", "class": "UIWindow", "subviews": [
           {"id": "x", "class": "ProbeViewTypo"}]}]})",
       "t.json: object 'x': unknown class 'ProbeViewTypo'"},
      {R"({"objects": [{"id": "o", "class": "ProbeObject", "frame": [0, 0, 1, 1]}]})",
       "object 'o': class 'ProbeObject' is not a view"},
      {R"({"objects": [{"class": "UIWindow", "subviews": [{"id": "o", "class": "ProbeObject"}]}]})",
       "object 'o': class 'ProbeObject' is not a view and cannot be a subview"},
      {R"({"objects": [{"id": "d", "class": "ProbeDelegate"}, {"id": "v", "class": "ProbeView"}],
          "outlets": [{"from": "d", "outlet": "windw", "to": "v"}]})",
       "t.json: object 'd' has no outlet 'windw'"},
      {R"({"objects": [{"id": "b", "class": "UIButton"}, {"id": "g", "class": "ProbeGLView"}],
          "actions": [{"from": "b", "action": "fly:", "to": "g"}]})",
       "t.json: object 'g' has no action 'fly:'"},
      {R"({"objects": [{"id": "l", "class": "UILabel"}, {"id": "g", "class": "ProbeGLView"}],
          "actions": [{"from": "l", "action": "pushMapButton:", "to": "g"}]})",
       "object 'l' is not a control"},
      {R"({"objects": [{"class": "Probe\u001b[2J\nView"}]})", "an object of class 'Probe\\x1b[2J\\x0aView': unknown"},
      {R"({"objects": [{"class": "UIWindow", "subviews": [{"id": "l", "class": "UILabel", "key": "m"}]}]})",
       "t.json: object 'l': \"key\" is for controls, and class 'UILabel' is none"},
      {R"({"objects": [{"class": "UIWindow", "subviews": [{"id": "v", "class": "ProbeView", "stateName": "v"}]}]})",
       "t.json: object 'v': \"stateName\" is for labels and buttons, and class 'ProbeView' is neither"},
      // Two drawing views would draw (and free) the same model data: one file, one drawing view.
      {R"({"objects": [{"class": "UIWindow", "subviews": [{"id": "g1", "class": "ProbeGLView"},
          {"class": "UIView", "subviews": [{"id": "g2", "class": "ProbeGLView"}]}]}]})",
       "t.json: holds 2 views that draw through OpenGL (object 'g1' and object 'g2'); an interface may hold only one"},
  };
  for (const auto& c : cases) {
    PLInterfaceFile contents;
    // Starts empty in each case, so anything found in it afterwards was left by the failed call.
    PLInterface loaded;
    std::string error;
    ASSERT_TRUE(PLParseInterface(c.text, "t.json", contents, error)) << error;
    EXPECT_FALSE(PLInstantiateInterface(contents, std::nullopt, loaded, error)) << c.text;
    // Control characters in a class name must come out spelled, as in \x1b and \x0a, so that a
    // file cannot break up the line or steer the terminal.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << "\n -> " << error;
    // After a failure the caller gets nothing to release, so the failed call has to free its
    // objects itself.
    EXPECT_TRUE(loaded.topLevel.empty());
    // Outlets are connected after the objects are made, so in the case of the misspelled outlet
    // windw both a delegate and a view already exist when the fault is met.
    EXPECT_EQ(ProbeView::alive, 0) << c.text;
    EXPECT_EQ(ProbeDelegate::alive, 0) << c.text;
  }
}

}  // namespace

namespace {

// A 200 x 100 window holding `views` (the subviews' JSON).
std::string windowWith(const std::string& views) {
  // The 200 x 100 window is the size the views' frames are measured against: a button at 10 that
  // is 50 wide has 140 points to its right.
  return R"({"objects": [{"class": "UIWindow", "frame": [0, 0, 200, 100], "subviews": [)" + views + "]}]}";
}

TEST(SmallestWindow, IsWhereTheControlsStopFittingOnEachAxis) {
  // The side margins share a change of width and the top margin takes the whole change of height,
  // which leaves the distance to the bottom fixed.
  const std::string centred =
      R"("autoresizingMask": ["flexibleLeftMargin", "flexibleRightMargin", "flexibleTopMargin"])";
  // The buttons span 10 to 60 and 100 to 150 across, and both end at 90, which is 10 above the
  // bottom. The height can thus shrink to 30 + 10 = 40 before their tops leave the window.
  const std::string two = R"({"class": "UIButton", "frame": [10, 60, 50, 30], )" + centred + "}," +
                          R"({"class": "UIButton", "frame": [100, 60, 50, 30], )" + centred + "}";
  // Left without its closing brace, so that a case can add "hidden" before closing it. The label
  // stays at the top and ends at 5 + 20 = 25. The buttons start at H - 40, so they clear it from H
  // = 65.
  const std::string label =
      R"({"class": "UILabel", "frame": [10, 5, 50, 20], "autoresizingMask": ["flexibleBottomMargin"])";
  // Covers the whole window, so it would overlap both buttons if plain views were counted.
  const std::string fullSize =
      R"({"class": "UIView", "frame": [0, 0, 200, 100], "autoresizingMask": ["flexibleWidth", "flexibleHeight"]})";
  struct Case {
    const char* what;
    std::string views;
    // {0, 0} means that there is no such size, as when controls overlap already in the file's own
    // window. With no controls to fit, the answer is {1, 1}. Buttons without flags need their far
    // edges inside, 100 + 50 = 150 across and 60 + 30 = 90 down.
    CGSize smallest;
  };
  const Case cases[] = {
      // The margins shrink in proportion: 90 (W - 50) / 150 >= 50 from W = 134;
      // the buttons keep their distance from the bottom: H >= 40.
      {"two buttons in a row", two, {134, 40}},
      {"a label above them", two + "," + label + "}", {134, 65}},
      {"a hidden label counts for nothing", two + "," + label + R"(, "hidden": true})", {134, 40}},
      {"a view that is no control counts for nothing", fullSize + "," + two, {134, 40}},
      {"fixed buttons keep their place",
       R"({"class": "UIButton", "frame": [10, 60, 50, 30]},
                                           {"class": "UIButton", "frame": [100, 60, 50, 30]})",
       {150, 90}},
      {"controls that overlap at the file's own size",
       R"({"class": "UIButton", "frame": [10, 10, 50, 30]},
                                                         {"class": "UILabel", "frame": [40, 20, 50, 30]})",
       {0, 0}},
      {"no controls at all", fullSize, {1, 1}},
  };
  for (const Case& c : cases) {
    PLInterfaceFile contents;
    std::string error;
    ASSERT_TRUE(PLParseInterface(windowWith(c.views), "test.json", contents, error)) << c.what << ": " << error;
    const CGSize got = PLSmallestWindowSize(contents);
    // The result is in whole points, rounded up: two buttons in a row would fit from a width of
    // 133.33, which gives 134.
    EXPECT_EQ(got.width, c.smallest.width) << c.what;
    EXPECT_EQ(got.height, c.smallest.height) << c.what;
  }
}

}  // namespace
