// The part of EGL the kit's drawing context uses (a surfaceless display and
// contexts without a config), over the page's one WebGL 1 context: every EGL
// context is a name for it, since the program draws only into framebuffer
// objects and never into the canvas itself.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <emscripten/html5.h>
#include <emscripten/html5_webgl.h>

#include <cstdint>
#include <cstdio>

#include "../gles1/FixedState.h"
#include "EglDisplay.h"

namespace {

// The canvas index.html provides; the page never shows what is drawn into it.
const char* const kCanvas = "#pelmira-canvas";

EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl = 0;
EGLint lastError = EGL_SUCCESS;
EGLContext current = EGL_NO_CONTEXT;
uintptr_t nextContext = 1;
bool initialised = false;

EGLDisplay theDisplay() { return reinterpret_cast<EGLDisplay>(uintptr_t(1)); }

template <typename T>
T fail(EGLint error, T answer) {
  lastError = error;
  return answer;
}

EMSCRIPTEN_WEBGL_CONTEXT_HANDLE sharedWebGL() {
  if (webgl > 0) return webgl;
  EmscriptenWebGLContextAttributes a;
  emscripten_webgl_init_context_attributes(&a);
  a.alpha = EM_TRUE;
  a.depth = EM_FALSE;
  a.stencil = EM_FALSE;
  a.antialias = EM_FALSE;
  a.preserveDrawingBuffer = EM_FALSE;
  // WebGL 1's calls are all the program draws with; turning every extension
  // on costs the page two round trips to the browser's GL process for each.
  a.enableExtensionsByDefault = EM_FALSE;
  // WebGL 2 where there is one, for its fences (see PLGles1Prime); both
  // draw the same.
  for (int major : {2, 1}) {
    a.majorVersion = major;
    a.minorVersion = 0;
    webgl = emscripten_webgl_create_context(kCanvas, &a);
    if (webgl > 0) break;
  }
  if (webgl <= 0) {
    std::fprintf(stderr, "Pelmira: cannot make a WebGL context on %s (%d)\n", kCanvas, int(webgl));
    return webgl;
  }
  if (emscripten_webgl_make_context_current(webgl) == EMSCRIPTEN_RESULT_SUCCESS) PLGles1Prime(a.majorVersion);
  return webgl;
}

}  // namespace

extern "C" {

EGLDisplay eglGetPlatformDisplay(EGLenum platform, void*, const EGLAttrib*) {
  return platform == EGL_PLATFORM_SURFACELESS_MESA ? theDisplay() : fail(EGL_BAD_PARAMETER, EGL_NO_DISPLAY);
}

EGLBoolean eglInitialize(EGLDisplay dpy, EGLint* major, EGLint* minor) {
  if (dpy != theDisplay()) return fail(EGL_BAD_DISPLAY, EGL_FALSE);
  if (major) *major = 1;
  if (minor) *minor = 5;
  initialised = true;
  return EGL_TRUE;
}

EGLBoolean eglTerminate(EGLDisplay dpy) {
  if (dpy != theDisplay()) return fail(EGL_BAD_DISPLAY, EGL_FALSE);
  initialised = false;
  return EGL_TRUE;
}

const char* eglQueryString(EGLDisplay dpy, EGLint name) {
  if (dpy != theDisplay() || !initialised) return fail(EGL_BAD_DISPLAY, static_cast<const char*>(nullptr));
  if (name == EGL_EXTENSIONS) return "EGL_KHR_no_config_context EGL_KHR_surfaceless_context";
  if (name == EGL_VERSION) return "1.5 WebGL";
  if (name == EGL_VENDOR) return "Pelmira";
  return fail(EGL_BAD_PARAMETER, static_cast<const char*>(nullptr));
}

EGLint eglGetError() {
  EGLint e = lastError;
  lastError = EGL_SUCCESS;
  return e;
}

EGLBoolean eglBindAPI(EGLenum api) {
  return api == EGL_OPENGL_API || api == EGL_OPENGL_ES_API ? EGL_TRUE : fail(EGL_BAD_PARAMETER, EGL_FALSE);
}

EGLContext eglCreateContext(EGLDisplay dpy, EGLConfig, EGLContext, const EGLint*) {
  if (dpy != theDisplay() || !initialised) return fail(EGL_BAD_DISPLAY, EGL_NO_CONTEXT);
  if (sharedWebGL() <= 0) return fail(EGL_BAD_ALLOC, EGL_NO_CONTEXT);
  return reinterpret_cast<EGLContext>(nextContext++);
}

EGLBoolean eglDestroyContext(EGLDisplay dpy, EGLContext context) {
  if (dpy != theDisplay()) return fail(EGL_BAD_DISPLAY, EGL_FALSE);
  if (context == current) current = EGL_NO_CONTEXT;
  return EGL_TRUE;
}

EGLBoolean eglMakeCurrent(EGLDisplay dpy, EGLSurface, EGLSurface, EGLContext context) {
  if (dpy != theDisplay()) return fail(EGL_BAD_DISPLAY, EGL_FALSE);
  if (context != EGL_NO_CONTEXT && emscripten_webgl_make_context_current(webgl) != EMSCRIPTEN_RESULT_SUCCESS)
    return fail(EGL_CONTEXT_LOST, EGL_FALSE);
  current = context;
  return EGL_TRUE;
}

EGLContext eglGetCurrentContext() { return current; }

}  // extern "C"

EGLDisplay eglGetPlatformDisplay(EGLenum platform, EGLNativeDisplayType display, const EGLAttrib* attributes) {
  return display == 0 ? eglGetPlatformDisplay(platform, static_cast<void*>(nullptr), attributes)
                      : fail(EGL_BAD_PARAMETER, EGL_NO_DISPLAY);
}
