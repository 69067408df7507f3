// The help shown over the picture (H, F1): the front-most view's own lines
// for its current mode, then a line for each key the interface file gives a
// control, then a line for each of `actionLines` (keys of the platform's
// actions that apply now, with what they do), then the keys the platform
// keeps for itself. Lines are "NAME<tab>WHAT".
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "UIKit.h"

std::string PLComposeHelp(const std::string& viewLines, const std::vector<std::pair<PLKey, UIControl*>>& keys,
                          const std::vector<std::pair<PLKey, std::string>>& actionLines = {});
// A key as the help names it: "M", "F11", "Page Up".
std::string PLKeyLabel(PLKey key);
