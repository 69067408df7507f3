// The drawing context and its layer. A context is a Mesa OpenGL
// compatibility-profile context made through EGL on the surfaceless platform,
// with no config and no surface: the program draws only into framebuffer
// objects, and presenting copies the colour renderbuffer into its layer's
// picture, which the compositor shows.
#include "EAGL.h"
#include "UIKit.h"
#include "foundation/TimeLog.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

const std::string kEAGLDrawablePropertyRetainedBacking = "kEAGLDrawablePropertyRetainedBacking";
const std::string kEAGLDrawablePropertyColorFormat = "kEAGLDrawablePropertyColorFormat";
const std::string kEAGLColorFormatRGBA8 = "kEAGLColorFormatRGBA8";

PL_IMPLEMENT_CLASS(CALayer)
PL_IMPLEMENT_CLASS(CAEAGLLayer)
PL_IMPLEMENT_CLASS(EAGLContext)

namespace {

// Desktop GL names that the OpenGL ES headers do not have; the context is a
// compatibility-profile one, where draw and read framebuffers are separate.
constexpr GLenum kReadFramebuffer = 0x8CA8;
constexpr GLenum kDrawFramebuffer = 0x8CA9;
constexpr GLenum kReadFramebufferBinding = 0x8CAA;

// ---------------------------------------------------------------------------
// The one EGL display of the process.

struct SharedDisplay {
  EGLDisplay display = EGL_NO_DISPLAY;
  bool tried = false;
};

SharedDisplay& shared() {
  static SharedDisplay d;
  return d;
}

thread_local EAGLContext* currentEAGL = nullptr;
bool failCreation = false;
bool failMakeCurrent = false;

bool hasExtension(const char* list, const char* name) {
  if (list == nullptr) return false;
  size_t n = strlen(name);
  for (const char* p = list; (p = strstr(p, name)) != nullptr; p += n) {
    bool startOk = p == list || p[-1] == ' ';
    bool endOk = p[n] == '\0' || p[n] == ' ';
    if (startOk && endOk) return true;
  }
  return false;
}

// Initialised on first use. Answers EGL_NO_DISPLAY (after one log line) when
// the surfaceless platform or the extensions are missing. It is not
// terminated at exit: eglTerminate there unloads the driver and leaves some of
// Mesa's allocations unreachable, while left alone everything stays reachable.
EGLDisplay eglDisplay() {
  SharedDisplay& d = shared();
  if (d.tried) return d.display;
  d.tried = true;
  EGLDisplay dpy = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr)) {
    NSLog("EAGL: cannot open the EGL surfaceless display (EGL error 0x%x)", eglGetError());
    return EGL_NO_DISPLAY;
  }
  const char* extensions = eglQueryString(dpy, EGL_EXTENSIONS);
  if (!hasExtension(extensions, "EGL_KHR_no_config_context") ||
      !hasExtension(extensions, "EGL_KHR_surfaceless_context")) {
    NSLog("EAGL: the EGL display lacks EGL_KHR_no_config_context or EGL_KHR_surfaceless_context");
    eglTerminate(dpy);
    return EGL_NO_DISPLAY;
  }
  d.display = dpy;
  return dpy;
}

int toPixels(double size) {
  if (!(size > 0)) return 0;  // also NaN
  if (size >= INT_MAX / 2) return INT_MAX / 2;
  return static_cast<int>(std::lround(size));
}

}  // namespace

// ---------------------------------------------------------------------------
// Layer

uint64_t CAEAGLLayer::nextPictureVersion() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

int CAEAGLLayer::pixelWidth() const { return toPixels(double(bounds().size.width) * contentsScale()); }
int CAEAGLLayer::pixelHeight() const { return toPixels(double(bounds().size.height) * contentsScale()); }

// ---------------------------------------------------------------------------
// Context

struct EAGLContext::Impl {
  EGLContext egl = EGL_NO_CONTEXT;
  // Which layer each renderbuffer's storage came from, and its size.
  struct Drawable {
    CAEAGLLayer* layer;  // retained
    int width, height;
  };
  std::map<GLuint, Drawable> drawables;
  GLuint readFramebuffer = 0;    // made on first present, in this context
  std::vector<uint8_t> scratch;  // bottom-row-first pixels from glReadPixels

  void forget(std::map<GLuint, Drawable>::iterator it) {
    it->second.layer->release();
    drawables.erase(it);
  }
  // Drops entries whose renderbuffer was deleted, so a reused name cannot
  // present into a stale layer.
  void forgetDeleted() {
    for (auto it = drawables.begin(); it != drawables.end();) {
      auto next = std::next(it);
      if (!glIsRenderbufferOES(it->first)) forget(it);
      it = next;
    }
  }
  void releaseAll() {
    for (auto& [name, d] : drawables) d.layer->release();
    drawables.clear();
  }
};

EAGLContext* EAGLContext::initWithAPI(EAGLRenderingAPI api) {
  EGLDisplay dpy = failCreation || api != kEAGLRenderingAPIOpenGLES1 ? EGL_NO_DISPLAY : eglDisplay();
  EGLContext egl = EGL_NO_CONTEXT;
  if (dpy != EGL_NO_DISPLAY) {
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    eglBindAPI(EGL_OPENGL_API);
    egl = eglCreateContext(dpy, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (egl == EGL_NO_CONTEXT) NSLog("EAGL: cannot create an OpenGL context (EGL error 0x%x)", eglGetError());
  }
  if (egl == EGL_NO_CONTEXT) {
    release();
    return nullptr;
  }
  impl_ = new Impl;
  impl_->egl = egl;
  return this;
}

EAGLContext* EAGLContext::currentContext() {
  // Someone else may have made another context current behind our back.
  if (currentEAGL != nullptr) {
    eglBindAPI(EGL_OPENGL_API);
    if (eglGetCurrentContext() != currentEAGL->impl_->egl) currentEAGL = nullptr;
  }
  return currentEAGL;
}

BOOL EAGLContext::setCurrentContext(EAGLContext* context) {
  EGLDisplay dpy = shared().display;
  if (context == nullptr) {
    if (dpy != EGL_NO_DISPLAY && currentEAGL != nullptr) {
      eglBindAPI(EGL_OPENGL_API);
      eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    currentEAGL = nullptr;
    return YES;
  }
  if (failMakeCurrent || context->impl_ == nullptr || dpy == EGL_NO_DISPLAY) return NO;
  eglBindAPI(EGL_OPENGL_API);
  // The view makes its context current every frame: skip the switch when it already is.
  if (eglGetCurrentContext() != context->impl_->egl &&
      !eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, context->impl_->egl)) {
    return NO;
  }
  currentEAGL = context;
  return YES;
}

BOOL EAGLContext::renderbufferStorage(GLenum target, CAEAGLLayer* drawable) {
  if (target != GL_RENDERBUFFER_OES || drawable == nullptr || currentContext() != this) return NO;
  GLint name = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING_OES, &name);
  if (name == 0) return NO;
  int width = drawable->pixelWidth(), height = drawable->pixelHeight();
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_OES, &maxSize);
  if (width > maxSize || height > maxSize) return NO;  // shows as an incomplete framebuffer

  glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, width, height);
  GLint gotWidth = -1, gotHeight = -1;
  glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_WIDTH_OES, &gotWidth);
  glGetRenderbufferParameterivOES(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_HEIGHT_OES, &gotHeight);
  if (gotWidth != width || gotHeight != height) return NO;

  impl_->forgetDeleted();
  auto it = impl_->drawables.find(GLuint(name));
  if (it != impl_->drawables.end()) impl_->forget(it);
  drawable->retain();
  impl_->drawables[GLuint(name)] = {drawable, width, height};
  return YES;
}

// The time of every present, so start-up and frame times can be measured from outside.
static void LogPresent() {
  static PLTimeLog* log = PLTimeLog::named((PLIdentity().environmentPrefix + "PRESENT_LOG").c_str());
  if (log) log->stamp();
}

BOOL EAGLContext::presentRenderbuffer(GLenum target) {
  if (target != GL_RENDERBUFFER_OES || currentContext() != this) return NO;
  GLint name = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING_OES, &name);
  auto it = impl_->drawables.find(GLuint(name));
  if (it == impl_->drawables.end()) return NO;
  const Impl::Drawable& d = it->second;

  GLint drawFramebuffer = 0, readFramebuffer = 0, packAlignment = 4;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &drawFramebuffer);
  glGetIntegerv(kReadFramebufferBinding, &readFramebuffer);
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  if (impl_->readFramebuffer == 0) glGenFramebuffersOES(1, &impl_->readFramebuffer);
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, impl_->readFramebuffer);
  glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, GLuint(name));
  bool complete = glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES) == GL_FRAMEBUFFER_COMPLETE_OES;

  size_t rowBytes = size_t(d.width) * 4;
  if (complete) {
    impl_->scratch.resize(rowBytes * size_t(d.height));
    if (packAlignment > 4) glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, d.width, d.height, GL_RGBA, GL_UNSIGNED_BYTE, impl_->scratch.data());
    if (packAlignment > 4) glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  }
  // Detached so that our framebuffer does not keep a deleted renderbuffer's storage alive.
  glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, 0);
  glBindFramebufferOES(kDrawFramebuffer, GLuint(drawFramebuffer));
  glBindFramebufferOES(kReadFramebuffer, GLuint(readFramebuffer));
  if (!complete) return NO;

  // OpenGL reads bottom row first; pictures are top row first. A view at rest
  // presents the same pixels every frame: rows are compared before they are
  // copied, so that the picture's version tells a change without a second look.
  PLImage& picture = d.layer->picture_;
  bool changed = picture.width != d.width || picture.height != d.height || picture.rgba.size() != impl_->scratch.size();
  picture.width = d.width;
  picture.height = d.height;
  picture.rgba.resize(impl_->scratch.size());
  const uint8_t* src = impl_->scratch.data();
  for (int row = 0; row < d.height; ++row) {
    uint8_t* to = picture.rgba.data() + size_t(d.height - 1 - row) * rowBytes;
    const uint8_t* from = src + size_t(row) * rowBytes;
    if (changed || memcmp(to, from, rowBytes) != 0) {
      memcpy(to, from, rowBytes);
      changed = true;
    }
  }
  if (changed) d.layer->version_ = CAEAGLLayer::nextPictureVersion();
  ++d.layer->presents_;
  LogPresent();
  return YES;
}

void EAGLContext::setFailCreationForTesting(bool fail) { failCreation = fail; }
void EAGLContext::setFailMakeCurrentForTesting(bool fail) { failMakeCurrent = fail; }

void EAGLContext::dealloc() {
  if (impl_ != nullptr) {
    EGLDisplay dpy = shared().display;
    if (currentContext() == this) setCurrentContext(nullptr);
    eglDestroyContext(dpy, impl_->egl);
    impl_->releaseAll();
    delete impl_;
    impl_ = nullptr;
  }
  NSObject::dealloc();
}
