// Frame cost of the drawing view, and what our code allocates per frame.
//   LP_NUM_THREADS=2 build/bench/frame/bench_frame
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>

#include "EAGLView.h"
#include "UIKit.h"
#include "data.h"
#include "floor.h"
#include "image/Png.h"
#include "render/Compositor.h"

namespace fs = std::filesystem;

// Counts every form of operator new on the benchmark's own thread while a
// frame runs (Mesa's compiler uses the nothrow form).
static thread_local bool counting = false;
static thread_local long allocations = 0;
static void* Allocate(size_t size) {
  if (counting) ++allocations;
  // malloc(0) may return null, which operator new would take for a failed allocation, so an empty
  // request asks for one byte.
  return std::malloc(size ? size : 1);
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, so an array allocation is counted once.
void* operator new[](size_t size) { return operator new(size); }
// The nothrow forms hand a failed malloc back as null instead of throwing.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
// Every replaced operator new takes its memory from malloc, so every form of delete has to end in
// free. The two sets must be changed together.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// Stands in for an archive that holds one entry, the frame. Other keys are reported as absent, and
// asking for a double or a string anyway gives 0 or "".
class FrameDecoder : public NSCoder {
 public:
  explicit FrameDecoder(CGRect frame) : frame_(frame) {}
  bool containsValueForKey(std::string_view key) const override { return key == "frame"; }
  double decodeDoubleForKey(std::string_view) const override { return 0; }
  std::string decodeStringForKey(std::string_view) const override { return ""; }
  CGRect decodeRectForKey(std::string_view) const override { return frame_; }

 private:
  CGRect frame_;
};

// Owns the window, and through it the view. Check `view` before use: it stays null when
// initWithCoder gives nothing back.
struct Scene {
  UIWindow* window = nullptr;
  EAGLView* view = nullptr;
  Scene(const std::string& bundle, int width, int height) {
    // Comes before the view is made, because the view's set-up loads its model from this bundle.
    NSBundle::mainBundle()->setBundlePath(bundle);
    window = NSAlloc<UIWindow>();
    window->initWithFrame(CGRectMake(0, 0, width, height));
    FrameDecoder coder(CGRectMake(0, 0, width, height));
    view = static_cast<EAGLView*>(NSAlloc<EAGLView>()->initWithCoder(&coder));
    if (view) {
      window->addSubview(view);
      // The window holds the view from here on, so dropping the scene's own reference leaves
      // `view` valid until the window goes.
      view->release();
    }
  }
  ~Scene() { window->release(); }
};

// Runs frames, reports the median frame time and allocations per frame.
template <class Frame>
void TimeFrames(benchmark::State& state, Frame frame) {
  std::vector<double> times;
  long allocs = 0;
  for (auto _ : state) {
    // Counting covers just the frame and the two clock reads. The push_back below comes after it
    // is switched off, so growth of `times` never shows up as an allocation of the frame.
    allocations = 0;
    counting = true;
    auto t0 = std::chrono::steady_clock::now();
    frame();
    auto t1 = std::chrono::steady_clock::now();
    counting = false;
    allocs += allocations;
    times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(times.begin(), times.end());
  // Takes the upper middle for an even number of samples: with 4 sorted times it is index 2, the
  // third. No samples gives 0 instead of reading an empty vector.
  state.counters["median_ms"] = times.empty() ? 0 : times[times.size() / 2];
  // A mean over the whole run, unlike the median above, so allocations made just in the first
  // frames still raise it a little.
  state.counters["allocs_per_frame"] = times.empty() ? 0 : static_cast<double>(allocs) / times.size();
}

// Keeps the loads' log and count lines out of the report.
class Quiet {
 public:
  Quiet() : out_(dup(1)), err_(dup(2)) {
    // Text already buffered must reach the real output before descriptor 1 is pointed at
    // /dev/null.
    fflush(stdout);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    close(devnull);
  }
  ~Quiet() {
    // Sends what was printed during the quiet spell to /dev/null. Without it that text would
    // surface once descriptor 1 is restored.
    fflush(stdout);
    dup2(out_, 1);
    dup2(err_, 2);
    close(out_);
    close(err_);
  }

 private:
  int out_, err_;
};

// The shipped 3-D model at 320 x 480, looked at obliquely.
// Arg 0: glibc's default heap trimming; arg 1: trim threshold raised.
// Arg 1 of the second pair: with compositing of the window's picture.
void BM_Frame_Shipped3D(benchmark::State& state) {
  // The setting belongs to the whole process and outlasts this run, so both cases set it
  // explicitly rather than rely on what an earlier run left.
  mallopt(M_TRIM_THRESHOLD, state.range(0) ? 256 * 1024 * 1024 : 128 * 1024);
  // An optional, so that output can be restored before timing starts; on the early return its
  // destructor does the same.
  std::optional<Quiet> quiet(std::in_place);
  Scene scene(PELMIRA_RESOURCES, 320, 480);
  if (!scene.view) {
    state.SkipWithError("no view");
    return;
  }
  scene.view->pushViewButton(nullptr);
  quiet.reset();
  *EAGLViewUnitStateForTesting().theta = -50;
  const bool composite = state.range(1);
  PLStatusBar bar{true, UIStatusBarStyleBlackTranslucent, "12:00"};
  float phi = 0;
  PLImage picture;
  TimeFrames(state, [&] {
    *EAGLViewUnitStateForTesting().phi = (phi += 0.5f);
    scene.view->drawView();
    if (composite) PLCompositeInto(scene.window, bar, picture);
    benchmark::DoNotOptimize(picture.rgba.data());
  });
  // Despite its name this global holds the number of triangles, not of indices, so it is reported
  // undivided.
  state.counters["triangles"] = num_model_indicies;
}
// The first two pairs differ only in the trim threshold, the last two only in compositing.
BENCHMARK(BM_Frame_Shipped3D)->Args({0, 1})->Args({1, 1})->Args({1, 0})->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A maximum-size model: 65,536 vertices, 130,050 triangles, 1024 x 1024 maps.
const FloorModel& MaxModel() {
  // 256 x 256 gives 65,536 vertices, so the highest index, 65,535, just fits the 16-bit indices.
  // Being static, the model outlives the renderers that keep a reference to it.
  static FloorModel model = MakeGridModel(256);
  return model;
}

// Writes the model and its two maps into a directory named after the process, once; later calls
// return the same path. The numbers must follow the order the loader reads: counts, positions,
// normals, colours, texture coordinates, indices.
std::string MaxBundle() {
  static std::string dir;
  if (!dir.empty()) return dir;
  dir = (fs::temp_directory_path() / ("pelmira-bench-" + std::to_string(getpid()))).string();
  fs::create_directories(dir);
  const FloorModel& m = MaxModel();
  FILE* f = fopen((dir + "/map1.txt").c_str(), "w");
  fprintf(f, "%d %d\n", m.vertices, m.triangles);
  // The file is y-up: store (x, y, z) as read back into (x, -z, y).
  for (int i = 0; i < m.vertices; ++i)
    fprintf(f, "%f %f %f\n", m.positions[3 * i], m.positions[3 * i + 2], -m.positions[3 * i + 1]);
  for (float v : m.normals) fprintf(f, "%f\n", v);
  for (uint8_t v : m.colours) fprintf(f, "%u\n", v);
  for (float v : m.texcoords) fprintf(f, "%f\n", v);
  for (uint16_t v : m.indices) fprintf(f, "%u\n", v);
  fclose(f);
  PLImage image;
  image.width = image.height = 1024;
  image.rgba.resize(1024 * 1024 * 4);
  // Keeps bits 24 to 31 of the product, a repeatable noise-like pattern: byte 1 is 158 and byte 2
  // is 60.
  for (size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  std::string error;
  PLWritePng(dir + "/map1.png", image, error);
  PLWritePng(dir + "/map2.png", image, error);
  return dir;
}

void BM_Frame_MaxModel_View(benchmark::State& state) {
  std::optional<Quiet> quiet(std::in_place);
  Scene scene(MaxBundle(), 320, 480);
  quiet.reset();
  // The count shows that the large model really is the one loaded, so a failed load is not timed
  // as a fast frame.
  if (!scene.view || num_model_vertices != 65536) {
    state.SkipWithError("max model did not load");
    return;
  }
  *EAGLViewUnitStateForTesting().theta = -40;
  float phi = 0;
  TimeFrames(state, [&] {
    *EAGLViewUnitStateForTesting().phi = (phi += 0.5f);
    scene.view->drawView();
  });
}

void BM_Frame_MaxModel_Floor(benchmark::State& state) {
  FloorRenderer floor(320, 480, MaxModel(), 1024);
  if (!floor.ok()) {
    state.SkipWithError("no EGL context");
    return;
  }
  float phi = 0;
  // Same tilt and same half-degree steps as the view's benchmark, so the two draw matching poses.
  TimeFrames(state, [&] { floor.frame(-40, phi += 0.5f); });
}

// Side by side, alternating, so both see the same machine load.
BENCHMARK(BM_Frame_MaxModel_Floor)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Frame_MaxModel_View)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Frame_MaxModel_Floor)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Frame_MaxModel_View)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
