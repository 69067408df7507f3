/*
 * Turns key names into codes and back. A letter or digit is its own name and its own code; the
 * other keys come from one table that both directions search, so a name given out here is also
 * understood here.
 */
#include "ui/Keys.h"

#include <cctype>
#include <string>

namespace {

struct Named {
  std::string_view name;
  PLKey key;
};

// The keys that are not a letter or a digit, whose name is their character.
constexpr Named kNamed[] = {
    {"escape", PLKeyEscape},
    {"return", PLKeyReturn},
    {"tab", PLKeyTab},
    {"space", PLKeySpace},
    {"backspace", PLKeyBackspace},
    {"insert", PLKeyInsert},
    {"delete", PLKeyDelete},
    {"left", PLKeyLeft},
    {"right", PLKeyRight},
    {"up", PLKeyUp},
    {"down", PLKeyDown},
    {"home", PLKeyHome},
    {"end", PLKeyEnd},
    {"pageup", PLKeyPageUp},
    {"pagedown", PLKeyPageDown},
    {"plus", PLKeyPlus},
    {"minus", PLKeyMinus},
    {"f1", PLKeyF1},
    {"f2", PLKeyF2},
    {"f3", PLKeyF3},
    {"f4", PLKeyF4},
    {"f5", PLKeyF5},
    {"f6", PLKeyF6},
    {"f7", PLKeyF7},
    {"f8", PLKeyF8},
    {"f9", PLKeyF9},
    {"f10", PLKeyF10},
    {"f11", PLKeyF11},
    {"f12", PLKeyF12},
};

// One character per letter and digit key, indexed by its code.
constexpr char kCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

PLKey PLKeyNamed(std::string_view name) {
  std::string lower;
  // The cast matters: std::tolower is undefined for a negative char.
  for (char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
  // "M" becomes 'm', which is PLKeyM. "+" is neither letter nor digit and is not in the table, so
  // it gives PLKeyNone; that key is called "plus".
  if (lower.size() == 1 && std::isalnum(static_cast<unsigned char>(lower[0]))) return PLKey(lower[0]);
  for (const Named& n : kNamed)
    if (n.name == lower) return n.key;
  return PLKeyNone;
}

std::string_view PLKeyName(PLKey key) {
  // Taken by reference, so the view returned points into the static array and stays valid.
  for (const char& c : std::string_view(kCharacters))
    if (key == PLKey(c)) return std::string_view(&c, 1);
  for (const Named& n : kNamed)
    if (n.key == key) return n.name;
  return "";
}
