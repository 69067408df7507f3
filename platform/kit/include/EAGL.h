// The drawing context and the layer it draws into. The context is a Mesa
// OpenGL compatibility-profile context made through EGL on the surfaceless
// platform: it serves every OpenGL ES 1.1 call the program makes and clamps
// lit colours as OpenGL ES 1.1 requires.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>
#include "Foundation.h"
#include "GLES.h"
#include "image/Image.h"

enum EAGLRenderingAPI { kEAGLRenderingAPIOpenGLES1 = 1 };
extern const std::string kEAGLDrawablePropertyRetainedBacking;
extern const std::string kEAGLDrawablePropertyColorFormat;
extern const std::string kEAGLColorFormatRGBA8;

class CALayer : public NSObject {
 public:
  PL_DECLARE_CLASS();
  CGRect bounds() const { return bounds_; }
  void setBounds(CGRect b) { bounds_ = b; }
  CGFloat contentsScale() const { return scale_; }
  void setContentsScale(CGFloat s) { scale_ = s; }
  BOOL isOpaque() const { return opaque_; }
  void setOpaque(BOOL o) { opaque_ = o; }

 private:
  CGRect bounds_{};
  CGFloat scale_ = 1;
  BOOL opaque_ = NO;
};

class CAEAGLLayer : public CALayer {
 public:
  PL_DECLARE_CLASS();
  void setDrawableProperties(const NSDictionary& p) { properties_ = p; }
  const NSDictionary& drawableProperties() const { return properties_; }
  // Size in pixels of the storage a context gives a renderbuffer from this layer.
  int pixelWidth() const;
  int pixelHeight() const;
  // The last presented picture and how many presents there have been.
  const PLImage& presentedPicture() const { return picture_; }
  uint64_t presentCount() const { return presents_; }
  // How many of those presents read the renderbuffer's pixels; the others
  // presented the frame on show again (see EAGLContext::presentAgainIfSame).
  uint64_t readCount() const { return reads_; }
  // Changes when, and only when, a present changes the picture's size or
  // pixels; no two pictures of any layers share one.
  uint64_t pictureVersion() const { return version_; }
  // Tests of the compositor: stands in for a present without a GL context.
  void setPresentedPictureForTesting(PLImage picture) {
    if (picture.width != picture_.width || picture.height != picture_.height || picture.rgba != picture_.rgba)
      version_ = nextPictureVersion();
    picture_ = std::move(picture);
    ++presents_;
  }

 private:
  friend class EAGLContext;
  static uint64_t nextPictureVersion();
  NSDictionary properties_;
  PLImage picture_;
  uint64_t presents_ = 0;
  uint64_t reads_ = 0;
  uint64_t version_ = 0;
};

// Memory a frame reads besides the context's state: the caller's pose, modes
// and client arrays, compared byte for byte from frame to frame.
struct EAGLFrameInput {
  const void* data;
  size_t bytes;
};

class EAGLContext : public NSObject {
 public:
  PL_DECLARE_CLASS();
  // Answers the context, or nullptr (and releases it) when none can be made.
  EAGLContext* initWithAPI(EAGLRenderingAPI api);
  static BOOL setCurrentContext(EAGLContext* context);  // nullptr: no context current
  static EAGLContext* currentContext();
  // Gives the renderbuffer bound to `target` RGBA8 storage of the layer's pixel size.
  BOOL renderbufferStorage(GLenum target, CAEAGLLayer* drawable);
  // The pixels of the renderbuffer bound to `target` become the picture of the
  // layer whose storage it was given.
  BOOL presentRenderbuffer(GLenum target);
  // Asked before drawing a frame into the renderbuffer bound to `target`:
  // when that renderbuffer's last present was of a frame drawn from the same
  // `inputs` with the context in the same state (bindings, matrices,
  // viewport, enabled capabilities, lights, materials, arrays, the bound
  // texture's parameters), the frame would be that picture again, and it is
  // presented again without drawing: answers YES. Otherwise answers NO, and
  // the next present of that renderbuffer notes what the frame was drawn
  // from. Textures are told apart by name: their pixels are given once, when
  // they are made. Vertex buffer objects are not compared: while one is bound
  // every frame is drawn.
  BOOL presentAgainIfSame(GLenum target, std::initializer_list<EAGLFrameInput> inputs);

  // Test switches: make context creation / making current fail.
  static void setFailCreationForTesting(bool fail);
  static void setFailMakeCurrentForTesting(bool fail);
  // Off: presentAgainIfSame always answers NO, so every frame is drawn.
  static void setPresentAgainForTesting(bool enabled);

 protected:
  void dealloc() override;

 private:
  struct Impl;
  Impl* impl_ = nullptr;
};
