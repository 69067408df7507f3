/*
 * Builds the help by appending to one string, each line ending in a newline except the last
 * platform line. Control titles and hidden states are read during the call, so the text must be
 * composed again once they change.
 */
#include "HelpText.h"

#include <cctype>

namespace {

// The keys the session handles itself (see PLAppSession::dispatch).
constexpr const char* kPlatformLines =
    "S\tsave the picture\n"
    "F11\tfull screen\n"
    "H, F1\tthis help\n"
    "Escape\tquit";

}  // namespace

std::string PLKeyLabel(PLKey key) {
  const std::string name(PLKeyName(key));
  if (name == "pageup") return "Page Up";
  if (name == "pagedown") return "Page Down";
  std::string label = name;
  // toupper is defined only for unsigned char values and EOF, hence the cast; "escape" becomes
  // "Escape".
  if (!label.empty()) label[0] = char(std::toupper(static_cast<unsigned char>(label[0])));
  return label;
}

std::string PLComposeHelp(const std::string& viewLines, const std::vector<std::pair<PLKey, UIControl*>>& keys,
                          const std::vector<std::pair<PLKey, std::string>>& actionLines) {
  std::string help = viewLines;
  if (!help.empty() && help.back() != '\n') help += '\n';
  for (const auto& [key, control] : keys) {
    if (!control || control->isHidden()) continue;
    // What pressing it does is what its title says now.
    const auto* button = dynamic_cast<const UIButton*>(control);
    // A control that is no button, or has an empty title, gets the general wording below.
    const std::string title = button ? button->currentTitle() : "";
    help += PLKeyLabel(key) + "\t" + (title.empty() ? "press the control" : "the " + title + " button") + "\n";
  }
  for (const auto& [key, what] : actionLines) help += PLKeyLabel(key) + "\t" + what + "\n";
  return help + kPlatformLines;
}
