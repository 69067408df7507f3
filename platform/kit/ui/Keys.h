// Key codes: the keys of a keyboard, whatever a program makes of them. Each
// has one lower-case name, used by scripts ("key pageup") and by interface
// files ("key": "m" on a control).
#pragma once
#include <string_view>

enum PLKey : int {
  PLKeyNone = 0,
  PLKeyA = 'a', PLKeyB, PLKeyC, PLKeyD, PLKeyE, PLKeyF, PLKeyG, PLKeyH, PLKeyI, PLKeyJ, PLKeyK, PLKeyL, PLKeyM,
  PLKeyN, PLKeyO, PLKeyP, PLKeyQ, PLKeyR, PLKeyS, PLKeyT, PLKeyU, PLKeyV, PLKeyW, PLKeyX, PLKeyY, PLKeyZ,
  PLKey0 = '0', PLKey1, PLKey2, PLKey3, PLKey4, PLKey5, PLKey6, PLKey7, PLKey8, PLKey9,
  PLKeyEscape = 256, PLKeyReturn, PLKeyTab, PLKeySpace, PLKeyBackspace, PLKeyInsert, PLKeyDelete,
  PLKeyLeft, PLKeyRight, PLKeyUp, PLKeyDown, PLKeyHome, PLKeyEnd, PLKeyPageUp, PLKeyPageDown,
  PLKeyPlus, PLKeyMinus,
  PLKeyF1, PLKeyF2, PLKeyF3, PLKeyF4, PLKeyF5, PLKeyF6, PLKeyF7, PLKeyF8, PLKeyF9, PLKeyF10, PLKeyF11, PLKeyF12,
};

// The key of a name, in any case ("PageUp", "pageup"); PLKeyNone for none.
PLKey PLKeyNamed(std::string_view name);
// The key's name; "" for PLKeyNone and codes that are no key.
std::string_view PLKeyName(PLKey key);
