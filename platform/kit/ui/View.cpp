// Responders, views, touches and events.
#include <algorithm>

#include "UIKit.h"
#include "ui/Attributes.h"
#include "ui/Autoresize.h"

PL_IMPLEMENT_CLASS(UIView)
PL_IMPLEMENT_CLASS(UITouch)
PL_IMPLEMENT_CLASS(UIEvent)

// ---- touches and events ----

CGPoint UITouch::locationInView(UIView* view) const {
  return view ? view->convertPointFromWindow(location_) : location_;
}

// Converts with the view's present frames, as locationInView does, so a view that moved between
// two events does not itself add to the difference of the two points.
CGPoint UITouch::previousLocationInView(UIView* view) const {
  return view ? view->convertPointFromWindow(previous_) : previous_;
}

NSSet UIEvent::touchesForView(UIView* view) const {
  std::vector<NSObject*> mine;
  for (NSObject* o : touches_) {
    auto* touch = dynamic_cast<UITouch*>(o);
    if (touch && touch->view() == view) mine.push_back(o);
  }
  return NSSet(std::move(mine));
}

// The defaults drop the touch: nothing is passed on to a superview.
void UIResponder::touchesBegan(const NSSet&, UIEvent*) {}
void UIResponder::touchesMoved(const NSSet&, UIEvent*) {}
void UIResponder::touchesEnded(const NSSet&, UIEvent*) {}
void UIResponder::touchesCancelled(const NSSet&, UIEvent*) {}

// ---- views ----

const Class* UIView::layerClass() { return CALayer::classObject(); }

// Needs frame_ set beforehand, since the new layer takes its bounds from it. The layer class is
// looked up through isa(), so a subclass can supply its own. An earlier layer is released, so a
// second call replaces it.
void UIView::makeLayer() {
  const Class* cls = isa() && isa()->layerClass ? isa()->layerClass() : CALayer::classObject();
  NSObject* made = cls->alloc()->init();
  auto* layer = dynamic_cast<CALayer*>(made);
  if (!layer) {  // a layer class that is not a layer: fall back to the plain one
    made->release();
    layer = static_cast<CALayer*>(CALayer::classObject()->alloc()->init());
  }
  if (layer_) layer_->release();
  layer_ = layer;
  layer_->setBounds(bounds());
}

UIView* UIView::initWithFrame(CGRect frame) {
  frame_ = frame;
  makeLayer();
  return this;
}

UIView* UIView::initWithCoder(NSCoder* coder) {
  frame_ = coder->decodeRectForKey("frame");
  autoresizing_ = unsigned(coder->decodeDoubleForKey("autoresizingMask"));
  hidden_ = coder->decodeDoubleForKey("hidden") != 0;
  // Without the key, interaction_ keeps the value it had. Likewise a colour that does not parse
  // leaves the background as it was.
  if (coder->containsValueForKey("userInteractionEnabled"))
    interaction_ = coder->decodeDoubleForKey("userInteractionEnabled") != 0;
  float rgba[4];
  if (PLParseColor(coder->decodeStringForKey("backgroundColor"), rgba))
    setBackgroundColor(rgba[0], rgba[1], rgba[2], rgba[3]);
  makeLayer();
  return this;
}

void UIView::setBackgroundColor(float r, float g, float b, float a) {
  background_[0] = r;
  background_[1] = g;
  background_[2] = b;
  background_[3] = a;
}

// A frame set here becomes the new base for autoresizing, while resizeFrame alone, used when a
// superview changes size, leaves the base as it was.
void UIView::setFrame(CGRect frame) {
  resizeFrame(frame);
  if (superview_) setAutoresizeBase(frame, superview_->frame_.size);
}

void UIView::setAutoresizeBase(CGRect frame, CGSize superSize) {
  base_ = frame;
  baseSuper_ = superSize;
}

void UIView::resizeFrame(CGRect frame) {
  CGSize old = frame_.size;
  frame_ = frame;
  if (layer_) layer_->setBounds(bounds());
  // A mere move ends here: subviews' frames are relative to this view, so they stay right.
  if (old.width == frame.size.width && old.height == frame.size.height) return;
  // Each subview is placed from its base, not from its current frame, so rounding or squeezing
  // does not build up. When this view goes from 200 wide to 50 and back to 200, the subview's
  // frame is worked out from the same inputs as at first.
  for (UIView* sub : subviews_)
    sub->resizeFrame(PLAutoresizedFrame(sub->base_, sub->autoresizing_, sub->baseSuper_, frame.size));
  setNeedsLayout();
}

void UIView::addSubview(UIView* view) {
  if (!view || view == this) return;
  // Retained before leaving the old superview, whose release could otherwise free the view. This
  // reference is the one the new superview keeps. Adding a view to its present superview moves it
  // to the front.
  view->retain();
  if (view->superview_) view->removeFromSuperview();
  view->superview_ = this;
  subviews_.push_back(view);
  view->setAutoresizeBase(view->frame_, frame_.size);
}

void UIView::removeFromSuperview() {
  if (!superview_) return;
  auto& siblings = superview_->subviews_;
  // Relies on superview_ being set exactly while the view is in that superview's list; erasing the
  // end iterator would be undefined.
  siblings.erase(std::find(siblings.begin(), siblings.end(), this));
  superview_ = nullptr;
  // Comes last, since it may free this view.
  release();
}

// The nearest window going upwards, starting with the view itself; nullptr for a view in no
// window.
UIView* UIView::window_() const {
  for (const UIView* v = this; v; v = v->superview_)
    if (dynamic_cast<const UIWindow*>(v)) return const_cast<UIView*>(v);
  return nullptr;
}

void UIView::layoutIfNeeded() {
  if (needsLayout_) {
    // Cleared before the call, so a request for layout made during layoutSubviews is kept.
    // Subviews follow their superview, which may just have resized them.
    needsLayout_ = false;
    layoutSubviews();
  }
  // Layout may add or remove subviews; go through a held copy.
  std::vector<UIView*> subs = subviews_;
  // All are retained before the first is laid out, as laying out one may remove another.
  for (UIView* s : subs) s->retain();
  for (UIView* s : subs) s->layoutIfNeeded();
  for (UIView* s : subs) s->release();
}

// The root of the tree stands for the window: its own origin is where the
// window lies on the screen, not part of window coordinates.
CGPoint UIView::convertPointFromWindow(CGPoint p) const {
  // For a view at {5, 5} in a container at {10, 20} directly under the root, window point {20, 30}
  // becomes {15, 25}, then {5, 5}.
  for (const UIView* v = this; v->superview_; v = v->superview_) {
    p.x -= v->frame_.origin.x;
    p.y -= v->frame_.origin.y;
  }
  return p;
}

CGPoint UIView::convertPointToWindow(CGPoint p) const {
  for (const UIView* v = this; v->superview_; v = v->superview_) {
    p.x += v->frame_.origin.x;
    p.y += v->frame_.origin.y;
  }
  return p;
}

// `point` is in this view's own coordinates. A hidden view, or one with interaction off, takes its
// whole subtree out of the test, and the search goes on with what lies beneath.
UIView* UIView::hitTest(CGPoint point, UIEvent* event) {
  if (hidden_ || !interaction_) return nullptr;
  // The far edges are outside: in a view 100 wide, x = 99.5 hits and x = 100 does not. Parts of
  // subviews beyond these bounds cannot be hit either.
  if (point.x < 0 || point.y < 0 || point.x >= frame_.size.width || point.y >= frame_.size.height) return nullptr;
  // Front-most first: later subviews lie over earlier ones.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    UIView* sub = *it;
    CGPoint local{point.x - sub->frame_.origin.x, point.y - sub->frame_.origin.y};
    if (UIView* hit = sub->hitTest(local, event)) return hit;
  }
  return this;
}

void UIView::dealloc() {
  std::vector<UIView*> subs;
  // The list is emptied first, and each subview loses its superview_ before its release, so one
  // that others still hold is not left pointing at a freed view.
  subs.swap(subviews_);
  for (UIView* s : subs) {
    s->superview_ = nullptr;
    s->release();
  }
  if (layer_) layer_->release();
  layer_ = nullptr;
  UIResponder::dealloc();
}
