/*
 * Decodes two textual attribute forms, colours and autoresizing flag names, into numbers. Neither
 * function keeps anything between calls, and both report bad input through the return value, so
 * the same code can check a file and later decode it.
 */
#include "ui/Attributes.h"

#include "UIKit.h"

bool PLParseColor(std::string_view text, float rgba[4]) {
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return false;
  // Seven characters give 3 channels and nine give 4, so the alpha that "#ff8000" leaves out
  // becomes 1, and its "80" becomes 128 / 255, about 0.502.
  int channels = int(text.size() - 1) / 2;
  for (int i = 0; i < 4; ++i) {
    if (i >= channels) {
      rgba[i] = 1;
      continue;
    }
    int value = 0;
    for (char c : text.substr(1 + 2 * i, 2)) {
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      // Earlier channels are already written by now, so the array means something only when the
      // answer is true.
      if (digit < 0) return false;
      value = value * 16 + digit;
    }
    rgba[i] = float(value) / 255.0f;
  }
  return true;
}

unsigned PLAutoresizingFlag(std::string_view name) {
  static const struct {
    const char* name;
    unsigned flag;
  } flags[] = {
      {"flexibleLeftMargin", UIViewAutoresizingFlexibleLeftMargin},
      {"flexibleWidth", UIViewAutoresizingFlexibleWidth},
      {"flexibleRightMargin", UIViewAutoresizingFlexibleRightMargin},
      {"flexibleTopMargin", UIViewAutoresizingFlexibleTopMargin},
      {"flexibleHeight", UIViewAutoresizingFlexibleHeight},
      {"flexibleBottomMargin", UIViewAutoresizingFlexibleBottomMargin},
  };
  for (const auto& f : flags)
    if (name == f.name) return f.flag;
  return 0;
}
