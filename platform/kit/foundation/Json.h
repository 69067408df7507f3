// JSON parsing for the interface and information files.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// Parses `text`; on failure answers false with a one-line reason: "the file
// is empty ..." or "malformed JSON: " and where in the text the problem lies.
bool PLParseJson(std::string_view text, nlohmann::json& out, std::string& problem);
