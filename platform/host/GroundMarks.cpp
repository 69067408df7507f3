/*
 * Answers which place marks to draw, from a cache keyed by camera pose, window size and pointer.
 * marks() reaches refresh() through placeKnown(), and refresh() asks the view for its scale and
 * pointer line again only when the key differs. The rectangles to keep clear are gathered anew on
 * each call that finds a known place, since labels and controls are not part of the key.
 */
#include "GroundMarks.h"

#include <functional>

#include "PlaceQuery.h"

namespace {

// The window rectangle a view covers.
PLPixelRect windowRect(const UIView* view) {
  const CGRect b = view->bounds();
  const CGPoint a = view->convertPointToWindow(b.origin);
  const CGPoint c = view->convertPointToWindow({b.origin.x + b.size.width, b.origin.y + b.size.height});
  // Adding 0.999 before the cut to int rounds the far edges up: 10.25 becomes 11 and 10 stays 10.
  // Taking min and max keeps the rectangle in order even if the conversion swaps the corners.
  return {int(std::min(a.x, c.x)), int(std::min(a.y, c.y)), int(std::max(a.x, c.x) + 0.999f),
          int(std::max(a.y, c.y) + 0.999f)};
}

// The labels and controls on show: the marks leave them uncovered.
void addShown(UIView* view, std::vector<PLPixelRect>& taken) {
  // A hidden view ends the walk, so its subviews reserve no space either.
  if (!view || view->isHidden()) return;
  if (dynamic_cast<UILabel*>(view) || dynamic_cast<UIControl*>(view)) taken.push_back(windowRect(view));
  for (UIView* sub : view->subviews()) addShown(sub, taken);
}

bool inside(CGPoint p, CGSize size) { return p.x >= 0 && p.y >= 0 && p.x < size.width && p.y < size.height; }

}  // namespace

bool PLGroundMarks::Key::operator==(const Key& o) const {
  const auto same = [](const std::optional<CGPoint>& a, const std::optional<CGPoint>& b) {
    // Two absent pointers are equal, and the coordinates are read only when both are present.
    return a.has_value() == b.has_value() && (!a || (a->x == b->x && a->y == b->y));
  };
  return pose.theta == o.pose.theta && pose.phi == o.pose.phi && pose.x == o.pose.x && pose.y == o.pose.y &&
         pose.z == o.pose.z && size.width == o.size.width && size.height == o.size.height && same(pointer, o.pointer);
}

void PLGroundMarks::refresh(UIWindow* window) const {
  Key key;
  UIView* view = PLCameraView(window, key.pose);
  if (!view) {
    // Dropping the key makes the next call that finds a camera view ask afresh.
    key_.reset();
    known_ = false;
    return;
  }
  key.size = window->frame().size;
  // A pointer outside the window is left out of the key, so its moves out there cause no new
  // queries.
  if (pointer_ && inside(*pointer_, key.size)) key.pointer = pointer_;
  if (key_ && *key_ == key) return;
  key_ = key;
  scale_ = {};
  known_ = view->groundScale(scale_);
  line_.clear();
  std::string json;
  // Off the view's ground (over a button, say) nothing lies under the pointer.
  if (known_ && key.pointer && !PLDescribePoint(window, *key.pointer, line_, json)) line_ = "\u2014";
}

bool PLGroundMarks::placeKnown(UIWindow* window) const {
  refresh(window);
  return known_;
}

PLPlaceMarks PLGroundMarks::marks(UIWindow* window, int statusBar) const {
  PLPlaceMarks marks;
  if (!placeKnown(window)) return marks;
  marks.pointerLine = line_;
  marks.scaleShown = scaleShown_;
  marks.metresPerPoint = scale_.metresPerPoint;
  marks.northDegrees = scale_.northDegrees;
  addShown(window, marks.taken);
  if (statusBar > 0) marks.taken.push_back({0, 0, int(window->frame().size.width + 0.999f), statusBar});
  return marks;
}
