// The OpenGL ES 1.1 calls the program and the kit make, on WebGL 1 calls
// (on a WebGL 2 context where there is one, for its fences): fixed function
// state kept here and drawn by one shader pair that does what Mesa's fixed
// function does for this state (per-vertex lighting of one light with colour
// material, clamped, smooth shading, texture modulate). Calls WebGL has as
// they are (clears, viewport, texture parameters, read-back) go straight to
// it; the ones defined here reach WebGL through its emscripten_gl* names.
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "FixedState.h"
#include "Matrix.h"

// WebGL's own entry points under their second names, so that the ES 1.1
// functions of the same name can be ours.
extern "C" {
void emscripten_glEnable(GLenum);
void emscripten_glDisable(GLenum);
void emscripten_glGetIntegerv(GLenum, GLint*);
void emscripten_glDrawElements(GLenum, GLsizei, GLenum, const void*);
void emscripten_glDrawArrays(GLenum, GLint, GLsizei);
void emscripten_glGenFramebuffers(GLsizei, GLuint*);
void emscripten_glDeleteFramebuffers(GLsizei, const GLuint*);
void emscripten_glBindFramebuffer(GLenum, GLuint);
void emscripten_glGenRenderbuffers(GLsizei, GLuint*);
void emscripten_glDeleteRenderbuffers(GLsizei, const GLuint*);
void emscripten_glBindRenderbuffer(GLenum, GLuint);
GLboolean emscripten_glIsRenderbuffer(GLuint);
void emscripten_glRenderbufferStorage(GLenum, GLenum, GLsizei, GLsizei);
void emscripten_glGetRenderbufferParameteriv(GLenum, GLenum, GLint*);
void emscripten_glFramebufferRenderbuffer(GLenum, GLenum, GLenum, GLuint);
void emscripten_glFramebufferTexture2D(GLenum, GLenum, GLenum, GLuint, GLint);
GLenum emscripten_glCheckFramebufferStatus(GLenum);
void emscripten_glGenTextures(GLsizei, GLuint*);
void emscripten_glDeleteTextures(GLsizei, const GLuint*);
void emscripten_glBindTexture(GLenum, GLuint);
void emscripten_glTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
void emscripten_glTexParameteri(GLenum, GLenum, GLint);
void emscripten_glGenBuffers(GLsizei, GLuint*);
void emscripten_glBindBuffer(GLenum, GLuint);
void emscripten_glBufferData(GLenum, GLsizeiptr, const void*, GLenum);
GLuint emscripten_glCreateShader(GLenum);
void emscripten_glShaderSource(GLuint, GLsizei, const char* const*, const GLint*);
void emscripten_glCompileShader(GLuint);
void emscripten_glGetShaderiv(GLuint, GLenum, GLint*);
void emscripten_glGetShaderInfoLog(GLuint, GLsizei, GLsizei*, char*);
GLuint emscripten_glCreateProgram();
void emscripten_glAttachShader(GLuint, GLuint);
void emscripten_glBindAttribLocation(GLuint, GLuint, const char*);
void emscripten_glLinkProgram(GLuint);
void emscripten_glGetProgramiv(GLuint, GLenum, GLint*);
void emscripten_glGetProgramInfoLog(GLuint, GLsizei, GLsizei*, char*);
void emscripten_glGetAttachedShaders(GLuint, GLsizei, GLsizei*, GLuint*);
void emscripten_glFlush();
// WebGL 2's fences; a sync object is a number in the page.
void* emscripten_glFenceSync(GLenum, GLbitfield);
void emscripten_glDeleteSync(void*);
void emscripten_glUseProgram(GLuint);
GLint emscripten_glGetUniformLocation(GLuint, const char*);
void emscripten_glUniform1i(GLint, GLint);
void emscripten_glUniform1f(GLint, GLfloat);
void emscripten_glUniform3fv(GLint, GLsizei, const GLfloat*);
void emscripten_glUniform4fv(GLint, GLsizei, const GLfloat*);
void emscripten_glUniformMatrix3fv(GLint, GLsizei, GLboolean, const GLfloat*);
void emscripten_glUniformMatrix4fv(GLint, GLsizei, GLboolean, const GLfloat*);
void emscripten_glEnableVertexAttribArray(GLuint);
void emscripten_glDisableVertexAttribArray(GLuint);
void emscripten_glVertexAttribPointer(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*);
void emscripten_glVertexAttrib4fv(GLuint, const GLfloat*);
}

namespace {

// WebGL names the ES 1.1 headers do not have.
constexpr GLenum kFramebuffer = 0x8D40, kRgba4 = 0x8056;
// Desktop GL gives its draw framebuffer binding this same value, so glGetIntegerv only has to
// translate the read one.
constexpr GLenum kFramebufferBinding = 0x8CA6;
constexpr GLenum kVertexShader = 0x8B31, kFragmentShader = 0x8B30;
constexpr GLenum kCompileStatus = 0x8B81, kLinkStatus = 0x8B82;
constexpr GLenum kTextureBinding2D = 0x8069, kStreamDraw = 0x88E0;
constexpr GLenum kSyncGpuCommandsComplete = 0x9117;
// The kit's presenter saves and restores desktop GL's separate read and draw
// framebuffers; WebGL 1 has one binding for both.
constexpr GLenum kReadFramebuffer = 0x8CA8, kDrawFramebuffer = 0x8CA9, kReadFramebufferBinding = 0x8CAA;

// The values are the shader's attribute locations and also the indices into State::arrays,
// State::buffers and the tables in program, bindArrays and warmUp, so a change of order must be
// made in all of them. kAttributes is the count, and as an index into State::buffers it names the
// index buffer.
enum Attribute : GLuint { kPosition, kNormal, kColor, kTexCoord, kAttributes };

const char* const kVertexSource = R"(
attribute vec4 aPosition;
attribute vec3 aNormal;
attribute vec4 aColor;
attribute vec2 aTexCoord;
uniform mat4 uModelView;
uniform mat4 uProjection;
uniform mat3 uNormalMatrix;
uniform bool uLighting;
uniform bool uNormalize;
uniform bool uColorMaterial;
uniform vec4 uMatAmbient, uMatDiffuse, uMatSpecular, uMatEmission;
uniform float uShininess;
uniform vec4 uSceneAmbient;
uniform bool uLight0;
uniform vec4 uLightAmbient, uLightDiffuse, uLightSpecular;
uniform vec3 uLightDirection;  // towards the light, in eye coordinates, normalised
uniform vec3 uHalfVector;
varying vec4 vColor;
varying vec2 vTexCoord;
void main() {
  gl_Position = uProjection * (uModelView * aPosition);
  vTexCoord = aTexCoord;
  if (!uLighting) {
    vColor = aColor;
    return;
  }
  vec4 ambient = uColorMaterial ? aColor : uMatAmbient;
  vec4 diffuse = uColorMaterial ? aColor : uMatDiffuse;
  vec3 n = uNormalMatrix * aNormal;
  if (uNormalize) n = normalize(n);
  vec3 c = uMatEmission.rgb + uSceneAmbient.rgb * ambient.rgb;
  if (uLight0) {
    float nDotL = dot(n, uLightDirection);
    c += uLightAmbient.rgb * ambient.rgb;
    if (nDotL > 0.0) {
      c += nDotL * uLightDiffuse.rgb * diffuse.rgb;
      float nDotH = max(dot(n, uHalfVector), 0.0);
      if (nDotH > 0.0) c += pow(nDotH, uShininess) * uLightSpecular.rgb * uMatSpecular.rgb;
    }
  }
  vColor = clamp(vec4(c, diffuse.a), 0.0, 1.0);
}
)";

// GLSL ES gives fragment shaders no default float precision, so the first line is needed for this
// to compile. The texel multiplies the vertex colour, alpha included.
const char* const kFragmentSource = R"(
precision highp float;
uniform bool uTexture;
uniform sampler2D uSampler;
varying vec4 vColor;
varying vec2 vTexCoord;
void main() {
  gl_FragColor = uTexture ? vColor * texture2D(uSampler, vTexCoord) : vColor;
}
)";

// What a gl*Pointer call said, kept until a draw. The vertex data is not copied before bindArrays
// runs, so the caller's memory has to stay valid and hold the wanted values at the draw itself.
struct ClientArray {
  bool enabled = false;
  GLint size = 4;
  GLenum type = GL_FLOAT;
  // In bytes from one element to the next; 0 means the elements lie one after another without
  // gaps.
  GLsizei stride = 0;
  const void* pointer = nullptr;
};

// The defaults are the initial values ES 1.1 prescribes, so a program that never sets a light or
// material value still gets the standard result. Setters change only this struct, and setUniforms
// and bindArrays pass it to WebGL at each draw.
struct State {
  PLMatrixStack modelView{32}, projection{2};
  // Points into this same object: a copied State would go on changing the original's matrices, so
  // it is only handed round by reference.
  PLMatrixStack* current = &modelView;

  // The switches capability() hands out. They reach the shader as uniforms and are never passed to
  // WebGL's own glEnable.
  bool lighting = false, light0 = false, colorMaterial = false, normalize = false, texture2D = false;
  std::array<float, 4> matAmbient{0.2f, 0.2f, 0.2f, 1}, matDiffuse{0.8f, 0.8f, 0.8f, 1}, matSpecular{0, 0, 0, 1},
      matEmission{0, 0, 0, 1};
  float shininess = 0;
  std::array<float, 4> sceneAmbient{0.2f, 0.2f, 0.2f, 1};
  std::array<float, 4> lightAmbient{0, 0, 0, 1}, lightDiffuse{1, 1, 1, 1}, lightSpecular{1, 1, 1, 1};
  std::array<float, 4> lightPosition{0, 0, 1, 0};  // eye coordinates
  std::array<float, 4> currentColor{1, 1, 1, 1};
  // The fourth number only fills up the four floats glVertexAttrib4fv reads; the shader takes a
  // vec3.
  std::array<float, 4> currentNormal{0, 0, 1, 0};
  std::array<float, 4> currentTexCoord{0, 0, 0, 1};

  // Indexed by Attribute.
  ClientArray arrays[kAttributes];

  // Colour renderbuffers: WebGL 1 has no 8-bit-per-channel renderbuffer, so
  // their storage is a texture of the same size, attached in their place.
  std::map<GLuint, GLuint> colorTextures;

  // 0 until program() has made it. The buffers below are made in the same step, so a nonzero value
  // vouches for them too.
  GLuint program = 0;
  bool checked = false;  // whether the link status was asked for
  bool fences = false;   // whether the context has fences (WebGL 2)
  // One for each attribute and a last one for the indices, refilled at every draw.
  GLuint buffers[kAttributes + 1] = {};
  // Locations by name, good for the one program that is ever made; a second program would need
  // this emptied.
  std::map<std::string, GLint> uniforms;
};

// Built at the first call, whichever entry point that comes from. There is one State however many
// EGL contexts exist, so making another one current changes nothing here.
State& state() {
  static State s;
  return s;
}

// Compiled and linked without asking how that went: the status is asked for
// once, at the first draw (checkProgram), not after every step.
GLuint compile(GLenum kind, const char* source) {
  GLuint shader = emscripten_glCreateShader(kind);
  // A null length array tells GL the source ends at its NUL.
  emscripten_glShaderSource(shader, 1, &source, nullptr);
  emscripten_glCompileShader(shader);
  return shader;
}

// Made with the context (PLGles1Prime), or else on the first draw, in the
// context current then (there is one).
GLuint program(State& s) {
  if (s.program != 0) return s.program;
  GLuint p = emscripten_glCreateProgram();
  // The shader names are not kept: they stay attached to the program, and checkProgram gets them
  // back from there when it has to report an error.
  emscripten_glAttachShader(p, compile(kVertexShader, kVertexSource));
  emscripten_glAttachShader(p, compile(kFragmentShader, kFragmentSource));
  const char* names[kAttributes] = {"aPosition", "aNormal", "aColor", "aTexCoord"};
  // Locations take effect at the link, so these calls must come before it. They make an Attribute
  // value usable directly as the location.
  for (GLuint i = 0; i < kAttributes; ++i) emscripten_glBindAttribLocation(p, i, names[i]);
  emscripten_glLinkProgram(p);
  // Five names: four attribute buffers and the index buffer.
  emscripten_glGenBuffers(kAttributes + 1, s.buffers);
  s.program = p;
  return p;
}

// Has the browser's GL start on what was asked so far (a texture's pixels,
// say) while the program goes on, rather than at the next read-back. A flush
// sends the commands to the GL process; a fence, where WebGL 2 has them, has
// it hand them on to the GPU as well, which it otherwise leaves until a read.
void sendOn(State& s) {
  // Nothing waits on the fence. Issuing it is the whole point, so it is deleted at once, which
  // keeps sync objects from piling up with every texture.
  if (s.fences) emscripten_glDeleteSync(emscripten_glFenceSync(kSyncGpuCommandsComplete, 0));
  // Comes after the fence so that the fence is among the commands sent.
  emscripten_glFlush();
}

// Says once, on stderr, why the shaders failed, if they did.
void checkProgram(State& s) {
  if (s.checked) return;
  // Set before the answer is known, so a failed link is reported once and not at every draw.
  // Drawing goes on either way.
  s.checked = true;
  GLint ok = 0;
  // Asking for the status makes the page wait until the browser has finished compiling and
  // linking, which is why this is put off to the first real draw.
  emscripten_glGetProgramiv(s.program, kLinkStatus, &ok);
  if (ok) return;
  GLuint shaders[2] = {};
  GLsizei count = 0;
  emscripten_glGetAttachedShaders(s.program, 2, &count, shaders);
  char log[1024] = "";
  // Compile errors are printed ahead of the link error, since a shader that did not compile is the
  // usual cause of a failed link. A log longer than the buffer is cut to 1023 characters.
  for (GLsizei i = 0; i < count; ++i) {
    emscripten_glGetShaderiv(shaders[i], kCompileStatus, &ok);
    if (ok) continue;
    emscripten_glGetShaderInfoLog(shaders[i], sizeof log, nullptr, log);
    std::fprintf(stderr, "Pelmira: the fixed-function shader does not compile: %s\n", log);
  }
  emscripten_glGetProgramInfoLog(s.program, sizeof log, nullptr, log);
  std::fprintf(stderr, "Pelmira: the fixed-function shaders do not link: %s\n", log);
}

// Asks WebGL for a location only the first time a name is used, as setUniforms goes through all of
// them at each draw. The program must exist by then. A name the shader does not use gives -1,
// which is cached as well and which the glUniform calls ignore.
GLint uniform(State& s, const char* name) {
  auto it = s.uniforms.find(name);
  if (it == s.uniforms.end()) it = s.uniforms.emplace(name, emscripten_glGetUniformLocation(s.program, name)).first;
  return it->second;
}

// Bytes in one component of a client array or in one index. The default covers the four-byte
// types, GL_FLOAT among them.
size_t typeSize(GLenum type) {
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
      return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
      return 2;
    default:
      return 4;
  }
}

std::array<float, 3> normalized3(float x, float y, float z) {
  float len = std::sqrt(x * x + y * y + z * z);
  // A zero vector stays zero instead of dividing by zero. As a light direction it makes nDotL 0,
  // so the light adds only its ambient part.
  if (len == 0) return {0, 0, 0};
  return {x / len, y / len, z / len};
}

// glUniform calls write to the program in use, so prepareDraw calls glUseProgram first. Everything
// is sent at every draw, with no record of what changed since the last one.
void setUniforms(State& s) {
  emscripten_glUniformMatrix4fv(uniform(s, "uModelView"), 1, GL_FALSE, s.modelView.top().m);
  emscripten_glUniformMatrix4fv(uniform(s, "uProjection"), 1, GL_FALSE, s.projection.top().m);
  // Derived afresh from the modelview matrix at each draw, so the matrix calls have no second
  // matrix to keep in step.
  const std::array<float, 9> normalMatrix = PLNormalMatrix(s.modelView.top());
  emscripten_glUniformMatrix3fv(uniform(s, "uNormalMatrix"), 1, GL_FALSE, normalMatrix.data());
  emscripten_glUniform1i(uniform(s, "uLighting"), s.lighting);
  emscripten_glUniform1i(uniform(s, "uNormalize"), s.normalize);
  emscripten_glUniform1i(uniform(s, "uColorMaterial"), s.colorMaterial);
  emscripten_glUniform4fv(uniform(s, "uMatAmbient"), 1, s.matAmbient.data());
  emscripten_glUniform4fv(uniform(s, "uMatDiffuse"), 1, s.matDiffuse.data());
  emscripten_glUniform4fv(uniform(s, "uMatSpecular"), 1, s.matSpecular.data());
  emscripten_glUniform4fv(uniform(s, "uMatEmission"), 1, s.matEmission.data());
  emscripten_glUniform1f(uniform(s, "uShininess"), s.shininess);
  emscripten_glUniform4fv(uniform(s, "uSceneAmbient"), 1, s.sceneAmbient.data());
  emscripten_glUniform1i(uniform(s, "uLight0"), s.light0);
  emscripten_glUniform4fv(uniform(s, "uLightAmbient"), 1, s.lightAmbient.data());
  emscripten_glUniform4fv(uniform(s, "uLightDiffuse"), 1, s.lightDiffuse.data());
  emscripten_glUniform4fv(uniform(s, "uLightSpecular"), 1, s.lightSpecular.data());
  // Only directional lights are drawn: the direction is the position's xyz,
  // and with an infinite viewer the half vector is that plus (0, 0, 1).
  const auto& p = s.lightPosition;
  // The position's w is not looked at. The default (0, 0, 1, 0) gives the direction (0, 0, 1).
  const auto l = normalized3(p[0], p[1], p[2]);
  // For a light from (1, 0, 0) this normalises (1, 0, 1) to about (0.707, 0, 0.707). For one from
  // straight behind, (0, 0, -1), the sum is zero and stays zero, so there is no highlight.
  const auto h = normalized3(l[0], l[1], l[2] + 1);
  emscripten_glUniform3fv(uniform(s, "uLightDirection"), 1, l.data());
  emscripten_glUniform3fv(uniform(s, "uHalfVector"), 1, h.data());
  // Texturing needs both the capability and a coordinate array. Without the array every vertex
  // would sample the same texel, so the plain colour is drawn instead.
  emscripten_glUniform1i(uniform(s, "uTexture"), s.texture2D && s.arrays[kTexCoord].enabled);
  // The sampler reads texture unit 0.
  emscripten_glUniform1i(uniform(s, "uSampler"), 0);
}

// Copies the client arrays' first `vertices` elements into buffers and points
// the shader's attributes at them; disabled arrays give the current value.
void bindArrays(State& s, GLsizei vertices) {
  // Whether integer data is scaled, by Attribute: yes for normals and colours, so that a colour
  // byte of 255 becomes 1.0, and no for positions and texture coordinates, which keep their
  // numbers.
  static const GLboolean normalizedType[kAttributes] = {GL_FALSE, GL_TRUE, GL_TRUE, GL_FALSE};
  // Positions have no current value to fall back on; prepareDraw turns down a draw without a
  // position array.
  const float* currents[kAttributes] = {nullptr, s.currentNormal.data(), s.currentColor.data(),
                                        s.currentTexCoord.data()};
  for (GLuint i = 0; i < kAttributes; ++i) {
    const ClientArray& a = s.arrays[i];
    // The zero test also protects the size sum below, where vertices - 1 would otherwise go
    // negative.
    if (!a.enabled || a.pointer == nullptr || vertices == 0) {
      emscripten_glDisableVertexAttribArray(i);
      if (currents[i]) emscripten_glVertexAttrib4fv(i, currents[i]);
      continue;
    }
    const size_t element = size_t(a.size) * typeSize(a.type);
    const size_t stride = a.stride != 0 ? size_t(a.stride) : element;
    // The last element counts without the gap after it, so nothing is read beyond the caller's
    // data. Four vertices of three floats with a stride of 32 take 32 * 3 + 12 = 108 bytes, not
    // 128; tightly packed they take 12 * 3 + 12 = 48.
    const size_t bytes = stride * size_t(vertices - 1) + element;
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, s.buffers[i]);
    emscripten_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), a.pointer, kStreamDraw);
    // Floats keep their values; integer colours and normals map to [0, 1] / [-1, 1].
    const GLboolean norm = a.type == GL_FLOAT ? GL_FALSE : normalizedType[i];
    // The null pointer is an offset of 0 into the buffer just bound, as WebGL cannot read vertices
    // from the program's memory. The caller's own stride fits because the gaps were copied along
    // with the data.
    emscripten_glVertexAttribPointer(i, a.size, a.type, norm, a.stride, nullptr);
    emscripten_glEnableVertexAttribArray(i);
  }
  // The attributes remember the buffer they were pointed at, so unbinding here does not undo them.
  emscripten_glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Common first half of both draw calls. `vertices` counts from element 0 of the arrays, whatever
// part of them is drawn. False means there are no positions, and the caller then draws nothing.
bool prepareDraw(State& s, GLsizei vertices) {
  if (!s.arrays[kPosition].enabled || s.arrays[kPosition].pointer == nullptr) return false;
  // This comes first because it may still have to make the program and buffers, and each step
  // after it relies on one or the other.
  emscripten_glUseProgram(program(s));
  checkProgram(s);
  setUniforms(s);
  bindArrays(s, vertices);
  return true;
}

// Null for the names that do not stand for a single colour; glMaterialfv deals with shininess and
// the combined ambient and diffuse name before it asks here.
std::array<float, 4>* materialSlot(State& s, GLenum pname) {
  switch (pname) {
    case GL_AMBIENT:
      return &s.matAmbient;
    case GL_DIFFUSE:
      return &s.matDiffuse;
    case GL_SPECULAR:
      return &s.matSpecular;
    case GL_EMISSION:
      return &s.matEmission;
    default:
      return nullptr;
  }
}

// Finds the switch for a capability that only fixed function has. Null means the capability is
// WebGL's own, and glEnable and glDisable then pass it on.
bool* capability(State& s, GLenum cap) {
  switch (cap) {
    case GL_LIGHTING:
      return &s.lighting;
    case GL_LIGHT0:
      return &s.light0;
    case GL_COLOR_MATERIAL:
      return &s.colorMaterial;
    // Both names share one switch, and the shader normalises fully for either: rescaling is a
    // cheaper way to the same unit length when the matrix scales evenly.
    case GL_NORMALIZE:
    case GL_RESCALE_NORMAL:
      return &s.normalize;
    case GL_TEXTURE_2D:
      return &s.texture2D;
    default:
      return nullptr;
  }
}

ClientArray* clientArray(State& s, GLenum array) {
  switch (array) {
    case GL_VERTEX_ARRAY:
      return &s.arrays[kPosition];
    case GL_NORMAL_ARRAY:
      return &s.arrays[kNormal];
    case GL_COLOR_ARRAY:
      return &s.arrays[kColor];
    case GL_TEXTURE_COORD_ARRAY:
      return &s.arrays[kTexCoord];
    default:
      return nullptr;
  }
}

// Read and draw targets end up on the same binding, so after binding both, the later one holds for
// reading and drawing alike.
GLenum framebufferTarget(GLenum target) {
  return target == kReadFramebuffer || target == kDrawFramebuffer ? kFramebuffer : target;
}

// For types that are plain bytes without pointers to their own contents. Padding would be copied
// too, which is why PLGles1State passes structs with gaps field by field.
template <class T>
void appendBytes(std::vector<uint8_t>& out, const T& value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof value);
}

}  // namespace

// The order and length are the same at each call, so two snapshots can be compared byte by byte.
// Only the top matrix of each stack goes in, as that is all a draw uses. `out` is added to, not
// cleared.
void PLGles1State(std::vector<uint8_t>& out) {
  State& s = state();
  appendBytes(out, s.modelView.top());
  appendBytes(out, s.projection.top());
  appendBytes(out, s.current == &s.modelView);
  for (bool b : {s.lighting, s.light0, s.colorMaterial, s.normalize, s.texture2D}) appendBytes(out, b);
  for (const auto* v :
       {&s.matAmbient, &s.matDiffuse, &s.matSpecular, &s.matEmission, &s.sceneAmbient, &s.lightAmbient, &s.lightDiffuse,
        &s.lightSpecular, &s.lightPosition, &s.currentColor, &s.currentNormal, &s.currentTexCoord})
    appendBytes(out, *v);
  appendBytes(out, s.shininess);
  // Field by field, because the bytes of padding after `enabled` have no set value and could make
  // equal states look different. The address of the data goes in and not its contents, so data
  // rewritten in place leaves these bytes the same.
  for (const ClientArray& a : s.arrays) {
    appendBytes(out, a.enabled);
    appendBytes(out, a.size);
    appendBytes(out, a.type);
    appendBytes(out, a.stride);
    appendBytes(out, a.pointer);
  }
}

namespace {

// One small draw the way the program draws: a lit, coloured, textured mesh
// (the client arrays the program sets up) into a colour texture with a
// 16-bit depth buffer, as the kit's framebuffers are. The browser's GL makes
// its pipeline for that draw now, while the program loads, instead of inside
// the first picture's read-back. Leaves the context's state as it was.
void warmUp(State& s, GLuint p) {
  // Only the viewport is read and put back. The bindings and the depth test are returned to a new
  // context's defaults at the end, so this has to run before anything else has set them.
  GLint viewport[4] = {};
  emscripten_glGetIntegerv(GL_VIEWPORT, viewport);
  GLuint framebuffer = 0, depth = 0, textures[2] = {};
  emscripten_glGenFramebuffers(1, &framebuffer);
  emscripten_glGenRenderbuffers(1, &depth);
  emscripten_glGenTextures(2, textures);
  emscripten_glBindTexture(GL_TEXTURE_2D, textures[0]);  // as a colour renderbuffer's stand-in
  emscripten_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // The same parameters glRenderbufferStorageOES gives its textures.
  emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  emscripten_glBindFramebuffer(kFramebuffer, framebuffer);
  emscripten_glFramebufferTexture2D(kFramebuffer, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, textures[0], 0);
  emscripten_glBindRenderbuffer(GL_RENDERBUFFER_OES, depth);
  emscripten_glRenderbufferStorage(GL_RENDERBUFFER_OES, GL_DEPTH_COMPONENT16_OES, 1, 1);
  emscripten_glFramebufferRenderbuffer(kFramebuffer, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, depth);
  static const GLubyte texels[2 * 2 * 4] = {};
  emscripten_glBindTexture(GL_TEXTURE_2D, textures[1]);  // as a map, the way the program loads one
  // Calls WebGL directly, since glTexImage2D below would send the commands on now, ahead of the
  // draw they belong to.
  emscripten_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  // The default filter wants mipmaps, and this texture has only its one level; without this line
  // it would count as incomplete.
  emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glViewport(0, 0, 1, 1);
  emscripten_glEnable(GL_DEPTH_TEST);

  // No uniform is set, so all are still zero from the link. The zero matrices put the three
  // corners on one point and no pixel is drawn; what matters is the combination of formats,
  // attributes and buffers.
  emscripten_glUseProgram(p);
  static const GLfloat positions[3 * 3] = {0, 0, 0, 1, 0, 0, 0, 1, 0}, normals[3 * 3] = {}, coords[3 * 2] = {};
  static const GLubyte colours[3 * 4] = {};
  static const GLushort indices[3] = {0, 1, 2};
  // One row for each Attribute, with what glBufferData and glVertexAttribPointer need to know.
  struct Array {
    const void* data;
    GLsizeiptr bytes;
    GLint size;
    GLenum type;
    GLboolean normalized;
  };
  const Array arrays[kAttributes] = {{positions, sizeof positions, 3, GL_FLOAT, GL_FALSE},
                                     {normals, sizeof normals, 3, GL_FLOAT, GL_FALSE},
                                     {colours, sizeof colours, 4, GL_UNSIGNED_BYTE, GL_TRUE},
                                     {coords, sizeof coords, 2, GL_FLOAT, GL_FALSE}};
  for (GLuint a = 0; a < kAttributes; ++a) {
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, s.buffers[a]);
    emscripten_glBufferData(GL_ARRAY_BUFFER, arrays[a].bytes, arrays[a].data, kStreamDraw);
    emscripten_glVertexAttribPointer(a, arrays[a].size, arrays[a].type, arrays[a].normalized, 0, nullptr);
    emscripten_glEnableVertexAttribArray(a);
  }
  emscripten_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.buffers[kAttributes]);
  emscripten_glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, kStreamDraw);
  emscripten_glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);

  // From here on everything is undone, and the objects are unbound before they are deleted.
  for (GLuint a = 0; a < kAttributes; ++a) emscripten_glDisableVertexAttribArray(a);
  emscripten_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  emscripten_glBindBuffer(GL_ARRAY_BUFFER, 0);
  emscripten_glUseProgram(0);
  emscripten_glDisable(GL_DEPTH_TEST);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  emscripten_glBindTexture(GL_TEXTURE_2D, 0);
  emscripten_glBindRenderbuffer(GL_RENDERBUFFER_OES, 0);
  emscripten_glBindFramebuffer(kFramebuffer, 0);
  emscripten_glDeleteTextures(2, textures);
  emscripten_glDeleteRenderbuffers(1, &depth);
  emscripten_glDeleteFramebuffers(1, &framebuffer);
  // Without this the commands could sit in the queue until the first picture, and the early start
  // would be lost.
  sendOn(s);
}

}  // namespace

void PLGles1Prime(int webglVersion) {
  State& s = state();
  // Must be set before warmUp, whose last step chooses by it whether to issue a fence. The WebGL
  // context must already be current, since program() makes objects in it.
  s.fences = webglVersion >= 2;
  warmUp(s, program(s));
}

extern "C" {

// ---- capabilities and client arrays ----

void glEnable(GLenum cap) {
  // WebGL would answer a fixed-function name such as GL_LIGHTING with an error, so only names that
  // capability() does not know go through.
  if (bool* b = capability(state(), cap)) *b = true;
  else emscripten_glEnable(cap);
}

void glDisable(GLenum cap) {
  if (bool* b = capability(state(), cap)) *b = false;
  else emscripten_glDisable(cap);
}

void glEnableClientState(GLenum array) {
  // Arrays the shader has no attribute for are ignored.
  if (ClientArray* a = clientArray(state(), array)) a->enabled = true;
}

void glDisableClientState(GLenum array) {
  if (ClientArray* a = clientArray(state(), array)) a->enabled = false;
}

// Replaces all but the enabled flag, which belongs to glEnableClientState and
// glDisableClientState. The same goes for the three calls after it.
void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  state().arrays[kPosition] = {state().arrays[kPosition].enabled, size, type, stride, pointer};
}

void glNormalPointer(GLenum type, GLsizei stride, const void* pointer) {
  // ES 1.1 normals have three components by definition, so the call has no size to pass.
  state().arrays[kNormal] = {state().arrays[kNormal].enabled, 3, type, stride, pointer};
}

void glColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  state().arrays[kColor] = {state().arrays[kColor].enabled, size, type, stride, pointer};
}

void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  state().arrays[kTexCoord] = {state().arrays[kTexCoord].enabled, size, type, stride, pointer};
}

// Used by bindArrays for draws without an enabled colour array.
void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { state().currentColor = {r, g, b, a}; }

// ---- textures ----

void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const void* pixels) {
  emscripten_glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
  // Null pixels only reserve storage, so there is no upload worth starting early.
  if (pixels != nullptr) sendOn(state());
}

// ---- drawing ----

void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  State& s = state();
  // An empty range would leave std::max_element without an element to point at.
  if (count <= 0 || indices == nullptr) return;
  // The call does not say how long the arrays are, so the highest index tells how much to copy:
  // indices 0, 1, 2, 2, 1, 3 need 3 + 1 = 4 vertices.
  GLsizei vertices = 0;
  if (type == GL_UNSIGNED_SHORT) {
    const GLushort* i = static_cast<const GLushort*>(indices);
    vertices = GLsizei(*std::max_element(i, i + count)) + 1;
  } else if (type == GL_UNSIGNED_BYTE) {
    const GLubyte* i = static_cast<const GLubyte*>(indices);
    vertices = GLsizei(*std::max_element(i, i + count)) + 1;
  } else {
    return;  // ES 1.1 has no other index type
  }
  if (!prepareDraw(s, vertices)) return;
  // After prepareDraw, since on a first draw that is what makes the buffers.
  emscripten_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.buffers[kAttributes]);
  emscripten_glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size_t(count) * typeSize(type)), indices, kStreamDraw);
  // The null pointer is the start of the index buffer, which holds just this call's indices.
  emscripten_glDrawElements(mode, count, type, nullptr);
  emscripten_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  State& s = state();
  if (first < 0 || count <= 0) return;
  // The arrays are copied from element 0 because `first` is still passed to WebGL. With first 4
  // and count 3, seven vertices are copied and 4 to 6 are drawn.
  if (!prepareDraw(s, first + count)) return;
  emscripten_glDrawArrays(mode, first, count);
}

void glShadeModel(GLenum) {
  // Smooth only: the program asks for nothing else.
}

// ---- matrices ----

void glMatrixMode(GLenum mode) {
  // Any other mode leaves the chosen stack as it was.
  State& s = state();
  if (mode == GL_MODELVIEW) s.current = &s.modelView;
  if (mode == GL_PROJECTION) s.current = &s.projection;
}

// Like the other matrix calls, this changes only the kept state; WebGL sees the result at the next
// draw.
void glLoadIdentity() { state().current->top() = PLMatrix::identity(); }
void glPushMatrix() { state().current->push(); }
void glPopMatrix() { state().current->pop(); }

void glFrustumf(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f) {
  // A reference to the top of the stack, so the assignment below changes it in place. The new
  // matrix goes on the right, as GL defines it: after a translate and then a rotate, a vertex is
  // rotated first and moved second.
  PLMatrix& m = state().current->top();
  m = m * PLMatrix::frustum(l, r, b, t, n, f);
}

void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  PLMatrix& m = state().current->top();
  m = m * PLMatrix::rotation(angle, x, y, z);
}

void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
  PLMatrix& m = state().current->top();
  m = m * PLMatrix::translation(x, y, z);
}

// ---- lighting ----

void glLightfv(GLenum light, GLenum pname, const GLfloat* v) {
  State& s = state();
  if (light != GL_LIGHT0) return;  // one light is all there is
  switch (pname) {
    case GL_AMBIENT:
      std::copy(v, v + 4, s.lightAmbient.begin());
      break;
    case GL_DIFFUSE:
      std::copy(v, v + 4, s.lightDiffuse.begin());
      break;
    case GL_SPECULAR:
      std::copy(v, v + 4, s.lightSpecular.begin());
      break;
    // The matrix in force at this call counts: it must be set up before the light is placed, and
    // later matrix calls do not move the light.
    case GL_POSITION:
      // Kept in eye coordinates, as the modelview matrix is now.
      s.lightPosition = s.modelView.top().transform({v[0], v[1], v[2], v[3]});
      break;
    default:
      break;
  }
}

// The face is ignored, as the shader has one material for both sides. Except for shininess, v must
// point to four floats. Ambient and diffuse are stored even while colour material is on, when the
// shader takes the vertex colour in their place.
void glMaterialfv(GLenum, GLenum pname, const GLfloat* v) {
  State& s = state();
  if (pname == GL_SHININESS) {
    s.shininess = v[0];
  } else if (pname == GL_AMBIENT_AND_DIFFUSE) {
    std::copy(v, v + 4, s.matAmbient.begin());
    std::copy(v, v + 4, s.matDiffuse.begin());
  } else if (auto* slot = materialSlot(s, pname)) {
    std::copy(v, v + 4, slot->begin());
  }
}

void glMaterialf(GLenum face, GLenum pname, GLfloat value) {
  // The only single-number parameter. Any other name would have glMaterialfv read four floats from
  // the address of one.
  if (pname == GL_SHININESS) glMaterialfv(face, pname, &value);
}

// ---- framebuffer objects ----

void glGetIntegerv(GLenum pname, GLint* params) {
  emscripten_glGetIntegerv(pname == kReadFramebufferBinding ? kFramebufferBinding : pname, params);
}

void glGenFramebuffersOES(GLsizei n, GLuint* names) { emscripten_glGenFramebuffers(n, names); }
void glDeleteFramebuffersOES(GLsizei n, const GLuint* names) { emscripten_glDeleteFramebuffers(n, names); }
void glBindFramebufferOES(GLenum target, GLuint name) { emscripten_glBindFramebuffer(framebufferTarget(target), name); }
GLenum glCheckFramebufferStatusOES(GLenum target) {
  return emscripten_glCheckFramebufferStatus(framebufferTarget(target));
}
void glGenRenderbuffersOES(GLsizei n, GLuint* names) { emscripten_glGenRenderbuffers(n, names); }
void glBindRenderbufferOES(GLenum target, GLuint name) { emscripten_glBindRenderbuffer(target, name); }
GLboolean glIsRenderbufferOES(GLuint name) { return emscripten_glIsRenderbuffer(name); }
// Asks the real renderbuffer, which has a size even when its pixels live in a texture.
void glGetRenderbufferParameterivOES(GLenum target, GLenum pname, GLint* params) {
  emscripten_glGetRenderbufferParameteriv(target, pname, params);
}

void glDeleteRenderbuffersOES(GLsizei n, const GLuint* names) {
  State& s = state();
  for (GLsizei i = 0; i < n; ++i) {
    // A name without a texture, or one listed a second time, is not found here and is passed over.
    auto it = s.colorTextures.find(names[i]);
    if (it == s.colorTextures.end()) continue;
    emscripten_glDeleteTextures(1, &it->second);
    // GL may give a deleted name out again, and a leftover entry would tie the new renderbuffer to
    // a texture that is gone.
    s.colorTextures.erase(it);
  }
  emscripten_glDeleteRenderbuffers(n, names);
}

void glRenderbufferStorageOES(GLenum target, GLenum format, GLsizei width, GLsizei height) {
  State& s = state();
  // Depth and the other formats are left to WebGL as they are.
  if (format != GL_RGBA8_OES && format != GL_RGB8_OES) {
    emscripten_glRenderbufferStorage(target, format, width, height);
    return;
  }
  GLint name = 0, bound = 0;
  emscripten_glGetIntegerv(GL_RENDERBUFFER_BINDING_OES, &name);
  if (name == 0) return;
  // The renderbuffer gets storage too, so its size answers as asked.
  emscripten_glRenderbufferStorage(target, kRgba4, width, height);
  // A new name starts out as 0 and gets a texture. Storage asked for again reuses the same
  // texture, so framebuffers it is attached to take on the new size.
  GLuint& texture = s.colorTextures[GLuint(name)];
  if (texture == 0) emscripten_glGenTextures(1, &texture);
  // The program's own texture binding is put back at the end, since a renderbuffer call must not
  // be seen to change it.
  emscripten_glGetIntegerv(kTextureBinding2D, &bound);
  emscripten_glBindTexture(GL_TEXTURE_2D, texture);
  // WebGL 1 requires the internal format to equal the pixel format, so one value serves as both.
  const GLenum pixels = format == GL_RGB8_OES ? GL_RGB : GL_RGBA;
  emscripten_glTexImage2D(GL_TEXTURE_2D, 0, GLint(pixels), width, height, 0, pixels, GL_UNSIGNED_BYTE, nullptr);
  // WebGL 1 can sample a texture whose sides are not powers of two only without mipmaps and with
  // clamped edges, and a renderbuffer may have any size.
  emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  emscripten_glBindTexture(GL_TEXTURE_2D, GLuint(bound));
}

void glFramebufferRenderbufferOES(GLenum target, GLenum attachment, GLenum renderbufferTarget, GLuint name) {
  State& s = state();
  target = framebufferTarget(target);
  // Only a renderbuffer that already has colour storage is found, so storage has to be set before
  // it is attached. Name 0 is never a key, because glRenderbufferStorageOES stops at it, and so
  // always takes the detaching path below.
  auto it = s.colorTextures.find(name);
  if (it != s.colorTextures.end()) {
    // The order matters: an attachment point holds one object, and detaching the renderbuffer
    // after the texture was attached would remove the texture.
    emscripten_glFramebufferRenderbuffer(target, attachment, renderbufferTarget, 0);
    emscripten_glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D, it->second, 0);
    return;
  }
  // Detaching (or attaching a plain renderbuffer) also drops a texture in its place.
  if (attachment == GL_COLOR_ATTACHMENT0_OES)
    emscripten_glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D, 0, 0);
  // Comes last for the same reason: the texture call above would otherwise clear the renderbuffer
  // just attached.
  emscripten_glFramebufferRenderbuffer(target, attachment, renderbufferTarget, name);
}

}  // extern "C"
