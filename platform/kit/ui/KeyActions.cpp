/*
 * One table ties an action's name in the file to its value and its help text. The lookups, the
 * reader and the reader's error message all walk that table, so they agree on which actions exist.
 * The reader turns each member into a key and an action and stops at the first one it cannot use.
 */
#include "ui/KeyActions.h"

#include <algorithm>

#include "foundation/Quote.h"

namespace {

struct Named {
  const char* name;
  PLKeyAction action;
  const char* help;
};
const Named kActions[] = {
    {"measure", PLKeyAction::Measure, "measure: click two points on the ground"},
    {"scaleAndNorth", PLKeyAction::ScaleAndNorth, "scale bar and north arrow, on or off"},
};

}  // namespace

bool PLKeyActionNamed(std::string_view name, PLKeyAction& out) {
  for (const Named& n : kActions)
    if (name == n.name) {
      out = n.action;
      return true;
    }
  return false;
}

std::string PLKeyActionHelp(PLKeyAction action) {
  for (const Named& n : kActions)
    if (n.action == action) return n.help;
  return "";
}

// Pairs are appended to `out` as they are read, so after a failure it still holds those read
// before the bad one. Whatever `out` holds on entry counts as taken too.
bool PLReadKeyActions(const nlohmann::json& value, const std::set<PLKey>& controlKeys,
                      std::vector<std::pair<PLKey, PLKeyAction>>& out, std::string& why) {
  if (!value.is_object()) {
    why = "\"keys\" must be an object of key names and actions, such as {\"d\": \"measure\"}";
    return false;
  }
  for (const auto& [name, action] : value.items()) {
    const PLKey key = PLKeyNamed(name);
    const std::string where = "\"keys\": \"" + PLQuote(name) + "\"";
    if (key == PLKeyNone) {
      why = where + " is no key; name one such as \"d\", \"f2\" or \"pageup\"";
      return false;
    }
    PLKeyAction a;
    // The type is tested first because get<std::string>() throws on a value that is not a string.
    if (!action.is_string() || !PLKeyActionNamed(action.get<std::string>(), a)) {
      std::string names;
      for (const Named& n : kActions) names += std::string(names.empty() ? "" : ", ") + n.name;
      why = where + " must name an action (" + names + ")";
      return false;
    }
    // Names differ only in case ("D" and "d"): the same key twice.
    const bool twice = std::any_of(out.begin(), out.end(), [key](const auto& k) { return k.first == key; });
    if (controlKeys.count(key) || twice) {
      why = where + ": the key is given to a control or an action already";
      return false;
    }
    out.emplace_back(key, a);
  }
  return true;
}
