// The window's size and position, remembered between runs of the window (not
// headless ones) in a small JSON file in the user's configuration folder.
#pragma once
#include <optional>
#include <string>

// A window's place on the desktop in window pixels: the top-left corner of
// its drawing area and that area's size.
struct PLWindowGeometry {
  int x = 0, y = 0;
  int width = 0, height = 0;
  bool operator==(const PLWindowGeometry&) const = default;
};

// $XDG_CONFIG_HOME/STEM/window.json, else $HOME/.config/STEM/window.json (the program's file stem);
// "" when neither variable names a folder.
std::string PLWindowSettingsPath();

// The remembered geometry. A missing file answers nothing and says nothing; a
// file that cannot be read or holds no valid geometry answers nothing with
// `problem` set to what is wrong (the caller reports it and goes on).
std::optional<PLWindowGeometry> PLReadWindowSettings(const std::string& path, std::string& problem);

// Writes the geometry through a temporary file and a rename, making the
// folder if need be, so a crash never leaves half a file.
bool PLWriteWindowSettings(const std::string& path, const PLWindowGeometry& geometry, std::string& error);
