// What the window draws of its place over the views: the line under the
// mouse pointer, the scale bar and the north arrow, asked of the view that
// knows where on Earth it is. Asking casts rays through the model, so the
// answers are kept until the pointer, the camera or the window changes.
#pragma once
#include <optional>
#include <string>

#include "UIKit.h"
#include "render/PlaceMarks.h"

class PLGroundMarks {
 public:
  // Where the mouse pointer is, window points; a point outside the window: it left.
  void pointerAt(CGPoint point) { pointer_ = point; }
  void forgetPointer() { pointer_.reset(); }
  void toggleScale() { scaleShown_ = !scaleShown_; }
  // Whether a view of the window knows its place (the bundle has a place.json).
  bool placeKnown(UIWindow* window) const;
  // The marks to draw now; empty when no view knows its place. `statusBar`:
  // the height the status bar takes at the top, 0 when hidden.
  PLPlaceMarks marks(UIWindow* window, int statusBar) const;

 private:
  struct Key {
    PLCameraPose pose;
    CGSize size{};
    std::optional<CGPoint> pointer;
    bool operator==(const Key& o) const;
  };
  // Brings the kept answers up to date with the window.
  void refresh(UIWindow* window) const;

  std::optional<CGPoint> pointer_;
  bool scaleShown_ = true;
  mutable std::optional<Key> key_;
  mutable bool known_ = false;
  mutable PLGroundScale scale_;
  mutable std::string line_;
};
