// The application's one drawing view: its backing layer is an OpenGL ES
// layer; it owns the drawing context, the render surface and the frame timer,
// draws the model from the camera pose, and turns touches and button presses
// into camera moves and mode changes.
#pragma once
#include "UIKit.h"

struct GroundRay;

class EAGLViewProbe;  // test access to the members

class EAGLView : public UIView {
 protected:
  UIButton* mapButton = nullptr;
  UIButton* viewButton = nullptr;
  UIButton* panOrbitButton = nullptr;
  UIButton* upButton = nullptr;
  UILabel* walkFly = nullptr;

 private:
  GLint backingWidth = 0;
  GLint backingHeight = 0;
  EAGLContext* context = nullptr;
  GLuint viewRenderbuffer = 0;
  GLuint viewFramebuffer = 0;
  GLuint depthRenderbuffer = 0;
  GLuint spriteTexture = 0;
  GLuint imageTexture = 0;
  NSTimer* animationTimer = nullptr;
  NSTimeInterval animationInterval = 0;
  NSTimer* flipTimer = nullptr;
  NSTimeInterval flipInterval = 0;
  NSTimer* flip2Timer = nullptr;
  NSTimeInterval flip2Interval = 0;
  Boolean flagMap = 0;
  Boolean flagView = 0;
  Boolean flagOrbit = 0;
  Boolean flagUp = 0;
  CGPoint location{};
  CGPoint previousLocation{};
  Boolean firstTouch = 0;
  GLfloat xtp = 0;
  GLfloat ytp = 0;
  GLfloat xtp_old = 0;
  GLfloat ytp_old = 0;
  // The bounds size the projection and viewport were last set from, so a
  // layout at a new size can set them again (a desktop window is resized).
  CGSize projectedSize{};

 public:
  PL_DECLARE_CLASS();
  static const Class* layerClass();

  UIView* initWithCoder(NSCoder* coder) override;
  void layoutSubviews() override;
  BOOL createFramebuffer();
  void destroyFramebuffer();

  void startAnimation();
  void stopAnimation();
  void timerFlip();
  void timerFlip2();

  // Properties.
  NSTimeInterval getAnimationInterval() const;  // the `animationInterval` getter
  void setAnimationInterval(NSTimeInterval interval);
  NSTimeInterval getFlipInterval() const;  // the `flipInterval` getter
  void setFlipInterval(NSTimeInterval interval);
  CGPoint getLocation() const { return location; }
  void setLocation(CGPoint p) { location = p; }
  CGPoint getPreviousLocation() const { return previousLocation; }
  void setPreviousLocation(CGPoint p) { previousLocation = p; }
  UILabel* getWalkFly() const { return walkFly; }
  void setWalkFly(UILabel* label);
  UIButton* getMapButton() const { return mapButton; }
  void setMapButton(UIButton* button);
  UIButton* getViewButton() const { return viewButton; }
  void setViewButton(UIButton* button);
  UIButton* getPanOrbitButton() const { return panOrbitButton; }
  void setPanOrbitButton(UIButton* button);
  UIButton* getUpButton() const { return upButton; }
  void setUpButton(UIButton* button);

  // Scene set-up and drawing.
  void setupView();
  void drawView();
  void drawModel(NSObject* sender);
  void LoadDataResource(const char* name);

  // Touch navigation.
  void touchesBegan(const NSSet& touches, UIEvent* event) override;
  void touchesMoved(const NSSet& touches, UIEvent* event) override;
  void touchesEnded(const NSSet& touches, UIEvent* event) override;
  void touchesCancelled(const NSSet& touches, UIEvent* event) override;

  // Modes, controls and model switching.
  void SwapModel();
  void pushMapButton(NSObject* sender);
  void pushViewButton(NSObject* sender);
  // The action "panOrbitButton:"; its colon becomes the underscore, since C++
  // cannot give a method the name of the outlet member.
  void panOrbitButton_(NSObject* sender);
  void pushUpButton(NSObject* sender);
  void UpdateLabels();

  // Desktop navigation on top of the touches: the wheel, keys and the way back.
  // Wheel steps come closer (positive) or go back by a fixed ratio of the
  // height each, keeping the ground under `point` (view points, y down) in place.
  void wheelSteps(float steps, CGPoint point);
  // As a drag of a fixed length would step in the current mode; `right` and
  // `up` are -1, 0 or 1, the way the camera should go.
  void arrowStep(int right, int up);
  void closerSteps(float steps);  // as wheel steps at the view's centre
  void tiltSteps(int steps);      // positive toward the horizon, within the orbit limits
  // The current model's start pose and modes, as switching to it sets them,
  // without loading it again.
  void resetPose();
  // What drags, clicks, the wheel and the view's own keys do in the current
  // mode, a line each (the buttons' keys come from the interface file).
  std::string helpText() const override;
  bool keyPressed(PLKey key) override;
  bool scrollWheel(float steps, CGPoint point) override;
  // Two fingers. Spread apart they come closer as the wheel does, as many
  // steps as make the place under them grow with their spread (seen from
  // straight above): twice as far apart is about 6.6 steps. Turned, they
  // turn the heading with them.
  bool pinch(float scale, CGPoint point) override;
  bool twist(float degrees, CGPoint point) override;
  // Where on Earth a point of the view is, from the bundle's place.json.
  bool describePoint(CGPoint point, std::string& line, std::string& json) const override;
  bool describeSpan(CGPoint from, CGPoint to, std::string& line, std::string& json) const override;
  // The model point under `point` (view points, y down), viewer axes. False
  // when the ray through it meets no triangle.
  bool pickModel(CGPoint point, double hit[3]) const;
  // Metres per point at the view's centre and north on screen, from place.json.
  bool groundScale(PLGroundScale& scale) const override;
  // The camera as scripts set it, within the limits a drag keeps.
  bool cameraPose(PLCameraPose& pose) const override;
  bool setCameraPose(const PLCameraPose& pose) override;

  // Interface loading: outlets by setter, actions by name.
  bool setValueForKey(std::string_view key, NSObject* value) override;
  SEL selectorForName(std::string_view name) const override;
  void appendScriptState(std::string& json) const override;

 protected:
  void dealloc() override;

 private:
  friend class EAGLViewProbe;
  void loadTexture(const char* imageName, GLuint* texture);
  // The ray through `point` (view points, y down) in viewer axes; false for an empty view.
  bool rayThrough(CGPoint point, GroundRay& ray) const;
  void setProjection(BOOL fromIdentity);
  void stepPose(GLfloat dx, GLfloat dy);
  void setModelStart(BOOL wholePose);
};

// The file-scope camera pose and drawing switch of the view's unit, for tests.
struct EAGLViewUnitState {
  float* theta;
  float* phi;
  float* xpos;
  float* ypos;
  float* zpos;
  int* map_it;
};
EAGLViewUnitState EAGLViewUnitStateForTesting();
