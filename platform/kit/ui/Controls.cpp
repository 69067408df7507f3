// Controls, buttons, labels and the window.
#include "UIKit.h"

// Turns touches into control events and decodes what buttons and labels add to a plain view. A
// touch method updates the highlighted flag and, on a press or a release inside the bounds, sends
// the event to the targets registered through addTarget. A button's current title follows the same
// flag.
PL_IMPLEMENT_CLASS(UIControl)
PL_IMPLEMENT_CLASS(UIButton)
PL_IMPLEMENT_CLASS(UILabel)
PL_IMPLEMENT_CLASS(UIWindow)

namespace {

// Whether the touch lies inside the view's bounds now.
bool touchInside(UIView* view, const NSSet& touches) {
  auto* touch = dynamic_cast<UITouch*>(touches.anyObject());
  if (!touch) return false;
  CGPoint p = touch->locationInView(view);
  CGRect b = view->bounds();
  // The right and bottom edges are exclusive, so a point on the border of two adjoining views
  // belongs to one of them.
  return p.x >= 0 && p.y >= 0 && p.x < b.size.width && p.y < b.size.height;
}

}  // namespace

void UIControl::addTarget(NSObject* target, SEL action, unsigned controlEvents) {
  if (action) targets_.push_back({target, action, controlEvents});
}

void UIControl::sendActionsForControlEvents(unsigned controlEvents) {
  // An action may add targets or free the sender's last holder; hold both.
  retain();
  // The loop runs over this copy, so a target added by an action first hears the next event.
  std::vector<Target> targets = targets_;
  for (const Target& t : targets)
    if (t.events & controlEvents) t.action(t.target, this);
  release();
}

void UIControl::touchesBegan(const NSSet&, UIEvent*) {
  setHighlighted(YES);
  sendActionsForControlEvents(UIControlEventTouchDown);
}

void UIControl::touchesMoved(const NSSet& touches, UIEvent*) { setHighlighted(touchInside(this, touches)); }

void UIControl::touchesEnded(const NSSet& touches, UIEvent*) {
  // The highlight ends before the action runs, so an action that asks for currentTitle gets the
  // normal title.
  setHighlighted(NO);
  if (touchInside(this, touches)) sendActionsForControlEvents(UIControlEventTouchUpInside);
}

void UIControl::touchesCancelled(const NSSet&, UIEvent*) { setHighlighted(NO); }

UIView* UIButton::initWithCoder(NSCoder* coder) {
  if (!UIControl::initWithCoder(coder)) return nullptr;
  if (coder->containsValueForKey("title")) setTitle(coder->decodeStringForKey("title"), UIControlStateNormal);
  if (coder->containsValueForKey("highlightedTitle"))
    setTitle(coder->decodeStringForKey("highlightedTitle"), UIControlStateHighlighted);
  return this;
}

void UIButton::setTitle(const std::string& title, UIControlState state) { titles_[state] = title; }

std::string UIButton::titleForState(UIControlState state) const {
  auto it = titles_.find(state);
  // A state without its own title falls back to the normal one; with neither, the answer is empty
  // text.
  if (it == titles_.end()) it = titles_.find(UIControlStateNormal);
  return it == titles_.end() ? std::string() : it->second;
}

std::string UIButton::currentTitle() const {
  return titleForState(isHighlighted() ? UIControlStateHighlighted : UIControlStateNormal);
}

UIView* UILabel::initWithCoder(NSCoder* coder) {
  // Labels let touches through to what lies under them unless the file says otherwise.
  bool interactive = coder->containsValueForKey("userInteractionEnabled");
  if (!UIView::initWithCoder(coder)) return nullptr;
  // With the key present, whatever the base class set stays as it is.
  if (!interactive) setUserInteractionEnabled(NO);
  text_ = coder->decodeStringForKey("text");
  return this;
}

void UIWindow::makeKeyAndVisible() {
  visible_ = YES;
  setHidden(NO);
}
