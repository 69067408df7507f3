// Included ahead of the kit's drawing context in the page's build: there
// EGL's native display is an int, so EGL_DEFAULT_DISPLAY is no pointer, and
// this overload takes it.
#pragma once
#include <EGL/egl.h>

EGLDisplay eglGetPlatformDisplay(EGLenum platform, EGLNativeDisplayType display, const EGLAttrib* attributes);
