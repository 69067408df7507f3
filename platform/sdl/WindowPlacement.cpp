/*
 * Sizes a new window in points. A requested size passes through unchanged; otherwise the first
 * display's height sets it at the interface's proportions, shrunk when that would be too wide.
 */
#include "WindowPlacement.h"

#include <algorithm>
#include <cmath>

namespace {

int clampSide(long points) { return static_cast<int>(std::clamp<long>(points, kPLMinChosenSide, kPLMaxChosenSide)); }

}  // namespace

PLPlacement PLPlaceWindow(const PLPlacementRequest& r) {
  PLPlacement p;
  const int zoom = std::max(r.zoom, 1);
  const PLDisplayArea primary = r.displays.empty() ? PLDisplayArea{0, 0, 1280, 1024} : r.displays.front();
  if (r.widthPoints && r.heightPoints) {
    p.widthPoints = *r.widthPoints;
    p.heightPoints = *r.heightPoints;
  } else {
    const double aspect = r.proportionWidth > 0 && r.proportionHeight > 0
                              ? double(r.proportionWidth) / double(r.proportionHeight)
                              : 320.0 / 480.0;
    // In pixels until divided by zoom: at 320:480, a usable height of 900 gives 400 by 600, or 200
    // by 300 points at zoom 2.
    double height = primary.height * kPLNewWindowShare;
    double width = height * aspect;
    if (width > primary.width * 0.9) {  // a very narrow screen, or a landscape interface
      width = primary.width * 0.9;
      height = width / aspect;
    }
    p.widthPoints = clampSide(std::lround(width / zoom));
    p.heightPoints = clampSide(std::lround(height / zoom));
  }
  return p;
}
