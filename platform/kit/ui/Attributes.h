// Value forms of the interface file's view attributes, shared by the loader
// (which checks them) and the views (which decode them).
#pragma once
#include <string>
#include <string_view>

// "#rrggbb" or "#rrggbbaa" (hexadecimal) into RGBA 0..1. False when malformed.
bool PLParseColor(std::string_view text, float rgba[4]);
// One autoresizing flag by its name in the file ("flexibleWidth", ...); 0 when unknown.
unsigned PLAutoresizingFlag(std::string_view name);
