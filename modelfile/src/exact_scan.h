// The exact scan: one conversion of the C library's formatted input ("%d",
// "%u", "%f"), walked character by character as glibc's scanf walks it, so
// that whatever the spelling it reads the same characters and stores the same
// value. Assumes the "C" locale and a 64-bit long, as on the platforms we
// build for.
#pragma once

#include <array>
#include <cstdint>

#include "file_source.h"

namespace model_data {

// Character classes of the "C" locale. A NUL after the text ends every number,
// so scanning loops need no bound check; where the end of the file acts
// differently from a character, the code asks for the end explicitly.
constexpr bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool IsDigit(int c) { return static_cast<unsigned>(c - '0') < 10; }
constexpr bool IsHexDigit(int c) { return IsDigit(c) || static_cast<unsigned>((c | 0x20) - 'a') < 6; }
constexpr int Lower(int c) { return c | 0x20; }  // meant for letters; EOF stays EOF

// The outcome of one conversion. kMissing: characters were read but nothing is
// stored, and the next conversion goes on after them. kStuck: at the end of the
// file, or at a character this conversion cannot start with, so that it and
// every later one of its kind fails there without reading anything.
enum class Got { kValue, kMissing, kStuck };

constexpr auto kSpaceTable = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = IsSpace(c);
  return table;
}();

inline char* SkipSpace(char* p) {
  while (kSpaceTable[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// One "%d" (is_signed) or "%u" conversion at in.p, cut to 32 bits as scanf
// stores it; reads on through refills as far as the conversion does.
Got ScanInt(Source& in, bool is_signed, uint32_t& out);
// One "%f" conversion at in.p, any spelling.
Got ScanFloat(Source& in, float& out);

}  // namespace model_data
