#include "foundation/Json.h"

#include "foundation/Quote.h"

namespace {

// The library's reason quotes the text it stopped at, which a bad file can
// make as long as the file itself.
constexpr size_t kLongestReason = 160;

}  // namespace

bool PLParseJson(std::string_view text, nlohmann::json& out, std::string& problem) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    problem = "the file is empty, where a JSON object belongs";
    return false;
  }
  try {
    out = nlohmann::json::parse(text);
    return true;
  } catch (const nlohmann::json::exception& e) {
    std::string reason = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (reason.rfind("[json.exception.", 0) == 0 && reason.find("] ") != std::string::npos)
      reason.erase(0, reason.find("] ") + 2);
    problem = "malformed JSON: " + PLQuote(reason, kLongestReason);
    return false;
  }
}
