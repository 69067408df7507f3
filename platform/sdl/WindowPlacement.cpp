#include "WindowPlacement.h"

#include <algorithm>
#include <cmath>

namespace {

// The part of the window that must lie on a display for its remembered
// position to be used: enough to grab and move it.
constexpr int kReachablePixels = 48;

bool reachable(const PLWindowGeometry& g, const std::vector<PLDisplayArea>& displays) {
  for (const PLDisplayArea& d : displays) {
    const int x0 = std::max(g.x, d.x), x1 = std::min(g.x + g.width, d.x + d.width);
    const int y0 = std::max(g.y, d.y), y1 = std::min(g.y + g.height, d.y + d.height);
    if (x1 - x0 >= kReachablePixels && y1 - y0 >= kReachablePixels) return true;
  }
  return false;
}

int clampSide(long points) { return static_cast<int>(std::clamp<long>(points, kPLMinChosenSide, kPLMaxChosenSide)); }

}  // namespace

PLPlacement PLPlaceWindow(const PLPlacementRequest& r) {
  PLPlacement p;
  const int zoom = std::max(r.zoom, 1);
  const PLDisplayArea primary = r.displays.empty() ? PLDisplayArea{0, 0, 1280, 1024} : r.displays.front();
  if (r.widthPoints && r.heightPoints) {
    p.widthPoints = *r.widthPoints;
    p.heightPoints = *r.heightPoints;
  } else if (r.remembered) {
    // Not larger than the largest display shows: the last run may have had a larger one.
    int widest = 0, highest = 0;
    for (const PLDisplayArea& d : r.displays) widest = std::max(widest, d.width), highest = std::max(highest, d.height);
    if (r.displays.empty()) widest = r.remembered->width, highest = r.remembered->height;
    p.widthPoints = clampSide(std::min(r.remembered->width, widest) / zoom);
    p.heightPoints = clampSide(std::min(r.remembered->height, highest) / zoom);
  } else {
    const double aspect = r.proportionWidth > 0 && r.proportionHeight > 0
                              ? double(r.proportionWidth) / double(r.proportionHeight)
                              : 320.0 / 480.0;
    double height = primary.height * kPLNewWindowShare;
    double width = height * aspect;
    if (width > primary.width * 0.9) {  // a very narrow screen, or a landscape interface
      width = primary.width * 0.9;
      height = width / aspect;
    }
    p.widthPoints = clampSide(std::lround(width / zoom));
    p.heightPoints = clampSide(std::lround(height / zoom));
  }
  if (r.remembered) {
    const PLWindowGeometry here{r.remembered->x, r.remembered->y, p.widthPoints * zoom, p.heightPoints * zoom};
    if (reachable(here, r.displays)) {
      p.x = here.x;
      p.y = here.y;
    }
  }
  return p;
}
