// JSON parsing for the interface and information files.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// Parses `text`; on failure answers false with a one-line reason that says
// where in the text the problem lies.
bool PLParseJson(std::string_view text, nlohmann::json& out, std::string& problem);
