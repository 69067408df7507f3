// The session's tools for a bundle that knows where on Earth it is: the line
// under the pointer, the scale bar and north arrow (GroundMarks.h), and
// measuring with two clicks (MeasureMode.h), with the keys the interface
// file gives them. Without a place none of it acts or draws.
#pragma once
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Backend.h"
#include "GroundMarks.h"
#include "MeasureMode.h"
#include "UIKit.h"
#include "ui/InterfaceLoader.h"
#include "ui/KeyActions.h"

class PLSessionPlace {
 public:
  // `interface`: whose "keys" act; it outlives this.
  explicit PLSessionPlace(const PLInterface& interface) : interface_(interface) {}

  void attach(UIWindow* window) { window_ = window; }
  // A new launch: no pointer, no measurement, the bar shown.
  void reset();

  // The mouse moves the pointer's line, held down or not; while measuring a
  // click is a point and goes no further (nor do its moves and end). Answers
  // whether the event was taken; a measurement's result goes to `notice`.
  bool takes(const PLInputEvent& e, std::string& notice);
  // A key the interface file gives to an action, where the place is known;
  // answers whether it acted.
  bool pressKey(PLKey key);
  // Escape: ends a measurement; false when none was going on.
  bool cancelMeasure();
  // What a measurement asks for now; "" when none is going on.
  const std::string& prompt() const { return measure_.prompt(); }
  // The marks to draw now; empty without a place.
  PLPlaceMarks marks() const;
  // The action keys' help lines, where the place is known.
  std::vector<std::pair<PLKey, std::string>> helpLines() const;

 private:
  const PLInterface& interface_;
  UIWindow* window_ = nullptr;
  PLGroundMarks marks_;
  PLMeasureMode measure_;
  std::set<long> swallowed_;  // a measurement's clicks
};
