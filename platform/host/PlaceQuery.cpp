/*
 * Finds the view that can answer a question about a place. Points are asked from the view hit
 * upwards through its superviews; the camera is sought from the window downwards.
 */
#include "PlaceQuery.h"

bool PLDescribePoint(UIWindow* window, CGPoint p, std::string& line, std::string& json) {
  if (!window) return false;
  for (UIView* v = window->hitTest(p, nullptr); v; v = v->superview())
    if (v->describePoint(v->convertPointFromWindow(p), line, json)) return true;
  return false;
}

bool PLDescribeSpan(UIWindow* window, CGPoint from, CGPoint to, std::string& line, std::string& json) {
  if (!window) return false;
  for (UIView* v = window->hitTest(from, nullptr); v; v = v->superview())
    if (v->describeSpan(v->convertPointFromWindow(from), v->convertPointFromWindow(to), line, json)) return true;
  return false;
}

namespace {
// Tries the last subview first, as later ones lie in front, and children before their parent. A
// hidden view rules out its whole subtree.
UIView* cameraView(UIView* view, PLCameraPose& pose) {
  if (!view || view->isHidden()) return nullptr;
  const std::vector<UIView*>& subs = view->subviews();
  for (auto it = subs.rbegin(); it != subs.rend(); ++it)
    if (UIView* found = cameraView(*it, pose)) return found;
  return view->cameraPose(pose) ? view : nullptr;
}
}  // namespace

UIView* PLCameraView(UIWindow* window, PLCameraPose& pose) { return cameraView(window, pose); }
