/*
 * Makes a gently waved grid model and draws models off screen with fixed-function OpenGL on an EGL
 * context that has no window. The constructor does the lasting set-up once: context, framebuffer,
 * lighting, vertex arrays, projection and texture. Each frame() then sets the pose, draws, and
 * copies the picture into pixels_. The constructor reports failure by returning early with ok_
 * still false, so ok() must be checked before frame() is called. The model is referenced, not
 * copied, and must outlive the renderer unchanged.
 */
#include "floor.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cmath>
#include <cstring>

#include "GLES.h"

// `side` must be at least 2, as the coordinates divide by side - 1, and at most 256, as the
// indices have 16 bits. A side of 3 gives 9 vertices, 8 triangles and 24 indices.
FloorModel MakeGridModel(int side) {
  FloorModel m;
  m.vertices = side * side;
  m.triangles = 2 * (side - 1) * (side - 1);
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      // Both run from 0 to 1 inclusive. Row 0 has t = 0 and lies at y = 0.5, so t grows downwards.
      float s = static_cast<float>(i) / (side - 1), t = static_cast<float>(j) / (side - 1);
      float h = 0.02f * std::sin(s * 12.0f) * std::cos(t * 9.0f);
      m.positions.insert(m.positions.end(), {s - 0.5f, 0.5f - t, h});
      m.normals.insert(m.normals.end(), {0.0f, 0.0f, 1.0f});
      m.colours.insert(m.colours.end(), {255, 255, 255, 255});
      m.texcoords.insert(m.texcoords.end(), {s, t});
    }
  }
  for (int j = 0; j + 1 < side; ++j) {
    for (int i = 0; i + 1 < side; ++i) {
      // The corners of one cell: a, b on its upper edge and c, d below them. With side 256, j = 1
      // and i = 2 they are 258, 259, 514 and 515. Both triangles run counter-clockwise seen from
      // +z, the side the normals face.
      uint16_t a = static_cast<uint16_t>(j * side + i), b = static_cast<uint16_t>(a + 1);
      uint16_t c = static_cast<uint16_t>(a + side), d = static_cast<uint16_t>(c + 1);
      m.indices.insert(m.indices.end(), {a, c, b, b, c, d});
    }
  }
  return m;
}

FloorRenderer::FloorRenderer(int width, int height, const FloorModel& model, int textureSize, const uint8_t* texels)
    : width_(width), height_(height), model_(model), pixels_(static_cast<size_t>(width) * height * 4) {
  EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return;
  eglBindAPI(EGL_OPENGL_API);
  // Fixed-function lighting and client-side arrays are missing from the core profile, so the
  // compatibility profile is asked for.
  const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return;
  // Stored before the context is made current, so that the destructor can still destroy it if that
  // step fails.
  display_ = display;
  context_ = context;
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return;

  glGenFramebuffersOES(1, &framebuffer_);
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer_);
  glGenRenderbuffersOES(1, &colour_);
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, colour_);
  glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, width, height);
  glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, colour_);
  glGenRenderbuffersOES(1, &depth_);
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, depth_);
  glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_DEPTH_COMPONENT16_OES, width, height);
  glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, depth_);
  if (glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES) != GL_FRAMEBUFFER_COMPLETE_OES) return;

  static const GLfloat lightAmbient[] = {2, 2, 2, 2}, lightDiffuse[] = {4, 4, 4, 1};
  static const GLfloat matAmbient[] = {0.6f, 0.6f, 0.6f, 1}, matDiffuse[] = {1, 1, 1, 1};
  static const GLfloat matSpecular[] = {0.1f, 0.1f, 0.1f, 1}, light[] = {0, 0, 10, 0};
  glClearColor(0.2f, 0.8f, 0.8f, 1.0f);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, matAmbient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, matDiffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, matSpecular);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 100.0f);
  glLightfv(GL_LIGHT0, GL_AMBIENT, lightAmbient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, lightDiffuse);
  glLightfv(GL_LIGHT0, GL_POSITION, light);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_DEPTH_TEST);
  // From here the colour array supplies the ambient and diffuse material, in place of the two
  // values set above.
  glEnable(GL_COLOR_MATERIAL);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  // GL keeps these raw addresses and reads through them at each draw, so the model's vectors must
  // not be resized or freed while the renderer is in use.
  glVertexPointer(3, GL_FLOAT, 0, model.positions.data());
  glNormalPointer(GL_FLOAT, 0, model.normals.data());
  glTexCoordPointer(2, GL_FLOAT, 0, model.texcoords.data());
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, model.colours.data());
  glEnable(GL_NORMALIZE);
  glMatrixMode(GL_PROJECTION);
  // h is half the width of the near plane for a 60 degree horizontal view, about 0.00577. At 320 x
  // 480 the aspect is 0.667, so half the height is about 0.00866.
  const float h = 0.01f * tanf(0.5235988f), aspect = static_cast<float>(width) / height;
  glFrustumf(-h, h, -h / aspect, h / aspect, 0.01f, 50.0f);
  glViewport(0, 0, width, height);
  // frame() relies on the model-view matrix staying the selected one.
  glMatrixMode(GL_MODELVIEW);

  std::vector<uint8_t> madeUp;
  if (texels == nullptr) {
    madeUp.resize(static_cast<size_t>(textureSize) * textureSize * 4);
    for (size_t i = 0; i < madeUp.size(); ++i) madeUp[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    texels = madeUp.data();
  }
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, textureSize, textureSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  // The default minifying filter needs mipmaps. Only level 0 is uploaded, so without this line the
  // texture would be incomplete and the model drawn untextured.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glGenFramebuffersOES(1, &readFramebuffer_);
  ok_ = true;
}

FloorRenderer::~FloorRenderer() {
  if (!display_) return;
  if (context_) {
    // A context that is still current would outlive eglDestroyContext, so it is let go first.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
}

void FloorRenderer::frame(float theta, float phi) {
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
  glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glEnable(GL_TEXTURE_2D);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glPushMatrix();
  glLoadIdentity();
  // The calls act on a vertex in reverse order: spin by phi about z, move 0.8 away, then tilt by
  // theta about the eye. Angles are in degrees.
  glRotatef(theta, 1, 0, 0);
  glTranslatef(0, 0, -0.8f);
  glRotatef(phi, 0, 0, 1);
  static const GLfloat light[] = {0, 0, 10, 0};
  // GL transforms the position by the matrix in force at this call, so the light tilts with the
  // model. Its w of 0 makes it a direction, which the translation leaves alone.
  glLightfv(GL_LIGHT0, GL_POSITION, light);
  glDrawElements(GL_TRIANGLES, model_.triangles * 3, GL_UNSIGNED_SHORT, model_.indices.data());
  glPopMatrix();
  glDisable(GL_TEXTURE_2D);
  // Present: the picture leaves the GPU side, as the layer's present does.
  glBindRenderbufferOES(GL_RENDERBUFFER_OES, colour_);
  // Waits for the drawing to finish, so a timed frame includes the rasterising and not just the
  // queuing of commands.
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
}
