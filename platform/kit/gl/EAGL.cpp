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
bool presentAgain = true;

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

// ---------------------------------------------------------------------------
// The context's state that a fixed-function frame is drawn with, as bytes.

struct Query {
  GLenum name;
  int count;
};

[[maybe_unused]] constexpr Query kIntegerState[] = {
    {GL_FRAMEBUFFER_BINDING_OES, 1},
    {GL_RENDERBUFFER_BINDING_OES, 1},
    {GL_TEXTURE_BINDING_2D, 1},
    {GL_MATRIX_MODE, 1},
    {GL_VIEWPORT, 4},
    {GL_SCISSOR_BOX, 4},
    {GL_DEPTH_FUNC, 1},
    {GL_SHADE_MODEL, 1},
    {GL_FRONT_FACE, 1},
    {GL_CULL_FACE_MODE, 1},
    {GL_BLEND_SRC, 1},
    {GL_BLEND_DST, 1},
    {GL_ALPHA_TEST_FUNC, 1},
    {GL_DEPTH_WRITEMASK, 1},
    {GL_COLOR_WRITEMASK, 4},
    {GL_ACTIVE_TEXTURE, 1},
    {GL_CLIENT_ACTIVE_TEXTURE, 1},
    {GL_VERTEX_ARRAY_SIZE, 1},
    {GL_VERTEX_ARRAY_TYPE, 1},
    {GL_VERTEX_ARRAY_STRIDE, 1},
    {GL_NORMAL_ARRAY_TYPE, 1},
    {GL_NORMAL_ARRAY_STRIDE, 1},
    {GL_COLOR_ARRAY_SIZE, 1},
    {GL_COLOR_ARRAY_TYPE, 1},
    {GL_COLOR_ARRAY_STRIDE, 1},
    {GL_TEXTURE_COORD_ARRAY_SIZE, 1},
    {GL_TEXTURE_COORD_ARRAY_TYPE, 1},
    {GL_TEXTURE_COORD_ARRAY_STRIDE, 1},
    {GL_FOG_MODE, 1},
    {GL_STENCIL_FUNC, 1},
    {GL_STENCIL_REF, 1},
    {GL_STENCIL_VALUE_MASK, 1},
    {GL_STENCIL_WRITEMASK, 1},
    {GL_STENCIL_FAIL, 1},
    {GL_STENCIL_PASS_DEPTH_FAIL, 1},
    {GL_STENCIL_PASS_DEPTH_PASS, 1},
    {GL_LOGIC_OP_MODE, 1},
    {GL_LIGHT_MODEL_TWO_SIDE, 1},
    {GL_PERSPECTIVE_CORRECTION_HINT, 1},
    {GL_POINT_SMOOTH_HINT, 1},
    {GL_LINE_SMOOTH_HINT, 1},
    {GL_FOG_HINT, 1},
};

[[maybe_unused]] constexpr Query kFloatState[] = {
    {GL_PROJECTION_MATRIX, 16},
    {GL_MODELVIEW_MATRIX, 16},
    {GL_TEXTURE_MATRIX, 16},
    {GL_DEPTH_RANGE, 2},
    {GL_COLOR_CLEAR_VALUE, 4},
    {GL_DEPTH_CLEAR_VALUE, 1},
    {GL_ALPHA_TEST_REF, 1},
    {GL_LIGHT_MODEL_AMBIENT, 4},
    {GL_CURRENT_COLOR, 4},
    {GL_CURRENT_NORMAL, 3},
    {GL_CURRENT_TEXTURE_COORDS, 4},
    {GL_POINT_SIZE, 1},
    {GL_LINE_WIDTH, 1},
    {GL_FOG_COLOR, 4},
    {GL_FOG_DENSITY, 1},
    {GL_FOG_START, 1},
    {GL_FOG_END, 1},
    {GL_POLYGON_OFFSET_FACTOR, 1},
    {GL_POLYGON_OFFSET_UNITS, 1},
};

[[maybe_unused]] constexpr GLenum kCapabilities[] = {
    GL_LIGHTING,
    GL_LIGHT0,
    GL_LIGHT1,
    GL_LIGHT2,
    GL_LIGHT3,
    GL_LIGHT4,
    GL_LIGHT5,
    GL_LIGHT6,
    GL_LIGHT7,
    GL_DEPTH_TEST,
    GL_COLOR_MATERIAL,
    GL_NORMALIZE,
    GL_RESCALE_NORMAL,
    GL_TEXTURE_2D,
    GL_CULL_FACE,
    GL_BLEND,
    GL_ALPHA_TEST,
    GL_FOG,
    GL_SCISSOR_TEST,
    GL_STENCIL_TEST,
    GL_DITHER,
    GL_POLYGON_OFFSET_FILL,
    GL_MULTISAMPLE,
    GL_COLOR_LOGIC_OP,
    GL_POINT_SMOOTH,
    GL_LINE_SMOOTH,
    GL_SAMPLE_ALPHA_TO_COVERAGE,
    GL_SAMPLE_COVERAGE,
    GL_VERTEX_ARRAY,
    GL_NORMAL_ARRAY,
    GL_COLOR_ARRAY,
    GL_TEXTURE_COORD_ARRAY,
};

[[maybe_unused]] constexpr GLenum kArrayPointers[] = {GL_VERTEX_ARRAY_POINTER, GL_NORMAL_ARRAY_POINTER,
                                                      GL_COLOR_ARRAY_POINTER, GL_TEXTURE_COORD_ARRAY_POINTER};

[[maybe_unused]] constexpr Query kLightState[] = {
    {GL_AMBIENT, 4},
    {GL_DIFFUSE, 4},
    {GL_SPECULAR, 4},
    {GL_POSITION, 4},
    {GL_SPOT_DIRECTION, 3},
    {GL_SPOT_EXPONENT, 1},
    {GL_SPOT_CUTOFF, 1},
    {GL_CONSTANT_ATTENUATION, 1},
    {GL_LINEAR_ATTENUATION, 1},
    {GL_QUADRATIC_ATTENUATION, 1},
};

[[maybe_unused]] constexpr Query kMaterialState[] = {
    {GL_AMBIENT, 4}, {GL_DIFFUSE, 4}, {GL_SPECULAR, 4}, {GL_EMISSION, 4}, {GL_SHININESS, 1},
};

[[maybe_unused]] constexpr GLenum kTextureParameters[] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER,
                                                          GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_GENERATE_MIPMAP};

template <class T>
void append(std::vector<uint8_t>& out, const T* values, size_t count) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(values);
  out.insert(out.end(), bytes, bytes + sizeof(T) * count);
}

// Every query is one the context accepts, so none leaves an error behind.
// Answers false when the frame may read state that is not compared: a bound
// buffer object, whose contents can change under the same name.
bool queryState(std::vector<uint8_t>& out) {
  out.clear();
#ifdef __EMSCRIPTEN__
  // The web page's GL layer keeps the fixed-function state itself and hands
  // it over (PLGles1State, web/gles1/FixedState.h); WebGL answers the rest,
  // asked by the names WebGL knows.
  GLint buffers[2] = {0, 0};
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffers[0]);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &buffers[1]);
  if (buffers[0] != 0 || buffers[1] != 0) return false;
  PLGles1State(out);
  constexpr GLenum kBlendDstRgb = 0x80C8, kBlendSrcRgb = 0x80C9, kBlendDstAlpha = 0x80CA, kBlendSrcAlpha = 0x80CB;
  GLint ints[4];
  GLfloat floats[4];
  GLboolean flags[4];
  for (GLenum name : {GLenum(GL_FRAMEBUFFER_BINDING_OES), GLenum(GL_RENDERBUFFER_BINDING_OES),
                      GLenum(GL_TEXTURE_BINDING_2D), GLenum(GL_DEPTH_FUNC), GLenum(GL_FRONT_FACE),
                      GLenum(GL_CULL_FACE_MODE), kBlendSrcRgb, kBlendDstRgb, kBlendSrcAlpha, kBlendDstAlpha}) {
    glGetIntegerv(name, ints);
    append(out, ints, 1);
  }
  for (GLenum name : {GL_VIEWPORT, GL_SCISSOR_BOX}) {
    glGetIntegerv(name, ints);
    append(out, ints, 4);
  }
  for (const Query& q : {Query{GL_COLOR_CLEAR_VALUE, 4}, Query{GL_DEPTH_CLEAR_VALUE, 1}, Query{GL_DEPTH_RANGE, 2}}) {
    glGetFloatv(q.name, floats);
    append(out, floats, size_t(q.count));
  }
  glGetBooleanv(GL_DEPTH_WRITEMASK, flags);
  append(out, flags, 1);
  glGetBooleanv(GL_COLOR_WRITEMASK, flags);
  append(out, flags, 4);
  for (GLenum cap :
       {GL_DEPTH_TEST, GL_CULL_FACE, GL_BLEND, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_DITHER, GL_POLYGON_OFFSET_FILL})
    out.push_back(glIsEnabled(cap) ? 1 : 0);
  GLint texture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  if (texture != 0) {
    for (GLenum name : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T}) {
      glGetTexParameteriv(GL_TEXTURE_2D, name, ints);
      append(out, ints, 1);
    }
  }
  return true;
#else
  GLint buffers[2] = {0, 0};
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffers[0]);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &buffers[1]);
  if (buffers[0] != 0 || buffers[1] != 0) return false;
  GLint ints[16];
  GLfloat floats[16];
  for (const Query& q : kIntegerState) {
    glGetIntegerv(q.name, ints);
    append(out, ints, size_t(q.count));
  }
  for (const Query& q : kFloatState) {
    glGetFloatv(q.name, floats);
    append(out, floats, size_t(q.count));
  }
  for (GLenum cap : kCapabilities) out.push_back(glIsEnabled(cap) ? 1 : 0);
  for (GLenum name : kArrayPointers) {
    void* pointer = nullptr;
    glGetPointerv(name, &pointer);
    append(out, &pointer, 1);
  }
  for (GLenum light = GL_LIGHT0; light <= GL_LIGHT7; ++light) {
    if (!glIsEnabled(light)) continue;
    for (const Query& q : kLightState) {
      glGetLightfv(light, q.name, floats);
      append(out, floats, size_t(q.count));
    }
  }
  for (GLenum face : {GL_FRONT, GL_BACK}) {
    for (const Query& q : kMaterialState) {
      glGetMaterialfv(face, q.name, floats);
      append(out, floats, size_t(q.count));
    }
  }
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, ints);
  append(out, ints, 1);
  glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, floats);
  append(out, floats, 4);
  for (GLenum name : kTextureParameters) {
    glGetTexParameteriv(GL_TEXTURE_2D, name, ints);
    append(out, ints, 1);
  }
  GLint framebuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &framebuffer);
  if (framebuffer != 0) {
    for (GLenum attachment : {GL_COLOR_ATTACHMENT0_OES, GL_DEPTH_ATTACHMENT_OES, GL_STENCIL_ATTACHMENT_OES}) {
      GLint type = 0, name = 0;
      glGetFramebufferAttachmentParameterivOES(GL_FRAMEBUFFER_OES, attachment,
                                               GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_OES, &type);
      if (type != 0)
        glGetFramebufferAttachmentParameterivOES(GL_FRAMEBUFFER_OES, attachment,
                                                 GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_OES, &name);
      append(out, &type, 1);
      append(out, &name, 1);
    }
  }
  return true;
#endif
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

  // What a frame was drawn from: the context's state when it began and the
  // caller's inputs, and the renderbuffer and picture it was presented as.
  struct Frame {
    bool valid = false;
    GLuint renderbuffer = 0;
    const CAEAGLLayer* layer = nullptr;
    uint64_t version = 0;
    std::vector<uint8_t> state;
    std::vector<EAGLFrameInput> inputs;  // where each input was, and its length
    std::vector<uint8_t> bytes;          // the inputs' bytes, one after another
  };
  Frame presented;  // the last present's
  Frame drawing;    // the frame being drawn, noted when it is presented
  std::vector<uint8_t> stateNow;

  bool sameInputs(std::initializer_list<EAGLFrameInput> inputs) const {
    if (inputs.size() != presented.inputs.size()) return false;
    size_t at = 0, i = 0;
    for (const EAGLFrameInput& in : inputs) {
      const EAGLFrameInput& was = presented.inputs[i++];
      if (in.data != was.data || in.bytes != was.bytes) return false;
      if (in.bytes && memcmp(in.data, presented.bytes.data() + at, in.bytes) != 0) return false;
      at += in.bytes;
    }
    return true;
  }
  void noteInputs(std::initializer_list<EAGLFrameInput> inputs) {
    drawing.inputs.assign(inputs.begin(), inputs.end());
    drawing.bytes.clear();
    for (const EAGLFrameInput& in : inputs) append(drawing.bytes, static_cast<const uint8_t*>(in.data), in.bytes);
  }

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
  // New storage holds no frame yet.
  impl_->presented.valid = impl_->drawing.valid = false;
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
  ++d.layer->reads_;
  // Only a frame that was asked about before it was drawn can be shown again.
  Impl::Frame& drawn = impl_->drawing;
  const bool known = drawn.valid && drawn.renderbuffer == GLuint(name) && drawn.layer == d.layer;
  std::swap(impl_->presented, drawn);
  impl_->presented.valid = known;
  impl_->presented.version = d.layer->version_;
  drawn.valid = false;
  LogPresent();
  return YES;
}

BOOL EAGLContext::presentAgainIfSame(GLenum target, std::initializer_list<EAGLFrameInput> inputs) {
  if (target != GL_RENDERBUFFER_OES || currentContext() != this) return NO;
  impl_->drawing.valid = false;
  if (!presentAgain) return NO;
  GLint name = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING_OES, &name);
  auto it = impl_->drawables.find(GLuint(name));
  if (it == impl_->drawables.end()) return NO;
  CAEAGLLayer* layer = it->second.layer;
  if (!queryState(impl_->stateNow)) return NO;
  const Impl::Frame& last = impl_->presented;
  // The layer must still show that frame: nothing else gave it a picture since.
  if (last.valid && last.renderbuffer == GLuint(name) && last.layer == layer && last.version == layer->version_ &&
      last.state == impl_->stateNow && impl_->sameInputs(inputs)) {
    ++layer->presents_;
    LogPresent();
    return YES;
  }
  Impl::Frame& next = impl_->drawing;
  next.valid = true;
  next.renderbuffer = GLuint(name);
  next.layer = layer;
  next.state.swap(impl_->stateNow);
  impl_->noteInputs(inputs);
  return NO;
}

void EAGLContext::setFailCreationForTesting(bool fail) { failCreation = fail; }
void EAGLContext::setFailMakeCurrentForTesting(bool fail) { failMakeCurrent = fail; }
void EAGLContext::setPresentAgainForTesting(bool enabled) { presentAgain = enabled; }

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
