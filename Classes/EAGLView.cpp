#include "EAGLView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "GroundPick.h"
#include "ModelResource.h"
#include "PlaceReadout.h"
#include "data.h"

PL_IMPLEMENT_CLASS(EAGLView)

// Camera pose, shared by drawing, touches and model switching.
static float theta = 0;
static float phi = 0;
static float xpos = 0;
static float ypos = 0;
static float zpos = -0.8f;
// Non-zero: texture coordinates and texturing are used besides the vertex colours.
static int map_it = 1;

static const GLfloat lightPosition[] = {0.0f, 0.0f, 10.0f, 0.0f};
// The frustum: its near and far planes and half the angle across the width.
static const GLfloat kZNear = 0.01f, kZFar = 50.0f;
static const GLfloat kFieldHalfAngle = 0.5235988f;

// Messages to an absent object do nothing and yield zero.
static int TapCount(UITouch* touch) { return touch ? touch->tapCount() : 0; }
static CGPoint LocationIn(UITouch* touch, UIView* view) { return touch ? touch->locationInView(view) : CGPoint{}; }
static CGPoint PreviousLocationIn(UITouch* touch, UIView* view) {
  return touch ? touch->previousLocationInView(view) : CGPoint{};
}
static UITouch* TrackedTouch(UIEvent* event, UIView* view) {
  return event ? static_cast<UITouch*>(event->touchesForView(view).anyObject()) : nullptr;
}
// Touch points are kept with y growing upward from the bottom edge.
static CGPoint Flipped(CGPoint p, CGFloat height) { return {p.x, height - p.y}; }

const Class* EAGLView::layerClass() { return CAEAGLLayer::classObject(); }

// ---------------------------------------------------------------------------
// Creation, render surface, timers, teardown

UIView* EAGLView::initWithCoder(NSCoder* coder) {
  if (UIView::initWithCoder(coder) == nullptr) return nullptr;

  CAEAGLLayer* eaglLayer = static_cast<CAEAGLLayer*>(layer());
  eaglLayer->setOpaque(YES);
  eaglLayer->setDrawableProperties(NSDictionary::dictionaryWithObjectsAndKeys({
      {NSNumber::numberWithBool(NO), kEAGLDrawablePropertyRetainedBacking},
      {kEAGLColorFormatRGBA8, kEAGLDrawablePropertyColorFormat},
  }));

  context = NSAlloc<EAGLContext>()->initWithAPI(kEAGLRenderingAPIOpenGLES1);
  if (context == nullptr || !EAGLContext::setCurrentContext(context) || !createFramebuffer()) {
    release();
    return nullptr;
  }

  animationInterval = 1.0 / 60.0;
  flipInterval = 10.0;
  flip2Interval = 15.0;
  ytp_old = xtp_old = ytp = xtp = 0.0f;
  flagMap = 1;
  flagView = flagOrbit = flagUp = 0;

  setupView();
  drawView();
  UpdateLabels();
  return this;
}

BOOL EAGLView::createFramebuffer() {
  glGenFramebuffersOES(1, &viewFramebuffer);
  glGenRenderbuffersOES(1, &viewRenderbuffer);
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, viewFramebuffer);
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, viewRenderbuffer);
  if (context) context->renderbufferStorage(GL_RENDERBUFFER_OES, static_cast<CAEAGLLayer*>(layer()));
  glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, viewRenderbuffer);
  glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_WIDTH_OES, &backingWidth);
  glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_HEIGHT_OES, &backingHeight);

  glGenRenderbuffersOES(1, &depthRenderbuffer);
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, depthRenderbuffer);
  glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_DEPTH_COMPONENT16_OES, backingWidth, backingHeight);
  glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, depthRenderbuffer);

  if (glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES) == GL_FRAMEBUFFER_COMPLETE_OES) return YES;
  NSLog("failed to make complete framebuffer object %x", glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES));
  return NO;
}

void EAGLView::destroyFramebuffer() {
  glDeleteFramebuffersOES(1, &viewFramebuffer);
  viewFramebuffer = 0;
  glDeleteRenderbuffersOES(1, &viewRenderbuffer);
  viewRenderbuffer = 0;
  if (depthRenderbuffer) {
    glDeleteRenderbuffersOES(1, &depthRenderbuffer);
    depthRenderbuffer = 0;
  }
}

void EAGLView::layoutSubviews() {
  EAGLContext::setCurrentContext(context);
  destroyFramebuffer();
  createFramebuffer();
  // A window that is resized or goes full screen: the picture follows the
  // view's size instead of keeping that of its creation in a corner.
  const CGSize size = bounds().size;
  // An empty view keeps the last projection: its aspect has no meaning.
  const bool changed = size.width != projectedSize.width || size.height != projectedSize.height;
  if (changed && size.width > 0 && size.height > 0) setProjection(YES);
  drawView();
}

static void DrawViewSelector(NSObject* self, NSObject*) { static_cast<EAGLView*>(self)->drawView(); }
static void TimerFlipSelector(NSObject* self, NSObject*) { static_cast<EAGLView*>(self)->timerFlip(); }
static void TimerFlip2Selector(NSObject* self, NSObject*) { static_cast<EAGLView*>(self)->timerFlip2(); }

void EAGLView::startAnimation() {
  animationTimer = NSTimer::scheduledTimerWithTimeInterval(animationInterval, this, DrawViewSelector, nullptr, YES);
  flipTimer = NSTimer::scheduledTimerWithTimeInterval(flipInterval, this, TimerFlipSelector, nullptr, YES);
  flip2Timer = NSTimer::scheduledTimerWithTimeInterval(flip2Interval, this, TimerFlip2Selector, nullptr, YES);
}

void EAGLView::stopAnimation() {
  if (animationTimer) animationTimer->invalidate();
  animationTimer = nullptr;
  if (flipTimer) flipTimer->invalidate();
  flipTimer = nullptr;
  if (flip2Timer) flip2Timer->invalidate();
  flip2Timer = nullptr;
}

void EAGLView::timerFlip() {}
void EAGLView::timerFlip2() {}

NSTimeInterval EAGLView::getAnimationInterval() const {
  std::lock_guard<std::mutex> lock(NSPropertyLock(&animationInterval));
  return animationInterval;
}

void EAGLView::setAnimationInterval(NSTimeInterval interval) {
  animationInterval = interval;
  if (animationTimer) {
    stopAnimation();
    startAnimation();
  }
}

NSTimeInterval EAGLView::getFlipInterval() const {
  std::lock_guard<std::mutex> lock(NSPropertyLock(&flipInterval));
  return flipInterval;
}

void EAGLView::setFlipInterval(NSTimeInterval interval) {
  std::lock_guard<std::mutex> lock(NSPropertyLock(&flipInterval));
  flipInterval = interval;
}

// Outlet setters keep a strong reference to the new object and drop the old one.
template <class T>
static void Retain(T*& member, T* value) {
  if (value) value->retain();
  if (member) member->release();
  member = value;
}
void EAGLView::setWalkFly(UILabel* label) { Retain(walkFly, label); }
void EAGLView::setMapButton(UIButton* button) { Retain(mapButton, button); }
void EAGLView::setViewButton(UIButton* button) { Retain(viewButton, button); }
void EAGLView::setPanOrbitButton(UIButton* button) { Retain(panOrbitButton, button); }
void EAGLView::setUpButton(UIButton* button) { Retain(upButton, button); }

void EAGLView::dealloc() {
  stopAnimation();
  if (EAGLContext::currentContext() == context) EAGLContext::setCurrentContext(nullptr);
  if (context) context->release();
  context = nullptr;
  // The outlets hold strong references; drop them so the controls can go.
  Retain<UILabel>(walkFly, nullptr);
  Retain<UIButton>(mapButton, nullptr);
  Retain<UIButton>(viewButton, nullptr);
  Retain<UIButton>(panOrbitButton, nullptr);
  Retain<UIButton>(upButton, nullptr);
  UIView::dealloc();
  FreeModelData();
}

// ---------------------------------------------------------------------------
// Scene set-up

void EAGLView::LoadDataResource(const char* name) { LoadModelResource(name); }

void EAGLView::setupView() {
  static const GLfloat lightAmbient[] = {2.0f, 2.0f, 2.0f, 2.0f};
  static const GLfloat lightDiffuse[] = {4.0f, 4.0f, 4.0f, 1.0f};
  static const GLfloat matAmbient[] = {0.6f, 0.6f, 0.6f, 1.0f};
  static const GLfloat matDiffuse[] = {1.0f, 1.0f, 1.0f, 1.0f};
  static const GLfloat matSpecular[] = {0.1f, 0.1f, 0.1f, 1.0f};

  glClearColor(0.2f, 0.8f, 0.8f, 1.0f);
  LoadDataResource("map1");

  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, matAmbient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, matDiffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, matSpecular);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 100.0f);
  glLightfv(GL_LIGHT0, GL_AMBIENT, lightAmbient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, lightDiffuse);
  glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);

  glShadeModel(GL_SMOOTH);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_COLOR_MATERIAL);

  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  if (map_it) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, model_vertices);
    glNormalPointer(GL_FLOAT, 0, model_normals);
    glTexCoordPointer(2, GL_FLOAT, 0, model_texture_coords);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, model_colours);
  } else {
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, model_vertices);
    glNormalPointer(GL_FLOAT, 0, model_normals);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, model_colours);
  }
  glEnable(GL_NORMALIZE);

  // A new context's projection matrix is the identity already.
  setProjection(NO);

  loadTexture("map1.png", &spriteTexture);
  loadTexture("map2.png", &imageTexture);
}

// Projection and viewport from the view's bounds: 60 degrees across the
// width, the height from the aspect, the viewport in points, truncated.
void EAGLView::setProjection(BOOL fromIdentity) {
  const GLfloat zNear = kZNear, zFar = kZFar;
  glMatrixMode(GL_PROJECTION);
  if (fromIdentity) glLoadIdentity();
  const GLfloat size = zNear * tanf(kFieldHalfAngle);
  const CGRect rect = bounds();
  const GLfloat aspect = rect.size.width / rect.size.height;
  glFrustumf(-size, size, -size / aspect, size / aspect, zNear, zFar);
  glViewport(0, 0, static_cast<GLsizei>(rect.size.width), static_cast<GLsizei>(rect.size.height));
  glMatrixMode(GL_MODELVIEW);
  projectedSize = rect.size;
}

void EAGLView::loadTexture(const char* imageName, GLuint* texture) {
  UIImage* image = UIImage::imageNamed(imageName);
  CGImageRef cgImage = image ? image->CGImage() : nullptr;
  const size_t width = CGImageGetWidth(cgImage);
  const size_t height = CGImageGetHeight(cgImage);
  if (cgImage == nullptr) return;

  // Zeroed, so partly transparent pixels are drawn over transparent black.
  GLubyte* pixels = static_cast<GLubyte*>(calloc(width * height, 4));
  if (pixels == nullptr) {
    NSLog("%s: not enough memory for a %zu x %zu texture", imageName, width, height);
    return;
  }
  CGContextRef bitmap = CGBitmapContextCreate(pixels, width, height, 8, width * 4, CGImageGetColorSpace(cgImage),
                                              kCGImageAlphaPremultipliedLast);
  CGContextDrawImage(bitmap, CGRectMake(0, 0, static_cast<CGFloat>(width), static_cast<CGFloat>(height)), cgImage);
  CGContextRelease(bitmap);

  glGenTextures(1, texture);
  glBindTexture(GL_TEXTURE_2D, *texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, pixels);
  free(pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
}

// ---------------------------------------------------------------------------
// Frame drawing

template <class T>
static EAGLFrameInput Input(const T* data, long count = 1) {
  return {data, data != nullptr && count > 0 ? sizeof(T) * static_cast<size_t>(count) : 0};
}

void EAGLView::drawView() {
  EAGLContext::setCurrentContext(context);
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, viewFramebuffer);
  // A view at rest would draw the picture on show again: it is presented
  // again without drawing. These are all that the frame reads besides GL state.
  const long vertices = num_model_vertices, triangles = num_model_indicies;
  if (context &&
      context->presentAgainIfSame(
          GL_RENDERBUFFER_OES,
          {Input(&theta), Input(&phi), Input(&xpos), Input(&ypos), Input(&zpos), Input(&map_it), Input(&flagMap),
           Input(&spriteTexture), Input(&imageTexture), Input(&num_model_vertices), Input(&num_model_indicies),
           Input(model_vertices, 3 * vertices), Input(model_normals, 3 * vertices), Input(model_colours, 4 * vertices),
           Input(model_texture_coords, 2 * vertices), Input(model_indicies, 3 * triangles)}))
    return;
  if (map_it) {
    glBindTexture(GL_TEXTURE_2D, flagMap ? imageTexture : spriteTexture);
    glEnable(GL_TEXTURE_2D);
    drawModel(this);
    glDisable(GL_TEXTURE_2D);
  } else {
    drawModel(this);
  }
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, viewRenderbuffer);
  if (context) context->presentRenderbuffer(GL_RENDERBUFFER_OES);
}

void EAGLView::drawModel(NSObject*) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glPushMatrix();
  glLoadIdentity();
  glRotatef(theta, 1.0f, 0.0f, 0.0f);
  glTranslatef(xpos, ypos, zpos);
  glRotatef(phi, 0.0f, 0.0f, 1.0f);
  if (num_model_indicies != 0 && num_model_vertices != 0) {
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glDrawElements(GL_TRIANGLES, num_model_indicies * 3, GL_UNSIGNED_SHORT, model_indicies);
  }
  glPopMatrix();
}

// ---------------------------------------------------------------------------
// Touch navigation

void EAGLView::touchesBegan(const NSSet& touches, UIEvent* event) {
  UITouch* touch = static_cast<UITouch*>(touches.anyObject());
  if (TapCount(touch) == 2) {
    flagUp = !flagUp;
    UpdateLabels();
  }
  const CGFloat height = bounds().size.height;
  UITouch* tracked = TrackedTouch(event, this);
  firstTouch = 1;
  location = Flipped(LocationIn(tracked, this), height);
  xtp_old = xtp = location.x;
  ytp_old = ytp = location.y;
}

void EAGLView::touchesMoved(const NSSet&, UIEvent* event) {
  const CGFloat height = bounds().size.height;
  UITouch* touch = TrackedTouch(event, this);
  if (firstTouch) {
    // The first move keeps the touch-down point, so it steps by zero.
    firstTouch = 0;
    previousLocation = Flipped(PreviousLocationIn(touch, this), height);
  } else {
    location = Flipped(LocationIn(touch, this), height);
    previousLocation = Flipped(PreviousLocationIn(touch, this), height);
  }
  xtp = location.x;
  ytp = location.y;
  stepPose((xtp - xtp_old) / 2, (ytp - ytp_old) / 2);
  xtp_old = xtp;
  ytp_old = ytp;
}

// One step of a drag, in points halved, y upward.
void EAGLView::stepPose(GLfloat dx, GLfloat dy) {
  if (flagOrbit) {
    theta = theta - dy;
    if (theta < -90) theta = -90;
    if (theta > 0) theta = 0;
    phi = phi + dx;
  } else {
    // Steps are scaled in double precision and stored back as floats.
    xpos = xpos + dx * 0.01;
    if (flagUp) zpos = zpos + dy * 0.005;
    else ypos = ypos + dy * 0.01;
    if (zpos > -0.001) zpos = -0.001;
  }
}

void EAGLView::touchesEnded(const NSSet&, UIEvent* event) {
  const CGFloat height = bounds().size.height;
  UITouch* touch = TrackedTouch(event, this);
  if (firstTouch) {
    firstTouch = 0;
    previousLocation = Flipped(PreviousLocationIn(touch, this), height);
  }
}

void EAGLView::touchesCancelled(const NSSet&, UIEvent*) {}

// ---------------------------------------------------------------------------
// Modes, controls and model switching

void EAGLView::SwapModel() {
  FreeModelData();
  LoadDataResource(flagView ? "map2c" : "map1");
  setModelStart(NO);
  // The old arrays are gone: point OpenGL at the new ones.
  glVertexPointer(3, GL_FLOAT, 0, model_vertices);
  glNormalPointer(GL_FLOAT, 0, model_normals);
  glTexCoordPointer(2, GL_FLOAT, 0, model_texture_coords);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, model_colours);
}

// The modes and pose a model starts with. Switching to the 3-D model keeps
// the plan's heading and place; `wholePose` starts those afresh too.
void EAGLView::setModelStart(BOOL wholePose) {
  if (flagView) {
    if (wholePose) theta = phi = xpos = ypos = 0;
    flagOrbit = 1;
    flagUp = 1;
    zpos = -0.4f;
  } else {
    theta = phi = xpos = ypos = 0;
    zpos = -0.8f;
    flagOrbit = 0;
    flagUp = 0;
  }
}

void EAGLView::pushMapButton(NSObject*) {
  flagMap = !flagMap;
  UpdateLabels();
}

void EAGLView::pushViewButton(NSObject*) {
  flagView = !flagView;
  SwapModel();
  UpdateLabels();
}

void EAGLView::panOrbitButton_(NSObject*) {
  flagOrbit = !flagOrbit;
  UpdateLabels();
}

void EAGLView::pushUpButton(NSObject*) {
  NSLog("Up  Pressed");
  flagUp = !flagUp;
}

void EAGLView::UpdateLabels() {
  if (walkFly) walkFly->setText(flagUp ? "Fly" : "Walk");
  if (viewButton) viewButton->setTitle(flagView ? "Plan" : "3D", UIControlStateNormal);
  if (panOrbitButton)
    panOrbitButton->setTitle(flagOrbit ? (flagView ? "Walk/Fly" : "Move") : "Orbit", UIControlStateNormal);
  if (mapButton) mapButton->setTitle(flagMap ? "Sat" : "Map", UIControlStateNormal);
}

// ---------------------------------------------------------------------------
// Desktop navigation: wheel, keys, the way back, help

namespace {
// One wheel step brings the camera this much of its distance closer.
constexpr double kWheelRatio = 0.9;
// Going back stops here (the far plane is at 50), unless a drag went further.
constexpr float kFarthestZ = -40.0f;
// An arrow key steps as a drag of this many points does.
constexpr GLfloat kArrowDragPoints = 20.0f;
constexpr float kTiltStepDegrees = 10.0f;
// The wheel stops with the ground under the point this many near planes away.
constexpr double kNearestInNearPlanes = 2.0;
// ... and before the place fills less than this part of the view.
constexpr double kLeastPartOfView = 0.1;

// How far the wheel may take the camera, as limits on zpos.
struct WheelReach {
  double nearestZ, farthestZ;
};

// From the scene's own numbers: the near plane, the frustum, the tilt and
// the model's extent. The place's top is the ground the near plane must not
// cut under the point. Going back, the place's box seen from straight above
// fills at least the least part of the view (tilted it is foreshortened, and
// at the horizon a flat place is a line from any height).
WheelReach ReachOfTheWheel(CGPoint point, CGSize size) {
  WheelReach reach{-0.001, kFarthestZ};
  if (num_model_vertices <= 0 || model_vertices == nullptr || !(size.width > 0) || !(size.height > 0)) return reach;
  float low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (int32_t i = 0; i < num_model_vertices; ++i)
    for (int c = 0; c < 3; ++c) {
      low[c] = std::min(low[c], model_vertices[3 * i + c]);
      high[c] = std::max(high[c], model_vertices[3 * i + c]);
    }
  if (!std::isfinite(low[0] + low[1] + low[2] + high[0] + high[1] + high[2])) return reach;
  const double across = tanf(kFieldHalfAngle), aspect = size.width / size.height;
  const double tilt = theta * M_PI / 180.0;
  // The point's ray (depth 1) against the ground's normal in the eye's frame.
  const double ny = 1.0 - 2.0 * point.y / size.height;
  double facing = std::cos(tilt) + std::sin(tilt) * ny * across / aspect;
  if (!(facing > 0)) facing = 1;  // the point is above the horizon: the ground below the camera
  reach.nearestZ = -(high[2] + kNearestInNearPlanes * kZNear * facing);
  const double area = std::max(double(high[0] - low[0]) * (high[1] - low[1]), 0.0);
  const double farthest = std::sqrt(area * aspect / (4 * kLeastPartOfView)) / across;
  reach.farthestZ = std::max(-(low[2] + farthest), double(kFarthestZ));
  reach.farthestZ = std::min(reach.farthestZ, reach.nearestZ);
  return reach;
}
}  // namespace

void EAGLView::wheelSteps(float steps, CGPoint point) {
  if (!std::isfinite(steps) || steps == 0) return;
  const float before = zpos;
  const CGSize size = bounds().size;
  const WheelReach reach = ReachOfTheWheel(point, size);
  // Held in double first: many steps back would not fit a float. Beyond a
  // limit already (a drag took it there), the wheel does not pull it back.
  double after = before * std::pow(kWheelRatio, steps);
  if (steps > 0) after = std::min(after, std::max(static_cast<double>(before), reach.nearestZ));
  else after = std::max(after, std::min(static_cast<double>(before), reach.farthestZ));
  zpos = static_cast<float>(after);
  if (zpos > -0.001) zpos = -0.001;  // held as after a pan move
  // The ground under the point stays under it (exactly so in a view from
  // straight above): the point's ray across the frustum, as set up.
  if (!(size.width > 0) || !(size.height > 0)) return;
  const double across = tanf(kFieldHalfAngle);
  const double nx = 2.0 * point.x / size.width - 1.0, ny = 1.0 - 2.0 * point.y / size.height;
  const double dz = static_cast<double>(zpos) - before;
  xpos = static_cast<float>(xpos - nx * across * dz);
  ypos = static_cast<float>(ypos - ny * across * size.height / size.width * dz);
}

void EAGLView::arrowStep(int right, int up) {
  // The camera goes right as the map is dragged left.
  stepPose(-static_cast<GLfloat>(right) * kArrowDragPoints / 2, -static_cast<GLfloat>(up) * kArrowDragPoints / 2);
}

void EAGLView::closerSteps(float steps) {
  const CGSize size = bounds().size;
  wheelSteps(steps, {size.width / 2, size.height / 2});
}

void EAGLView::tiltSteps(int steps) {
  theta = std::clamp(theta - static_cast<float>(steps) * kTiltStepDegrees, -90.0f, 0.0f);
}

void EAGLView::resetPose() {
  setModelStart(YES);
  UpdateLabels();
}

bool EAGLView::keyPressed(PLKey key) {
  switch (key) {
    case PLKeyLeft:
      arrowStep(-1, 0);
      return true;
    case PLKeyRight:
      arrowStep(1, 0);
      return true;
    case PLKeyUp:
      arrowStep(0, 1);
      return true;
    case PLKeyDown:
      arrowStep(0, -1);
      return true;
    case PLKeyPlus:
      closerSteps(1);
      return true;
    case PLKeyMinus:
      closerSteps(-1);
      return true;
    case PLKeyPageUp:
      tiltSteps(1);
      return true;
    case PLKeyPageDown:
      tiltSteps(-1);
      return true;
    case PLKeyHome:
    case PLKeyR:
      resetPose();
      return true;
    default:
      return false;
  }
}

bool EAGLView::scrollWheel(float steps, CGPoint point) {
  wheelSteps(steps, point);
  return true;
}

bool EAGLView::pinch(float scale, CGPoint point) {
  if (!(std::isfinite(scale) && scale > 0)) return false;
  // A wheel step brings the camera to kWheelRatio of its height, so the
  // place looks 1 / kWheelRatio times as large: this many steps make it
  // `scale` times as large.
  wheelSteps(static_cast<float>(std::log(static_cast<double>(scale)) / -std::log(kWheelRatio)), point);
  return true;
}

bool EAGLView::twist(float degrees, CGPoint point) {
  (void)point;
  if (!std::isfinite(degrees)) return false;
  // phi turns the place anticlockwise on screen; the fingers' degrees are clockwise.
  phi -= degrees;
  return true;
}

bool EAGLView::rayThrough(CGPoint point, GroundRay& ray) const {
  const CGSize size = bounds().size;
  if (!(size.width > 0) || !(size.height > 0)) return false;
  // The ray through the point in eye space, by the frustum of setProjection.
  const double across = tanf(0.5235988f);
  const double nx = 2.0 * point.x / size.width - 1.0, ny = 1.0 - 2.0 * point.y / size.height;
  const double eye[3] = {nx * across, ny * across * size.height / size.width, -1};
  // Back through the camera transform Rx(theta) T Rz(phi): the eye sits at
  // Rz(-phi) (-T) and looks along Rz(-phi) Rx(-theta) eye.
  const double t = theta * M_PI / 180, p = phi * M_PI / 180;
  const double ct = std::cos(t), st = std::sin(t), cp = std::cos(p), sp = std::sin(p);
  const double rx[3] = {eye[0], ct * eye[1] + st * eye[2], -st * eye[1] + ct * eye[2]};
  ray.dir[0] = cp * rx[0] + sp * rx[1];
  ray.dir[1] = -sp * rx[0] + cp * rx[1];
  ray.dir[2] = rx[2];
  ray.origin[0] = -(cp * xpos + sp * ypos);
  ray.origin[1] = -(-sp * xpos + cp * ypos);
  ray.origin[2] = -zpos;
  return true;
}

bool EAGLView::pickModel(CGPoint point, double hit[3]) const {
  GroundRay ray;
  return rayThrough(point, ray) && PickModel(ray, hit);
}

bool EAGLView::describePoint(CGPoint point, std::string& line, std::string& json) const {
  const PlaceReadout* place = PlaceReadout::forBundle(NSBundle::mainBundle()->bundlePath());
  if (!place) return false;
  double hit[3];
  if (!pickModel(point, hit)) {
    line = "\u2014";
    json = "{\"hit\":false}";
    return true;
  }
  line = place->pointLine(hit);
  json = place->pointJson(hit);
  return true;
}

bool EAGLView::describeSpan(CGPoint from, CGPoint to, std::string& line, std::string& json) const {
  const PlaceReadout* place = PlaceReadout::forBundle(NSBundle::mainBundle()->bundlePath());
  if (!place) return false;
  double a[3], b[3];
  if (!pickModel(from, a) || !pickModel(to, b)) {
    line = "Measure: a point is off the ground";
    json = "{\"hit\":false}";
    return true;
  }
  const PlaceReadout::Span s = place->span(a, b);
  line = place->spanLine(s);
  json = place->spanJson(s);
  return true;
}

namespace {
// Where the ray meets the level plane at height z, ahead of its origin.
bool MeetLevel(const GroundRay& ray, double z, double hit[3]) {
  if (ray.dir[2] == 0) return false;
  const double t = (z - ray.origin[2]) / ray.dir[2];
  if (!(t > 0) || !std::isfinite(t)) return false;
  for (int k = 0; k < 3; ++k) hit[k] = ray.origin[k] + t * ray.dir[k];
  return true;
}
// Points either side of the centre the scale is taken across.
constexpr CGFloat kScaleSpan = 20;
}  // namespace

bool EAGLView::groundScale(PLGroundScale& scale) const {
  const PlaceReadout* place = PlaceReadout::forBundle(NSBundle::mainBundle()->bundlePath());
  if (!place) return false;
  const CGSize size = bounds().size;
  const CGPoint centre{size.width / 2, size.height / 2};
  GroundRay mid, left, right;
  double ground[3] = {0, 0, 0}, a[3], b[3];
  // The ground at the centre, or the model's lowest level where the model is not.
  if (!rayThrough(centre, mid) || (!PickModel(mid, ground) && !MeetLevel(mid, 0, ground))) return false;
  scale.metresPerPoint = 0;
  // Across the centre on the level of its ground, so a bump there does not count.
  if (rayThrough({centre.x - kScaleSpan, centre.y}, left) && rayThrough({centre.x + kScaleSpan, centre.y}, right) &&
      MeetLevel(left, ground[2], a) && MeetLevel(right, ground[2], b))
    scale.metresPerPoint = place->planMetres(a, b) / (2 * kScaleSpan);
  // The heading turns the plan by -phi on screen; true north differs from the grid's by its bearing.
  scale.northDegrees = std::remainder(-double(phi) - place->gridNorthBearing(ground), 360.0);
  return true;
}

bool EAGLView::cameraPose(PLCameraPose& pose) const {
  pose = {theta, phi, xpos, ypos, zpos};
  return true;
}

bool EAGLView::setCameraPose(const PLCameraPose& pose) {
  theta = std::clamp(pose.theta, -90.0f, 0.0f);
  phi = pose.phi;
  xpos = pose.x;
  ypos = pose.y;
  zpos = std::min(pose.z, -0.001f);
  return true;
}

std::string EAGLView::helpText() const {
  const char* mode = flagOrbit ? "orbit" : flagUp ? "fly" : "walk";
  const char* drag = flagOrbit ? "turn round the model" : flagUp ? "move; up or down is height" : "move along the map";
  std::string text = std::string(flagView ? "3-D model" : "Plan") + ", " + mode + "\n";
  text += std::string("Drag\t") + drag + "\n";
  text += std::string("Double click\tswitch to ") + (flagUp ? "walk" : "fly") + "\n";
  text += "Wheel\tcloser or back, to the pointer\n";
  text += "Arrow keys\tas a short drag\n";
  text += "+  -\tcloser, back\n";
  text += "Page Up/Down\ttilt up, down\n";
  // The buttons' keys come from the interface file, the platform's own from the platform.
  text += "Home, R\tback to the start";
  return text;
}

// ---------------------------------------------------------------------------
// Interface loading and headless state

bool EAGLView::setValueForKey(std::string_view key, NSObject* value) {
  UIButton* button = dynamic_cast<UIButton*>(value);
  if (key == "walkFly") {
    UILabel* label = dynamic_cast<UILabel*>(value);
    if (value && !label) return false;
    setWalkFly(label);
    return true;
  }
  if (value && !button) return false;
  if (key == "mapButton") setMapButton(button);
  else if (key == "viewButton") setViewButton(button);
  else if (key == "panOrbitButton") setPanOrbitButton(button);
  else if (key == "upButton") setUpButton(button);
  else return UIView::setValueForKey(key, value);
  return true;
}

SEL EAGLView::selectorForName(std::string_view name) const {
  if (name == "pushMapButton:")
    return [](NSObject* self, NSObject* sender) { static_cast<EAGLView*>(self)->pushMapButton(sender); };
  if (name == "pushViewButton:")
    return [](NSObject* self, NSObject* sender) { static_cast<EAGLView*>(self)->pushViewButton(sender); };
  if (name == "panOrbitButton:")
    return [](NSObject* self, NSObject* sender) { static_cast<EAGLView*>(self)->panOrbitButton_(sender); };
  if (name == "pushUpButton:")
    return [](NSObject* self, NSObject* sender) { static_cast<EAGLView*>(self)->pushUpButton(sender); };
  if (name == "drawView") return DrawViewSelector;
  return UIView::selectorForName(name);
}

void EAGLView::appendScriptState(std::string& json) const {
  char buffer[512];
  snprintf(buffer, sizeof buffer,
           "\"flagMap\":%d,\"flagView\":%d,\"flagOrbit\":%d,\"flagUp\":%d,"
           "\"theta\":%.9g,\"phi\":%.9g,\"xpos\":%.9g,\"ypos\":%.9g,\"zpos\":%.9g,"
           "\"vertices\":%d,\"triangles\":%d,\"frameInterval\":%.9g,",
           flagMap, flagView, flagOrbit, flagUp, theta, phi, xpos, ypos, zpos, num_model_vertices, num_model_indicies,
           getAnimationInterval());
  json += buffer;
}

EAGLViewUnitState EAGLViewUnitStateForTesting() { return {&theta, &phi, &xpos, &ypos, &zpos, &map_it}; }
