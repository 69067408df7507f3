// Views, controls, touches and the application machinery.
#pragma once
#include <string>
#include <vector>
#include "CoreGraphics.h"
#include "EAGL.h"
#include "Foundation.h"
#include "ui/Keys.h"

class UIEvent;
// Where a view's camera is: tilt and turn in degrees, and its position.
struct PLCameraPose {
  float theta = 0, phi = 0, x = 0, y = 0, z = 0;
};
// What a scale bar and a north arrow need of a view's ground: metres per
// point on the ground at the view's centre (0 when no ground is there), and
// where north points, degrees clockwise from up on screen.
struct PLGroundScale {
  double metresPerPoint = 0;
  double northDegrees = 0;
};

class UIView;

// Decoder handed to initWithCoder(): the attributes the interface file gives
// one object.
class NSCoder {
 public:
  virtual ~NSCoder() = default;
  virtual bool containsValueForKey(std::string_view key) const = 0;
  virtual double decodeDoubleForKey(std::string_view key) const = 0;       // 0 when absent
  virtual std::string decodeStringForKey(std::string_view key) const = 0;  // "" when absent
  virtual CGRect decodeRectForKey(std::string_view key) const = 0;         // zero rect when absent
};

enum UITouchPhase {
  UITouchPhaseBegan,
  UITouchPhaseMoved,
  UITouchPhaseStationary,
  UITouchPhaseEnded,
  UITouchPhaseCancelled
};

class UITouch : public NSObject {
 public:
  PL_DECLARE_CLASS();
  int tapCount() const { return tapCount_; }
  UITouchPhase phase() const { return phase_; }
  UIView* view() const { return view_; }
  // Points in the given view's coordinate space (origin top-left, y down).
  CGPoint locationInView(UIView* view) const;
  CGPoint previousLocationInView(UIView* view) const;

  // Set by the platform's event delivery.
  void setWindowLocation(CGPoint now, CGPoint previous) {
    location_ = now;
    previous_ = previous;
  }
  void setPhase(UITouchPhase p) { phase_ = p; }
  void setTapCount(int n) { tapCount_ = n; }
  void setView(UIView* v) { view_ = v; }

 private:
  CGPoint location_{}, previous_{};  // in window coordinates
  UITouchPhase phase_ = UITouchPhaseBegan;
  int tapCount_ = 1;
  UIView* view_ = nullptr;
};

class UIEvent : public NSObject {
 public:
  PL_DECLARE_CLASS();
  NSSet allTouches() const { return NSSet(touches_); }
  NSSet touchesForView(UIView* view) const;
  void setTouches(std::vector<NSObject*> touches) { touches_ = std::move(touches); }

 private:
  std::vector<NSObject*> touches_;
};

class UIResponder : public NSObject {
 public:
  // Default: do nothing (touches end at the responder that received them).
  virtual void touchesBegan(const NSSet& touches, UIEvent* event);
  virtual void touchesMoved(const NSSet& touches, UIEvent* event);
  virtual void touchesEnded(const NSSet& touches, UIEvent* event);
  virtual void touchesCancelled(const NSSet& touches, UIEvent* event);
};

// Which edges and sizes follow the superview when it is resized.
enum UIViewAutoresizing : unsigned {
  UIViewAutoresizingNone = 0,
  UIViewAutoresizingFlexibleLeftMargin = 1 << 0,
  UIViewAutoresizingFlexibleWidth = 1 << 1,
  UIViewAutoresizingFlexibleRightMargin = 1 << 2,
  UIViewAutoresizingFlexibleTopMargin = 1 << 3,
  UIViewAutoresizingFlexibleHeight = 1 << 4,
  UIViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

class UIView : public UIResponder {
 public:
  PL_DECLARE_CLASS();
  static const Class* layerClass();  // CALayer

  virtual UIView* initWithFrame(CGRect frame);
  // Decodes "frame", "autoresizingMask", "hidden", "backgroundColor" and makes the layer.
  virtual UIView* initWithCoder(NSCoder* coder);

  CALayer* layer() const { return layer_; }
  CGRect frame() const { return frame_; }
  CGRect bounds() const { return {{0, 0}, frame_.size}; }
  // Resizes subviews by their masks, asks for layout when the size changes.
  // The frame set here becomes the view's own layout: its superview's later
  // sizes place it from this frame and the superview's size now.
  void setFrame(CGRect frame);
  // The frame the view has at the superview size `superSize`, from which every
  // later superview size places it (the interface file's frame and size).
  void setAutoresizeBase(CGRect frame, CGSize superSize);
  unsigned autoresizingMask() const { return autoresizing_; }
  void setAutoresizingMask(unsigned m) { autoresizing_ = m; }
  BOOL isHidden() const { return hidden_; }
  void setHidden(BOOL h) { hidden_ = h; }
  BOOL isUserInteractionEnabled() const { return interaction_; }
  void setUserInteractionEnabled(BOOL e) { interaction_ = e; }
  // Background colour, RGBA 0..1; alpha 0 draws nothing.
  const float* backgroundColor() const { return background_; }
  void setBackgroundColor(float r, float g, float b, float a);

  void addSubview(UIView* view);  // retains it
  void removeFromSuperview();
  UIView* superview() const { return superview_; }
  const std::vector<UIView*>& subviews() const { return subviews_; }
  UIView* window_() const;  // the window the view lies in, or nullptr

  virtual void layoutSubviews() {}
  void setNeedsLayout() { needsLayout_ = true; }
  void layoutIfNeeded();  // runs layoutSubviews when asked for, then the subviews'

  CGPoint convertPointFromWindow(CGPoint p) const;
  CGPoint convertPointToWindow(CGPoint p) const;
  // Deepest visible, interactive view containing the point (in this view's coordinates).
  virtual UIView* hitTest(CGPoint point, UIEvent* event);

  // A key that no control takes and the platform does not use itself. Answers
  // whether the view took it; views take none unless they say otherwise.
  virtual bool keyPressed(PLKey key) {
    (void)key;
    return false;
  }
  // A turn of the mouse wheel over the view: `steps` notches, positive away
  // from the user, at `point` in the view's coordinates. Answers whether the
  // view took it; if not, its superview is asked.
  virtual bool scrollWheel(float steps, CGPoint point) {
    (void)steps, (void)point;
    return false;
  }
  // Two fingers on the view: spread apart by `scale` (above 1: apart), or
  // turned by `degrees` clockwise on screen, about `point` in the view's
  // coordinates. Answers whether the view took it; if not, its superview is asked.
  virtual bool pinch(float scale, CGPoint point) {
    (void)scale, (void)point;
    return false;
  }
  virtual bool twist(float degrees, CGPoint point) {
    (void)degrees, (void)point;
    return false;
  }
  // What the view's controls do now, for the help the platform shows: a line
  // each, "NAME<tab>WHAT" for two columns. "" when the view has none.
  virtual std::string helpText() const { return ""; }
  // What lies under `point` (view points, y down), for a pointer readout
  // (`line`, "" when nothing is there) and for scripts (`json`, one JSON
  // object). Answers false when the view cannot say.
  virtual bool describePoint(CGPoint point, std::string& line, std::string& json) const {
    (void)point, (void)line, (void)json;
    return false;
  }
  // The same for the way between two points: distances, for a measurement.
  virtual bool describeSpan(CGPoint from, CGPoint to, std::string& line, std::string& json) const {
    (void)from, (void)to, (void)line, (void)json;
    return false;
  }
  // The ground's scale and north in the view's current pose. Answers false
  // when the view does not know where on Earth it is.
  virtual bool groundScale(PLGroundScale& scale) const {
    (void)scale;
    return false;
  }
  // A view that shows a camera gives its pose and takes a new one, so that a
  // script can set it (`pose`, `glide`). Views without one answer false.
  virtual bool cameraPose(PLCameraPose& pose) const {
    (void)pose;
    return false;
  }
  virtual bool setCameraPose(const PLCameraPose& pose) {
    (void)pose;
    return false;
  }

  // Extra fields for the headless runner's `state` line, as `"key":value,`
  // pairs appended to `json`. Views with no state add nothing.
  virtual void appendScriptState(std::string& json) const { (void)json; }

 protected:
  void dealloc() override;  // releases subviews and the layer

 private:
  void makeLayer();
  void resizeFrame(CGRect frame);  // as setFrame, keeping the autoresize base
  CALayer* layer_ = nullptr;
  CGRect frame_{};
  // Each superview size places the view from these, never from the frame a
  // size before: else sizes too small to hold it would lose its place.
  CGRect base_{};
  CGSize baseSuper_{};
  unsigned autoresizing_ = 0;
  BOOL hidden_ = NO;
  BOOL interaction_ = YES;
  float background_[4] = {0, 0, 0, 0};
  UIView* superview_ = nullptr;
  std::vector<UIView*> subviews_;
  bool needsLayout_ = true;
};

enum UIControlState : unsigned { UIControlStateNormal = 0, UIControlStateHighlighted = 1 << 0 };
enum UIControlEvents : unsigned {
  UIControlEventTouchDown = 1 << 0,
  UIControlEventTouchUpInside = 1 << 6,
};

class UIControl : public UIView {
 public:
  PL_DECLARE_CLASS();
  void addTarget(NSObject* target, SEL action, unsigned controlEvents);  // target is not retained
  void sendActionsForControlEvents(unsigned controlEvents);
  BOOL isHighlighted() const { return highlighted_; }
  void setHighlighted(BOOL h) { highlighted_ = h; }
  // Touch tracking: touch-up inside sends UIControlEventTouchUpInside.
  void touchesBegan(const NSSet& touches, UIEvent* event) override;
  void touchesMoved(const NSSet& touches, UIEvent* event) override;
  void touchesEnded(const NSSet& touches, UIEvent* event) override;
  void touchesCancelled(const NSSet& touches, UIEvent* event) override;

 private:
  struct Target {
    NSObject* target;
    SEL action;
    unsigned events;
  };
  std::vector<Target> targets_;
  BOOL highlighted_ = NO;
};

class UIButton : public UIControl {
 public:
  PL_DECLARE_CLASS();
  UIView* initWithCoder(NSCoder* coder) override;  // decodes "title"
  void setTitle(const std::string& title, UIControlState state);
  std::string titleForState(UIControlState state) const;  // falls back to the normal title
  std::string currentTitle() const;

 private:
  std::map<unsigned, std::string> titles_;
};

class UILabel : public UIView {
 public:
  PL_DECLARE_CLASS();
  UIView* initWithCoder(NSCoder* coder) override;  // decodes "text"
  void setText(const std::string& text) { text_ = text; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

class UIWindow : public UIView {
 public:
  PL_DECLARE_CLASS();
  void makeKeyAndVisible();
  BOOL isVisible() const { return visible_; }

 private:
  BOOL visible_ = NO;
};

// Decoded image resource.
class UIImage : public NSObject {
 public:
  PL_DECLARE_CLASS();
  // The image resource `name` (a file name with its extension) of the main
  // bundle, decoded and cached by name; nullptr when missing or unreadable.
  static UIImage* imageNamed(const std::string& name);
  CGImageRef CGImage() const { return image_; }
  // Starts decoding the named images of the main bundle on worker threads,
  // so that the decoding overlaps the rest of the launch; imageNamed takes
  // the results. Names that are no regular file of the bundle are skipped.
  static void prefetchImages(const std::vector<std::string>& names);
  // Frees the cached images that no one holds (the cache's is their only
  // reference) once they have been handed out: the caller of imageNamed has
  // had them for its turn. Asked for again, an image is decoded again.
  static void releaseImagesNoOneHolds();
  static size_t cachedImageCountForTesting();
  // Forgets every decoded image: another bundle is being opened.
  static void forgetBundleImages();
  static void clearCacheForTesting();

 protected:
  void dealloc() override;

 private:
  CGImageRef image_ = nullptr;
};

enum UIStatusBarStyle {
  UIStatusBarStyleDefault = 0,
  UIStatusBarStyleBlackTranslucent = 1,
  UIStatusBarStyleBlackOpaque = 2
};

class UIApplication;
// Application-delegate protocol.
class UIApplicationDelegate {
 public:
  virtual ~UIApplicationDelegate() = default;
  virtual void applicationDidFinishLaunching(UIApplication* application) { (void)application; }
  virtual void applicationWillResignActive(UIApplication* application) { (void)application; }
  virtual void applicationDidBecomeActive(UIApplication* application) { (void)application; }
};

class UIApplication : public UIResponder {
 public:
  PL_DECLARE_CLASS();
  static UIApplication* sharedApplication();
  UIApplicationDelegate* delegate() const { return delegate_; }
  void setDelegate(UIApplicationDelegate* d) { delegate_ = d; }
  void setStatusBarStyle(UIStatusBarStyle style, BOOL animated);
  void setStatusBarHidden(BOOL hidden, BOOL animated);
  UIStatusBarStyle statusBarStyle() const { return style_; }
  BOOL isStatusBarHidden() const { return statusBarHidden_; }

 private:
  UIApplicationDelegate* delegate_ = nullptr;
  UIStatusBarStyle style_ = UIStatusBarStyleDefault;
  BOOL statusBarHidden_ = YES;
};

// Who the program is. The program hands it to the platform before
// UIApplicationMain; the platform names nothing of its own.
struct PLProgramIdentity {
  std::string name = "program";      // in messages ("NAME: problem"), the usage and --version
  std::string title;                 // the window's title; empty: the name
  std::string fileStem = "program";  // names of files and folders: snapshots, share/STEM
  std::string version;
  std::string environmentPrefix;         // of the environment variables the platform reads ("NAME_")
  std::vector<std::string> dataFolders;  // where else to look for the resource bundle, in order
};
void PLSetProgramIdentity(const PLProgramIdentity& identity);
const PLProgramIdentity& PLIdentity();

// Makes the application object, loads the information file and the main
// interface file it names, runs the event loop and tears down on quit.
// Answers the process's exit status. Declared here, where the program looks
// for it; defined by the host library (host/Application.cpp),
// which every program links.
int UIApplicationMain(int argc, char* argv[], const char* principalClassName, const char* delegateClassName);
