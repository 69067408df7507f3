// Panels the platform draws over the window's picture: the help, notices
// about what went wrong, and a short hint that fades. Their texts come from
// the program and the host; this module only lays them out and draws them,
// so they read on any map: light text on darkened, rounded-off panels.
#pragma once
#include <string>
#include <vector>

#include "image/Image.h"
#include "render/PlaceMarks.h"
#include "render/Text.h"

struct PLOverlay {
  // Help lines; a line "NAME\tWHAT" goes in two columns, WHAT wrapped. The
  // first line without a tab is a heading. Empty: no help shown.
  std::string help;
  std::vector<std::string> notices;  // each wrapped in a box at the top, with how to close it
  std::string hint;                  // one line near the bottom
  float hintOpacity = 0;             // 0 hides the hint, 1 shows it fully
  PLPlaceMarks marks;                // under the panels

  bool empty() const {
    return help.empty() && notices.empty() && (hint.empty() || !(hintOpacity > 0)) && marks.empty();
  }
};

// Draws the overlay over `image` (one pixel per point).
void PLDrawOverlay(PLImage& image, const PLOverlay& overlay);
// Where the notice box lies in a picture of that size; empty (x0 == x1) when
// there are no notices. A click there closes them.
PLPixelRect PLNoticeRect(int width, int height, const PLOverlay& overlay);
