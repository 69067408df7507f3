// What the window shows of where on Earth its view is: a line with the
// coordinates and height under the pointer, a scale bar and a north arrow.
// The host fills them in from the views; this module chooses the bar's round
// length, finds room for everything beside the label and the buttons, and
// draws it.
#pragma once
#include <string>
#include <vector>

#include "image/Image.h"
#include "render/Text.h"

struct PLPlaceMarks {
  std::string pointerLine;    // "" draws no line
  bool scaleShown = false;    // the scale bar and the north arrow
  double metresPerPoint = 0;  // on the ground at the view's centre; not above 0: no bar, the arrow alone
  double northDegrees = 0;    // where north points on screen, degrees clockwise from up
  // What the marks must leave uncovered: the label, the buttons, the status bar.
  std::vector<PLPixelRect> taken;

  bool empty() const { return pointerLine.empty() && !scaleShown; }
};

struct PLScaleBar {
  double metres = 0;
  int pixels = 0;  // 0: no round length fits
  std::string label;
};

// The longest round length (1, 2 or 5 times a power of ten metres, from 1 m)
// whose bar is at most `longestPixels` long at one pixel a point.
PLScaleBar PLChooseScaleBar(double metresPerPoint, int longestPixels);
// A length as the bar names it: "20 m", "500 m", "1 km".
std::string PLLengthLabel(double metres);

// Where the marks go in a picture of that size; empty rectangles (x0 == x1)
// for what is not drawn or finds no room.
struct PLPlaceMarksLayout {
  PLPixelRect line;   // the pointer's line, across the bottom above the buttons
  PLPixelRect panel;  // the scale bar and north arrow, in a free corner
  PLScaleBar bar;
  int barX = 0, barY = 0;      // the bar's left end and its top
  int arrowX = 0, arrowY = 0;  // the arrow's centre
};
PLPlaceMarksLayout PLLayPlaceMarks(int width, int height, const PLPlaceMarks& marks);

// Draws the marks over `image` (one pixel per point).
void PLDrawPlaceMarks(PLImage& image, const PLPlaceMarks& marks);
