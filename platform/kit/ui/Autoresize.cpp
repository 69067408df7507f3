/*
 * Computes a view's new frame by running one calculation twice, for x with width and for y with
 * height. The mask bits select which lengths on an axis absorb the change in the superview's size.
 */
#include "ui/Autoresize.h"

#include "UIKit.h"

namespace {

struct Span {
  float start, length;
};

// One axis: `before`, `size` and `after` say which parts may change.
Span resizeAxis(Span s, float oldSuper, float newSuper, bool before, bool size, bool after) {
  float delta = newSuper - oldSuper;
  if (delta == 0 || !(before || size || after)) return s;
  float lead = s.start, trail = oldSuper - s.start - s.length;
  float parts[3] = {before ? lead : 0, size ? s.length : 0, after ? trail : 0};
  bool flexible[3] = {before, size, after};
  float total = parts[0] + parts[1] + parts[2];
  int count = int(before) + int(size) + int(after);
  float share[3];
  // Start 10, length 80, superview 100 growing to 200, with size and trailing margin flexible: the
  // parts are 0, 80 and 10, the shares 0, 88.9 and 11.1, so the span keeps its start and becomes
  // 168.9 long. A total of zero or less shares equally, which also avoids dividing by zero.
  for (int i = 0; i < 3; ++i) share[i] = !flexible[i] ? 0 : total > 0 ? delta * parts[i] / total : delta / float(count);
  return {s.start + share[0], s.length + share[1]};
}

}  // namespace

CGRect PLAutoresizedFrame(CGRect frame, unsigned mask, CGSize oldSuper, CGSize newSuper) {
  Span x = resizeAxis({frame.origin.x, frame.size.width}, oldSuper.width, newSuper.width,
                      mask & UIViewAutoresizingFlexibleLeftMargin, mask & UIViewAutoresizingFlexibleWidth,
                      mask & UIViewAutoresizingFlexibleRightMargin);
  Span y = resizeAxis({frame.origin.y, frame.size.height}, oldSuper.height, newSuper.height,
                      mask & UIViewAutoresizingFlexibleTopMargin, mask & UIViewAutoresizingFlexibleHeight,
                      mask & UIViewAutoresizingFlexibleBottomMargin);
  // A shrinking superview never gives a view a negative size.
  return {{x.start, y.start}, {x.length < 0 ? 0 : x.length, y.length < 0 ? 0 : y.length}};
}
