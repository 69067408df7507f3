/*
 * Builds live objects from checked interface data. The classes of the whole tree are checked
 * first, so an unknown class fails before anything is made; then Builder makes the objects,
 * outlets and actions are connected by id, and windows are shown last. The result gathers in a
 * PLInterface, which owns the top-level objects while superviews own the views below them. The
 * smallest window size is worked out separately, by frame arithmetic without making objects.
 */
#include "ui/InterfaceLoader.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "foundation/Quote.h"
#include "ui/Autoresize.h"

namespace {

// Hands one object's attributes to its initWithCoder.
class EntryCoder : public NSCoder {
 public:
  // Keeps a reference to the entry, which must outlive the coder. A frame given here takes the
  // place of the file's own, for a view made at another size than the file states.
  EntryCoder(const PLObjectEntry& entry, std::optional<CGRect> frame) : entry_(entry), frame_(frame) {}
  bool containsValueForKey(std::string_view key) const override {
    // A replacing frame counts as present even when the file gives none.
    return (key == "frame" && frame_) || entry_.attributes.count(key) > 0;
  }
  double decodeDoubleForKey(std::string_view key) const override {
    const double* v = find<double>(key);
    return v ? *v : 0;
  }
  std::string decodeStringForKey(std::string_view key) const override {
    const std::string* v = find<std::string>(key);
    return v ? *v : std::string();
  }
  CGRect decodeRectForKey(std::string_view key) const override {
    if (key == "frame" && frame_) return *frame_;
    const CGRect* v = find<CGRect>(key);
    return v ? *v : CGRect{};
  }

 private:
  // Null for a missing key and also for a value held as another type, so the decode methods fall
  // back to 0, empty text or a zero rectangle.
  template <class T>
  const T* find(std::string_view key) const {
    auto it = entry_.attributes.find(key);
    return it == entry_.attributes.end() ? nullptr : std::get_if<T>(&it->second);
  }
  const PLObjectEntry& entry_;
  std::optional<CGRect> frame_;
};

std::string describe(const PLObjectEntry& entry) {
  return entry.id.empty() ? "an object of class '" + PLQuote(entry.className) + "'"
                          : "object '" + PLQuote(entry.id) + "'";
}

// An entry without a frame counts as a zero rectangle, here and in the layout arithmetic below.
CGRect fileFrame(const PLObjectEntry& entry) {
  auto it = entry.attributes.find("frame");
  const CGRect* r = it == entry.attributes.end() ? nullptr : std::get_if<CGRect>(&it->second);
  return r ? *r : CGRect{};
}

unsigned fileMask(const PLObjectEntry& entry) {
  auto it = entry.attributes.find("autoresizingMask");
  const double* m = it == entry.attributes.end() ? nullptr : std::get_if<double>(&it->second);
  return m ? unsigned(*m) : 0;
}

// Every class exists, and only views have subviews or attributes.
bool checkClasses(const PLObjectEntry& entry, std::string& why) {
  const Class* cls = NSClassFromString(entry.className);
  if (!cls) {
    why = describe(entry) + ": unknown class '" + PLQuote(entry.className) + "'";
    return false;
  }
  // Having a layer class is what marks a view class at this stage; Builder confirms it with a cast
  // once the object exists.
  bool isView = cls->layerClass != nullptr;
  // A key or a state name is not judged here, as that depends on the type of the made object;
  // Builder::record does it.
  if (!isView && (!entry.subviews.empty() || !entry.attributes.empty() || entry.visibleAtLaunch)) {
    why = describe(entry) + ": class '" + PLQuote(entry.className) +
          "' is not a view, so it takes no attributes or subviews";
    return false;
  }
  for (const PLObjectEntry& sub : entry.subviews) {
    // Passing this call proves that the subview's class exists, which the unchecked lookup on the
    // next line relies on.
    if (!checkClasses(sub, why)) return false;
    if (!NSClassFromString(sub.className)->layerClass) {
      why = describe(sub) + ": class '" + PLQuote(sub.className) + "' is not a view and cannot be a subview";
      return false;
    }
  }
  return true;
}

// Parents come before their subviews, in file order, so the message in checkOneDrawingView names
// the first two found.
void collectDrawingViews(const PLObjectEntry& entry, std::vector<const PLObjectEntry*>& out) {
  const Class* cls = NSClassFromString(entry.className);
  if (cls && cls->layerClass && cls->layerClass() == CAEAGLLayer::classObject()) out.push_back(&entry);
  for (const PLObjectEntry& sub : entry.subviews) collectDrawingViews(sub, out);
}

// A view that draws through OpenGL draws what lies in the program's memory
// once: two of them would share (and free under each other) the same data.
bool checkOneDrawingView(const PLInterfaceFile& contents, std::string& why) {
  std::vector<const PLObjectEntry*> drawing;
  for (const PLObjectEntry& obj : contents.objects) collectDrawingViews(obj, drawing);
  if (drawing.size() <= 1) return true;
  why = "holds " + std::to_string(drawing.size()) + " views that draw through OpenGL (" + describe(*drawing[0]) +
        " and " + describe(*drawing[1]) + "); an interface may hold only one";
  return false;
}

// Makes the objects and records them in `out_`. After an error it leaves what it has recorded in
// place, and PLInstantiateInterface frees it through PLInterface::release. The window size, when
// given, replaces the size in the file for top-level windows, and their subviews are laid out to
// match.
class Builder {
 public:
  Builder(PLInterface& out, std::optional<CGSize> windowSize) : out_(out), windowSize_(windowSize) {}

  // Makes a top-level object; answers false only on errors, not on absent objects.
  bool makeTopLevel(const PLObjectEntry& entry, std::string& why) {
    // Not tested for null: checkClasses must have passed for this entry.
    const Class* cls = NSClassFromString(entry.className);
    NSObject* made = cls->alloc();
    if (!cls->layerClass) {
      made = made->init();
      // A null answer from init makes the object absent, which is no error; connections that name
      // it are skipped later.
      return !made || record(entry, made, true, why);
    }
    auto* view = dynamic_cast<UIView*>(made);
    if (!view) return notAView(made, entry, why);
    std::optional<CGRect> frame;
    CGSize fileSize = fileFrame(entry).size;
    // Only the size is replaced; the window keeps its origin from the file.
    if (windowSize_ && dynamic_cast<UIWindow*>(view)) frame = CGRect{fileFrame(entry).origin, *windowSize_};
    UIView* decoded = decode(view, entry, frame);
    if (!decoded) return true;
    if (!record(entry, decoded, true, why)) return false;
    // The flag has no effect on a top-level view that is not a window.
    if (entry.visibleAtLaunch)
      if (auto* w = dynamic_cast<UIWindow*>(decoded)) shown_.push_back(w);
    // For a window of 320x480 in the file made at 480x720, the subviews are resized from the first
    // size to the second. Without a given size both are equal and the file's frames are used as
    // they stand.
    return makeSubviews(decoded, entry, fileSize, frame ? frame->size : fileSize, why);
  }

  // After every connection is made, as the platform shows the window last.
  void showWindows() {
    for (UIWindow* w : shown_) w->makeKeyAndVisible();
  }

 private:
  bool notAView(NSObject* made, const PLObjectEntry& entry, std::string& why) {
    // The object is not recorded yet, so nothing else would free it.
    made->release();
    why = describe(entry) + ": class '" + PLQuote(entry.className) + "' does not make a view";
    return false;
  }

  // initWithCoder owns the new object: it answers it, or releases it and answers nullptr.
  static UIView* decode(UIView* view, const PLObjectEntry& entry, std::optional<CGRect> frame) {
    // The coder lives only for this call, so an initWithCoder must not keep the pointer.
    EntryCoder coder(entry, frame);
    return view->initWithCoder(&coder);
  }

  // `oldSize` is the parent's size in the file, `newSize` the size it was made at.
  bool makeSubviews(UIView* parent, const PLObjectEntry& entry, CGSize oldSize, CGSize newSize, std::string& why) {
    for (const PLObjectEntry& subEntry : entry.subviews) {
      NSObject* made = NSClassFromString(subEntry.className)->alloc();
      auto* view = dynamic_cast<UIView*>(made);
      if (!view) return notAView(made, subEntry, why);
      CGRect file = fileFrame(subEntry);
      std::optional<CGRect> frame;
      // With equal sizes the frame stays unset and the coder hands out the file's own.
      if (oldSize.width != newSize.width || oldSize.height != newSize.height)
        frame = PLAutoresizedFrame(file, fileMask(subEntry), oldSize, newSize);
      UIView* decoded = decode(view, subEntry, frame);
      if (!decoded) continue;  // absent: its subviews and connections go with it
      parent->addSubview(decoded);
      decoded->setAutoresizeBase(file, oldSize);  // later sizes place it from the file, as a fresh start would
      decoded->release();                         // the superview owns it now
      // Recorded once the superview holds the view, so after a failure here releasing the
      // top-level object takes care of it too.
      if (!record(subEntry, decoded, false, why)) return false;
      // Passes on the size this view really got, so nested masks follow their own parent. If a
      // parent goes from 320 to 480 wide, a subview 300 wide with only flexibleWidth becomes 460,
      // and its own subviews are resized from 300 to 460.
      if (!makeSubviews(decoded, subEntry, file.size, frame ? frame->size : file.size, why)) return false;
    }
    return true;
  }

  // Keeps the new object; answers false when the file gives it a key or a
  // state name its class cannot take (the object is kept all the same, to be
  // freed with the rest).
  bool record(const PLObjectEntry& entry, NSObject* object, bool topLevel, std::string& why) {
    // Only this list stands for ownership. The id, key and state name tables refer to the same
    // objects, and release() merely clears them.
    if (topLevel) out_.topLevel.push_back(object);
    if (!entry.id.empty()) out_.objects[entry.id] = object;
    if (entry.key != PLKeyNone) {
      auto* control = dynamic_cast<UIControl*>(object);
      if (!control) {
        why = describe(entry) + ": \"key\" is for controls, and class '" + PLQuote(entry.className) + "' is none";
        return false;
      }
      out_.keys.emplace_back(entry.key, control);
    }
    if (!entry.stateName.empty()) {
      if (!dynamic_cast<UILabel*>(object) && !dynamic_cast<UIButton*>(object)) {
        why = describe(entry) + ": \"stateName\" is for labels and buttons, and class '" + PLQuote(entry.className) +
              "' is neither";
        return false;
      }
      // Either cast above proves that the object is a view, which the static_cast depends on.
      out_.reported.emplace_back(entry.stateName, static_cast<UIView*>(object));
    }
    return true;
  }

  PLInterface& out_;
  std::optional<CGSize> windowSize_;
  std::vector<UIWindow*> shown_;
};

bool connectOutlets(const PLInterfaceFile& contents, PLInterface& out, std::string& why) {
  for (const PLConnectionEntry& c : contents.outlets) {
    NSObject* source = out.object(c.source);
    NSObject* destination = out.object(c.destination);
    if (!source || !destination) continue;  // an absent object leaves its outlets unset
    // A false answer means that the source knows no outlet of this name, and it fails the whole
    // load.
    if (!source->setValueForKey(c.name, destination)) {
      why = "object '" + PLQuote(c.source) + "' has no outlet '" + PLQuote(c.name) + "'";
      return false;
    }
    auto* view = dynamic_cast<UIView*>(source);
    // Looks for the destination among the views that contain the source. Such an outlet is noted
    // so that release() can unset it first: if it held its container, the container could not go
    // away while the view inside it lives.
    for (UIView* up = view ? view->superview() : nullptr; up; up = up->superview())
      if (up == destination) {
        out.outletsToContainers.emplace_back(source, c.name);
        break;
      }
  }
  return true;
}

bool connectActions(const PLInterfaceFile& contents, PLInterface& out, std::string& why) {
  for (const PLConnectionEntry& c : contents.actions) {
    NSObject* source = out.object(c.source);
    NSObject* target = out.object(c.destination);
    if (!source || !target) continue;
    auto* control = dynamic_cast<UIControl*>(source);
    if (!control) {
      why = "object '" + PLQuote(c.source) + "' is not a control and cannot send the action '" + PLQuote(c.name) + "'";
      return false;
    }
    // The name is resolved at load time, so a misspelt action is reported now and not at the first
    // touch.
    SEL action = target->selectorForName(c.name);
    if (!action) {
      why = "object '" + PLQuote(c.destination) + "' has no action '" + PLQuote(c.name) + "'";
      return false;
    }
    control->addTarget(target, action, c.events);
  }
  return true;
}

}  // namespace

// Null when no control has the key.
UIControl* PLInterface::controlForKey(PLKey key) const {
  for (const auto& [k, control] : keys)
    if (k == key) return control;
  return nullptr;
}

NSObject* PLInterface::object(std::string_view id) const {
  auto it = objects.find(id);
  return it == objects.end() ? nullptr : it->second;
}

// Prefers a window that is visible; failing that, the first one in file order, or null when there
// is none.
UIWindow* PLInterface::window() const {
  UIWindow* first = nullptr;
  for (NSObject* o : topLevel) {
    auto* w = dynamic_cast<UIWindow*>(o);
    if (w && w->isVisible()) return w;
    if (w && !first) first = w;
  }
  return first;
}

void PLInterface::release() {
  // Must come first, while the sources still exist.
  for (const auto& [source, name] : outletsToContainers) source->setValueForKey(name, nullptr);
  outletsToContainers.clear();
  std::vector<NSObject*> owned;
  // The list is moved out and the tables are emptied before the first object goes, so code that
  // runs while objects are freed finds no pointers to them here.
  owned.swap(topLevel);
  objects.clear();
  keys.clear();
  reported.clear();
  // The delegate is one of these objects but is kept until last, so it outlives the loader's hold
  // on the others. With the list empty and the delegate null, a second call does nothing.
  for (NSObject* o : owned)
    if (o != delegate) o->release();
  if (delegate) delegate->release();
  delegate = nullptr;
}

bool PLInstantiateInterface(const PLInterfaceFile& contents, std::optional<CGSize> windowSize, PLInterface& out,
                            std::string& error) {
  // Must precede checkClasses, which finds classes by name.
  PLRegisterPlatformClasses();
  out = PLInterface();
  std::string why;
  for (const PLObjectEntry& obj : contents.objects)
    if (!checkClasses(obj, why)) {
      error = contents.path + ": " + why;
      return false;
    }
  if (!checkOneDrawingView(contents, why)) {
    error = contents.path + ": " + why;
    return false;
  }
  Builder builder(out, windowSize);
  bool ok = true;
  // After the first failure nothing more is made or connected, and `why` keeps the text of that
  // failure.
  for (const PLObjectEntry& obj : contents.objects)
    if (ok) ok = builder.makeTopLevel(obj, why);
  // Connections wait until all objects exist, so an entry may refer to an object that comes later
  // in the file.
  ok = ok && connectOutlets(contents, out, why) && connectActions(contents, out, why);
  if (ok && !contents.delegateId.empty()) out.delegate = out.object(contents.delegateId);
  if (!ok) {
    // Frees the objects made before the failure and leaves `out` empty.
    out.release();
    error = contents.path + ": " + why;
    return false;
  }
  // Only top-level delegates are kept by the loader; one inside a window is the window's.
  if (out.delegate && std::find(out.topLevel.begin(), out.topLevel.end(), out.delegate) == out.topLevel.end())
    out.delegate = nullptr;
  builder.showWindows();
  return true;
}

namespace {

// The control and label entries of a view entry, each with its frame in the
// window at the window size `size`.
void placedControls(const PLObjectEntry& parent, CGSize parentFile, CGRect parentNow, std::vector<CGRect>& out) {
  // Repeats the frame arithmetic of Builder::makeSubviews without objects. Entries of other
  // classes are not listed themselves, but their subviews are still searched.
  for (const PLObjectEntry& sub : parent.subviews) {
    auto hidden = sub.attributes.find("hidden");
    // Skips the whole subtree, as nothing inside a hidden view shows.
    if (hidden != sub.attributes.end() && std::get<double>(hidden->second) != 0) continue;
    const CGRect file = fileFrame(sub);
    CGRect now = PLAutoresizedFrame(file, fileMask(sub), parentFile, parentNow.size);
    // Frames are relative to the parent: a subview at 5 in a parent at 20 lies at 25 in the
    // window.
    now.origin.x += parentNow.origin.x;
    now.origin.y += parentNow.origin.y;
    // Known by class, not by making one: a program's view may do work when freed.
    const Class* cls = NSClassFromString(sub.className);
    if (cls == UIButton::classObject() || cls == UIControl::classObject() || cls == UILabel::classObject())
      out.push_back(now);
    placedControls(sub, file.size, now, out);
  }
}

// True when the listed controls all lie inside the window and no two of them overlap.
bool controlsFit(const PLObjectEntry& window, CGSize size) {
  std::vector<CGRect> rects;
  placedControls(window, fileFrame(window).size, {{0, 0}, size}, rects);
  constexpr float kSlack = 1e-3f;  // rounding in the masks' arithmetic
  for (size_t i = 0; i < rects.size(); ++i) {
    const CGRect& a = rects[i];
    if (a.origin.x < -kSlack || a.origin.y < -kSlack || a.origin.x + a.size.width > size.width + kSlack ||
        a.origin.y + a.size.height > size.height + kSlack)
      return false;
    // Starting below `i` compares each pair once.
    for (size_t j = 0; j < i; ++j) {
      const CGRect& b = rects[j];
      // Spans 10 to 60 and 50 to 90 share min(60, 90) - max(10, 50) = 10. Separate spans give a
      // negative number and touching ones 0, so only an overlap on both axes counts.
      const float w = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width) - std::max(a.origin.x, b.origin.x);
      const float h =
          std::min(a.origin.y + a.size.height, b.origin.y + b.size.height) - std::max(a.origin.y, b.origin.y);
      if (w > kSlack && h > kSlack) return false;
    }
  }
  return true;
}

}  // namespace

// Answers {0, 0} when there is no plain UIWindow, when its size in the file is below one point, or
// when its controls do not fit even at that size. The first such window decides.
CGSize PLSmallestWindowSize(const PLInterfaceFile& contents) {
  const Class* windowClass = UIWindow::classObject();
  for (const PLObjectEntry& entry : contents.objects) {
    if (NSClassFromString(entry.className) != windowClass) continue;
    const CGSize file = fileFrame(entry).size;
    if (!(file.width >= 1 && file.height >= 1) || !controlsFit(entry, file)) return {0, 0};
    // Down each axis from the file's size to the last size that still fits.
    float width = std::floor(file.width), height = std::floor(file.height);
    while (width > 1 && controlsFit(entry, {width - 1, file.height})) --width;
    while (height > 1 && controlsFit(entry, {file.width, height - 1})) --height;
    // Each axis was shrunk with the other at its full size. Two controls placed diagonally may
    // come to share columns in the first loop and rows in the second without overlapping in
    // either, yet overlap once both sizes are reduced; the file's size is the answer then.
    if (!controlsFit(entry, {width, height})) return file;
    return {width, height};
  }
  return {0, 0};
}

// The static array is filled on the first call, so later calls repeat nothing.
void PLRegisterPlatformClasses() {
  // Naming each class object pulls its file in from the static library, and
  // with it the registration its static initialiser makes.
  static const Class* const classes[] = {
      UIView::classObject(),   UIControl::classObject(),   UIButton::classObject(), UILabel::classObject(),
      UIWindow::classObject(), UITouch::classObject(),     UIEvent::classObject(),  UIApplication::classObject(),
      CALayer::classObject(),  CAEAGLLayer::classObject(),
  };
  (void)classes;
}
