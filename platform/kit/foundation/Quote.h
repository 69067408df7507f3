// User-supplied text inside one-line messages: whatever a file or command
// line holds (binary bytes, newlines, a megabyte-long word) must not break
// the line or flood the terminal.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// `text` with bytes outside printable ASCII written as \xNN, cut after `max`
// characters of the original with "..." added.
std::string PLQuote(std::string_view text, size_t max = 60);
