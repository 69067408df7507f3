// Present at the view's sizes, and PNG decode / snapshot write at map size.
// llvmpipe's thread count is pinned here (not in the library) so runs compare.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "EAGL.h"
#include "image/Png.h"

namespace {

// Sets up a layer-backed renderbuffer as the target for presents. If there is no context, or it
// cannot be made current, the constructor stops early and both GL names stay 0.
struct Scene {
  EAGLContext* context = nullptr;
  CAEAGLLayer* layer = nullptr;
  GLuint framebuffer = 0, renderbuffer = 0;

  Scene(int width, int height) {
    context = static_cast<EAGLContext*>(EAGLContext::classObject()->alloc())->initWithAPI(kEAGLRenderingAPIOpenGLES1);
    layer = static_cast<CAEAGLLayer*>(CAEAGLLayer::classObject()->alloc());
    // Must come before renderbufferStorage, which is given no size of its own and takes the
    // storage from the layer.
    layer->setBounds(CGRectMake(0, 0, CGFloat(width), CGFloat(height)));
    if (!context || !EAGLContext::setCurrentContext(context)) return;
    glGenFramebuffersOES(1, &framebuffer);
    glGenRenderbuffersOES(1, &renderbuffer);
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
    glBindRenderbufferOES(GL_RENDERBUFFER_OES, renderbuffer);
    context->renderbufferStorage(GL_RENDERBUFFER_OES, layer);
    glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, renderbuffer);
  }
  ~Scene() {
    // Unsets the current context before the scene gives up its reference to it.
    EAGLContext::setCurrentContext(nullptr);
    if (context) context->release();
    layer->release();
  }
};

// What the view does per frame around its drawing: make current, clear, present.
void BM_Present(benchmark::State& state) {
  Scene scene(int(state.range(0)), int(state.range(1)));
  if (!scene.context) return state.SkipWithError("no context");
  for (auto _ : state) {
    EAGLContext::setCurrentContext(scene.context);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!scene.context->presentRenderbuffer(GL_RENDERBUFFER_OES)) return state.SkipWithError("present failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Present)->Args({320, 480})->Args({640, 960})->Args({1080, 1920})->Unit(benchmark::kMicrosecond);

PLImage testImage(int side) {
  PLImage image{side, side, {}};
  image.rgba.resize(size_t(side) * side * 4);
  // The shift binds tighter than ^, so the top byte of the 32-bit product is mixed with the number
  // of the 4096-byte block. Byte 4097 is 21 ^ 1 = 20.
  for (size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = uint8_t((i * 2654435761u) >> 24 ^ (i / 4096));
  return image;
}

void BM_WritePng(benchmark::State& state) {
  PLImage image = testImage(int(state.range(0)));
  // The process id keeps benchmarks running at the same time off each other's file. Each iteration
  // overwrites the same one.
  std::string path = "/tmp/pelmira-bench-" + std::to_string(getpid()) + ".png", error;
  for (auto _ : state)
    if (!PLWritePng(path, image, error)) return state.SkipWithError(error.c_str());
  std::remove(path.c_str());
}
BENCHMARK(BM_WritePng)->Arg(320)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_ReadPng(benchmark::State& state) {
  PLImage image = testImage(int(state.range(0))), back;
  std::string path = "/tmp/pelmira-bench-" + std::to_string(getpid()) + ".png", error;
  // The file is written once, outside the loop, so only reading is timed.
  if (!PLWritePng(path, image, error)) return state.SkipWithError(error.c_str());
  for (auto _ : state)
    if (!PLReadPng(path, back, error)) return state.SkipWithError(error.c_str());
  std::remove(path.c_str());
}
BENCHMARK(BM_ReadPng)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The final 0 lets a value already in the environment win. It has to be set before the first
  // context is made, when llvmpipe starts its threads.
  setenv("LP_NUM_THREADS", "2", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
