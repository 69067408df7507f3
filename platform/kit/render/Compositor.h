// Makes the window's picture: every visible view back to front (background
// colours, presented drawing-layer pictures, buttons, labels), then the
// status bar when it is shown.
#pragma once
#include <string>
#include "EAGL.h"

class UIWindow;

struct PLStatusBar {
  bool shown = false;
  int style = 0;         // UIStatusBarStyle
  std::string timeText;  // e.g. "12:00"
};
constexpr int kPLStatusBarHeight = 20;  // points

// The picture is the window's size in points (one pixel per point).
PLImage PLComposite(UIWindow* window, const PLStatusBar& bar);
// The same into `out`, reusing its memory: what the frame loop calls.
void PLCompositeInto(UIWindow* window, const PLStatusBar& bar, PLImage& out);
