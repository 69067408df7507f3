// Shared helpers for the view tests: a decoder with a frame, a bundle of
// small resources, captured log and standard output, and touches.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "EAGLView.h"
#include "UIKit.h"
#include "data.h"
#include "image/Png.h"

namespace fs = std::filesystem;

// Reads the private members of a view.
class EAGLViewProbe {
 public:
  explicit EAGLViewProbe(EAGLView* v) : v_(v) {}
  GLint backingWidth() const { return v_->backingWidth; }
  GLint backingHeight() const { return v_->backingHeight; }
  EAGLContext* context() const { return v_->context; }
  GLuint viewRenderbuffer() const { return v_->viewRenderbuffer; }
  GLuint viewFramebuffer() const { return v_->viewFramebuffer; }
  GLuint depthRenderbuffer() const { return v_->depthRenderbuffer; }
  GLuint spriteTexture() const { return v_->spriteTexture; }
  GLuint imageTexture() const { return v_->imageTexture; }
  NSTimer* animationTimer() const { return v_->animationTimer; }
  NSTimer* flipTimer() const { return v_->flipTimer; }
  NSTimer* flip2Timer() const { return v_->flip2Timer; }
  NSTimeInterval animationInterval() const { return v_->animationInterval; }
  NSTimeInterval flipInterval() const { return v_->flipInterval; }
  NSTimeInterval flip2Interval() const { return v_->flip2Interval; }
  int flagMap() const { return v_->flagMap; }
  int flagView() const { return v_->flagView; }
  int flagOrbit() const { return v_->flagOrbit; }
  int flagUp() const { return v_->flagUp; }
  void setFlags(int map, int view, int orbit, int up) {
    v_->flagMap = map;
    v_->flagView = view;
    v_->flagOrbit = orbit;
    v_->flagUp = up;
  }
  CGPoint location() const { return v_->location; }
  CGPoint previousLocation() const { return v_->previousLocation; }
  int firstTouch() const { return v_->firstTouch; }
  float xtp() const { return v_->xtp; }
  float ytp() const { return v_->ytp; }
  float xtp_old() const { return v_->xtp_old; }
  float ytp_old() const { return v_->ytp_old; }

 private:
  EAGLView* v_;
};

// A decoder holding just a frame.
class FrameCoder : public NSCoder {
 public:
  explicit FrameCoder(CGRect frame) : frame_(frame) {}
  bool containsValueForKey(std::string_view key) const override { return key == "frame"; }
  double decodeDoubleForKey(std::string_view) const override { return 0; }
  std::string decodeStringForKey(std::string_view) const override { return ""; }
  CGRect decodeRectForKey(std::string_view key) const override { return key == "frame" ? frame_ : CGRect{}; }

 private:
  CGRect frame_;
};

// Captures what a file descriptor (1 or 2) receives while it lives.
class Capture {
 public:
  explicit Capture(int fd) : fd_(fd) {
    fflush(nullptr);
    path_ = fs::temp_directory_path() / ("pelmira-capture-" + std::to_string(getpid()) + "-" + std::to_string(fd));
    FILE* f = fopen(path_.c_str(), "w");
    saved_ = dup(fd_);
    dup2(fileno(f), fd_);
    fclose(f);
  }
  ~Capture() {
    restore();
    fs::remove(path_);
  }
  std::string text() {
    restore();
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
  }
  int fd_;
  int saved_ = -1;
  fs::path path_;
};

inline int CountOccurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A bundle folder with the given model files (name -> text) and map images
// (name -> colour, 4 x 4 pixels), removed at the end.
class TestBundle {
 public:
  TestBundle() {
    dir_ =
        fs::temp_directory_path() / ("pelmira-bundle-" + std::to_string(getpid()) + "-" + std::to_string(counter()++));
    fs::create_directories(dir_);
    NSBundle::mainBundle()->setBundlePath(dir_.string());
    UIImage::clearCacheForTesting();
  }
  ~TestBundle() {
    fs::remove_all(dir_);
    UIImage::clearCacheForTesting();
  }
  void model(const std::string& name, const std::string& text) { std::ofstream(dir_ / (name + ".txt")) << text; }
  void image(const std::string& name, uint8_t r, uint8_t g, uint8_t b, int size = 4) {
    PLImage img;
    img.width = img.height = size;
    for (int i = 0; i < size * size; ++i) img.rgba.insert(img.rgba.end(), {r, g, b, 255});
    std::string error;
    ASSERT_TRUE(PLWritePng((dir_ / name).string(), img, error)) << error;
  }
  const fs::path& dir() const { return dir_; }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  fs::path dir_;
};

// A quad of 4 vertices and 2 triangles covering [-1,1]^2 at height 0, facing up, white.
inline std::string QuadModel() {
  return "4 2\n"
         "-1 0 1  1 0 1  1 0 -1  -1 0 -1\n"
         "0 0 1  0 0 1  0 0 1  0 0 1\n"
         "255 255 255 255  255 255 255 255  255 255 255 255  255 255 255 255\n"
         "0 1  1 1  1 0  0 0\n"
         "0 1 2  0 2 3\n";
}

// OpenGL's client arrays point at the model arrays as they are now.
inline void ExpectArraysPointAtTheModel() {
  void* pointer = nullptr;
  glGetPointerv(GL_VERTEX_ARRAY_POINTER, &pointer);
  EXPECT_EQ(pointer, model_vertices);
  glGetPointerv(GL_NORMAL_ARRAY_POINTER, &pointer);
  EXPECT_EQ(pointer, model_normals);
  glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
  EXPECT_EQ(pointer, model_texture_coords);
  glGetPointerv(GL_COLOR_ARRAY_POINTER, &pointer);
  EXPECT_EQ(pointer, model_colours);
}

// The pose of the view's unit, reset to the start values.
inline void ResetPose() {
  EAGLViewUnitState s = EAGLViewUnitStateForTesting();
  *s.theta = *s.phi = *s.xpos = *s.ypos = 0;
  *s.zpos = -0.8f;
  *s.map_it = 1;
}

// Makes a view from a decoder, as the interface loader does, inside a window.
struct ViewHost {
  UIWindow* window = nullptr;
  EAGLView* view = nullptr;
  explicit ViewHost(CGRect frame = CGRectMake(0, 0, 320, 480)) {
    window = NSAlloc<UIWindow>();
    window->initWithFrame(frame);
    FrameCoder coder(frame);
    view = static_cast<EAGLView*>(NSAlloc<EAGLView>()->initWithCoder(&coder));
    if (view) {
      window->addSubview(view);
      view->release();  // the window owns it now
    }
  }
  ~ViewHost() {
    if (view) view->stopAnimation();
    window->release();  // the view's teardown empties the model
  }
  ViewHost(const ViewHost&) = delete;
  ViewHost& operator=(const ViewHost&) = delete;
};

// The view on the shipped place at its start pose, with no image cached
// from another test; `Base` is the test class (a parameterised one too).
template <class Base = ::testing::Test>
class ShippedPlaceTest : public Base {
 public:
  void SetUp() override {
    ResetPose();
    NSBundle::mainBundle()->setBundlePath(PELMIRA_RESOURCES);
    UIImage::clearCacheForTesting();
    host = std::make_unique<ViewHost>();
    ASSERT_NE(host->view, nullptr);
  }
  void TearDown() override {
    host.reset();
    UIImage::clearCacheForTesting();
  }
  std::unique_ptr<ViewHost> host;
};

// Touch delivery as the platform does it: one touch, in window points.
class Finger {
 public:
  explicit Finger(EAGLView* view) : view_(view) {
    touch_ = NSAlloc<UITouch>();
    event_ = NSAlloc<UIEvent>();
    touch_->setView(view);
    event_->setTouches({touch_});
  }
  ~Finger() {
    touch_->release();
    event_->release();
  }
  void down(float x, float y, int taps = 1) {
    touch_->setTapCount(taps);
    touch_->setPhase(UITouchPhaseBegan);
    touch_->setWindowLocation({x, y}, {x, y});
    last_ = {x, y};
    view_->touchesBegan(NSSet({touch_}), event_);
  }
  void move(float x, float y) {
    touch_->setPhase(UITouchPhaseMoved);
    touch_->setWindowLocation({x, y}, last_);
    last_ = {x, y};
    view_->touchesMoved(NSSet({touch_}), event_);
  }
  void up(float x, float y) {
    touch_->setPhase(UITouchPhaseEnded);
    touch_->setWindowLocation({x, y}, last_);
    last_ = {x, y};
    view_->touchesEnded(NSSet({touch_}), event_);
  }
  void cancel() {
    touch_->setPhase(UITouchPhaseCancelled);
    view_->touchesCancelled(NSSet({touch_}), event_);
  }

 private:
  EAGLView* view_;
  UITouch* touch_;
  UIEvent* event_;
  CGPoint last_{};
};
