// How large the window opens: the size asked for on the command line, else a
// portrait window of the interface's proportions about two thirds of the
// screen's height. Nothing is remembered between runs, so every start is the same.
#pragma once
#include <optional>
#include <vector>

struct PLDisplayArea {
  int x = 0, y = 0, width = 0, height = 0;  // usable part of one display, in pixels
};

struct PLPlacementRequest {
  std::optional<int> widthPoints, heightPoints;  // --size; both or neither
  int zoom = 1;
  float proportionWidth = 320, proportionHeight = 480;  // the interface's window
  std::vector<PLDisplayArea> displays;                  // the first is the primary one
};

struct PLPlacement {
  int widthPoints = 0, heightPoints = 0;  // the window's size in points
};

// Share of the primary display's usable height a new window takes.
constexpr double kPLNewWindowShare = 2.0 / 3.0;
// The smallest and largest side in points a chosen window gets.
constexpr int kPLMinChosenSide = 64, kPLMaxChosenSide = 4096;

PLPlacement PLPlaceWindow(const PLPlacementRequest& request);
