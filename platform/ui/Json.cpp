/*
 * Wraps the JSON library so that its parse exceptions become a false result with a one-line
 * reason, library tag removed and line breaks turned into spaces.
 */
#include "ui/Json.h"

bool PLParseJson(std::string_view text, nlohmann::json& out, std::string& problem) {
  try {
    out = nlohmann::json::parse(text);
    return true;
  } catch (const nlohmann::json::exception& e) {
    problem = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (problem.rfind("[json.exception.", 0) == 0 && problem.find("] ") != std::string::npos)
      problem.erase(0, problem.find("] ") + 2);
    for (char& c : problem)
      if (c == '\n' || c == '\r') c = ' ';
    return false;
  }
}
