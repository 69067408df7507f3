/*
 * Makes text fit for one-line messages.
 */
#include "foundation/Quote.h"

#include <cstdio>

std::string PLQuote(std::string_view text, size_t max) {
  std::string out;
  const size_t shown = text.size() > max ? max : text.size();
  for (size_t i = 0; i < shown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The backslash is escaped too, so a typed \x0a reads differently from a real newline, which
    // becomes \x0a.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  if (shown < text.size()) out += "...";
  return out;
}
