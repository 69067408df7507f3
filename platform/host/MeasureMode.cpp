/*
 * Turns clicks into one measurement: start() arms the mode, the first click on the ground is kept
 * in first_, and the second goes with it to PLDescribeSpan. prompt_ follows each step, and a click
 * off the ground changes nothing else.
 */
#include "MeasureMode.h"

#include <nlohmann/json.hpp>

#include "PlaceQuery.h"

namespace {

const char* const kFirst = "Measure: click the first point on the ground (Escape cancels).";
const char* const kSecond = "Measure: now click the second point.";
const char* const kMissed = "That point is not on the ground; click a point on the ground (Escape cancels).";

// Whether the view found ground under the point.
bool onGround(UIWindow* window, CGPoint p) {
  std::string line, json;
  if (!PLDescribePoint(window, p, line, json)) return false;
  const nlohmann::json answer = nlohmann::json::parse(json, nullptr, false);
  return answer.is_object() && answer.value("hit", false);
}

}  // namespace

void PLMeasureMode::start() {
  active_ = true;
  first_.reset();
  prompt_ = kFirst;
}

void PLMeasureMode::cancel() {
  active_ = false;
  first_.reset();
  prompt_.clear();
}

std::string PLMeasureMode::click(UIWindow* window, CGPoint p) {
  if (!active_) return "";
  if (!onGround(window, p)) {
    prompt_ = kMissed;
    return "";
  }
  if (!first_) {
    first_ = p;
    prompt_ = kSecond;
    return "";
  }
  std::string line, json;
  // Copied before cancel() empties first_. Ending the mode ahead of the question means a span that
  // no view can describe ends it too.
  const CGPoint from = *first_;
  cancel();
  if (!PLDescribeSpan(window, from, p, line, json)) return "Measure: the view cannot say";
  return "Measured: " + line;
}
