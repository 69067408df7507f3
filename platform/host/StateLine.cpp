/*
 * Joins the line together as text, so each piece brings its own commas. The views' fields come
 * first, then label texts, button titles and the session's counters.
 */
#include "StateLine.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "ViewWalk.h"

namespace {

std::string jsonText(const std::string& text) {
  // Bytes that are not valid UTF-8 become the replacement character; the default handler would
  // throw.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string number(double value) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.9g", value);
  return buf;
}

}  // namespace

std::string PLStateLine(const PLAppSession& session) {
  std::string fields;
  // The next field is joined on directly, so whatever a view adds must end with a comma.
  PLForEachView(session.window(), [&](UIView* v) { v->appendScriptState(fields); });
  // What the interface file asks to report: labels' texts, then buttons' titles.
  const auto& reported = session.interface().reported;
  for (const auto& [name, view] : reported)
    if (auto* label = dynamic_cast<UILabel*>(view)) fields += jsonText(name) + ":" + jsonText(label->text()) + ",";
  fields += "\"titles\":{";
  bool first = true;
  for (const auto& [name, view] : reported)
    if (auto* button = dynamic_cast<UIButton*>(view)) {
      // The object closes right after its last title, so commas go before entries, not after.
      if (!first) fields += ",";
      first = false;
      fields += jsonText(name) + ":" + jsonText(button->currentTitle());
    }
  fields += "},";
  fields += "\"framesDrawn\":" + std::to_string(PLFramesPresented(session.window())) + ",";
  fields += "\"time\":" + number(NSRunLoop::mainRunLoop()->now()) + ",";
  fields += "\"active\":" + std::string(session.isActive() ? "1" : "0");
  return "{" + fields + "}";
}
