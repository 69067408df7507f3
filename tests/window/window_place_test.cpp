// How large the window opens: the same at every start, whatever came before.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "WindowPlacement.h"

namespace {

struct PlaceCase {
  const char* name;
  PLPlacementRequest request;
  int width, height;  // points
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

PLPlacementRequest Request(std::optional<int> w, std::optional<int> h, int zoom,
                           std::vector<PLDisplayArea> displays = {{0, 0, 1280, 1024}}, float pw = 320, float ph = 480) {
  PLPlacementRequest r;
  r.widthPoints = w;
  r.heightPoints = h;
  r.zoom = zoom;
  r.displays = std::move(displays);
  r.proportionWidth = pw;
  r.proportionHeight = ph;
  return r;
}

class WindowPlacement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(WindowPlacement, ChoosesTheSize) {
  const PlaceCase& c = GetParam();
  const PLPlacement p = PLPlaceWindow(c.request);
  EXPECT_EQ(p.widthPoints, c.width);
  EXPECT_EQ(p.heightPoints, c.height);
}

const PlaceCase kPlaceCases[] = {
    // Two thirds of 1024 in the phone's 2:3.
    PlaceCase{"SuitsTheScreen", Request({}, {}, 1), 455, 683},
    PlaceCase{"AtZoomTwoHalvesThePoints", Request({}, {}, 2), 228, 341},
    PlaceCase{"TallScreen", Request({}, {}, 1, {{0, 0, 1080, 1920}}), 853, 1280},
    // A landscape interface on a narrow screen is held to 90 % of its width.
    PlaceCase{"WideInterfaceOnANarrowScreen", Request({}, {}, 1, {{0, 0, 800, 1200}}, 480, 320), 720, 480},
    PlaceCase{"SizeOption", Request(320, 480, 2), 320, 480},
    PlaceCase{"NoDisplayKnownFallsBackToACommonScreen", Request({}, {}, 1, {}), 455, 683},
};

INSTANTIATE_TEST_SUITE_P(Cases, WindowPlacement, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
