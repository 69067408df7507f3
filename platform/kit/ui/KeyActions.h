// Keys the interface file gives to the platform's own actions, at its top
// level: "keys": {"d": "measure", "b": "scaleAndNorth"}. They act on the
// place the view shows, not on a control.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Json.h"
#include "ui/Keys.h"

enum class PLKeyAction {
  Measure,        // two clicks on the ground give the distances between them
  ScaleAndNorth,  // shows or hides the scale bar and the north arrow
};

// The action of a name in the file; false for none.
bool PLKeyActionNamed(std::string_view name, PLKeyAction& out);
// What the key does, for the help.
std::string PLKeyActionHelp(PLKeyAction action);

// Reads the "keys" object. `controlKeys` are the keys the file already gives
// to controls: a key does one thing. On failure answers false with one line.
bool PLReadKeyActions(const nlohmann::json& value, const std::set<PLKey>& controlKeys,
                      std::vector<std::pair<PLKey, PLKeyAction>>& out, std::string& why);
