// Small helpers shared by the drawing-context and image tests.
#pragma once
#include <memory>

#include "../support/Owned.h"
#include "EAGL.h"
#include "Foundation.h"

// Builds test objects through their class object's alloc and keeps them in Owned; makeContext
// releases its pointer before initWithAPI, so what gets owned is the pointer init returns, which
// may be null.
template <class T>
Owned<T> make() {
  return Owned<T>(static_cast<T*>(T::classObject()->alloc()));
}

inline Owned<EAGLContext> makeContext() {
  return Owned<EAGLContext>(make<EAGLContext>().release()->initWithAPI(kEAGLRenderingAPIOpenGLES1));
}

inline Owned<CAEAGLLayer> makeLayer(CGFloat width, CGFloat height, CGFloat scale = 1) {
  auto layer = make<CAEAGLLayer>();
  layer->setBounds(CGRectMake(0, 0, width, height));
  layer->setContentsScale(scale);
  return layer;
}
