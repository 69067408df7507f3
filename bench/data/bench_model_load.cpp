// Loading the largest model the viewer can draw, a 256 x 256 grid (65,536
// vertices, 130,050 triangles) written as exporters write it, with the unit and
// with the reference loader that reads one number per fscanf call. Exporters
// spell the floats "%f", "%g", "%.9g" or "%e"; each spelling is a benchmark
// argument (0 to 3, in that order).
//   Targets, for every spelling: the unit at least 15 times faster than the
//   reference; free and load within 16.7 ms, one frame; peak heap while loading
//   no more than the arrays and one copy of the file (counter
//   peak_over_budget <= 1).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <malloc.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "data.h"
#include "reference_loader.h"

// The unit's allocation seam (data.cpp).
extern void* (*model_data_alloc)(size_t bytes);
extern void (*model_data_free)(void* block);

namespace {

constexpr int kSide = 256;

constexpr const char* kSpellings[] = {"%f", "%g", "%.9g", "%e"};
constexpr int kSpellingCount = 4;

std::string MaxModelText(const char* spelling) {
  std::string text;
  char line[160];
  auto add = [&](const char* format, auto... values) {
    std::snprintf(line, sizeof line, format, values...);
    text += line;
  };
  const std::string f = spelling;
  const std::string f2 = f + " " + f + "\n", f3 = f + " " + f + " " + f + "\n";
  const int n = kSide * kSide, t = 2 * (kSide - 1) * (kSide - 1);
  add("%d %d\n", n, t);
  auto height = [](int i, int j) { return 0.05 * std::sin(i * 0.11) * std::cos(j * 0.07); };
  for (int j = 0; j < kSide; ++j)
    for (int i = 0; i < kSide; ++i) add(f3.c_str(), i / 127.5 - 1.0, j / 127.5 - 1.0, height(i, j));
  for (int j = 0; j < kSide; ++j) {
    for (int i = 0; i < kSide; ++i) {
      const double dx = height(i + 1, j) - height(i - 1, j), dy = height(i, j + 1) - height(i, j - 1);
      const double length = std::sqrt(dx * dx + dy * dy + 1.0);
      add(f3.c_str(), -dx / length, -dy / length, 1.0 / length);
    }
  }
  for (int j = 0; j < kSide; ++j)
    for (int i = 0; i < kSide; ++i) add("%d %d %d 255\n", i, j, (i * j) % 256);
  for (int j = 0; j < kSide; ++j)
    for (int i = 0; i < kSide; ++i) add(f2.c_str(), i / 255.0, j / 255.0);
  for (int j = 0; j + 1 < kSide; ++j) {
    for (int i = 0; i + 1 < kSide; ++i) {
      const int a = j * kSide + i;
      add("%d %d %d\n%d %d %d\n", a, a + 1, a + kSide, a + 1, a + kSide + 1, a + kSide);
    }
  }
  return text;
}

struct MaxModel {
  std::string path;
  size_t bytes = 0;
  explicit MaxModel(int spelling) {
    const std::string text = MaxModelText(kSpellings[spelling]);
    const std::string name = "pelmira-max-model-" + std::to_string(getpid()) + "-" + std::to_string(spelling) + ".txt";
    path = (std::filesystem::temp_directory_path() / name).string();
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size()) std::abort();
    std::fclose(file);
    bytes = text.size();
  }
  ~MaxModel() { std::remove(path.c_str()); }
};

const MaxModel& Model(int spelling) {
  static const MaxModel models[kSpellingCount] = {MaxModel(0), MaxModel(1), MaxModel(2), MaxModel(3)};
  return models[spelling];
}

void Label(benchmark::State& state) { state.SetLabel(kSpellings[state.range(0)]); }

// The loaders print their count line on every load; while timing it goes to
// /dev/null, and the benchmark's own report is printed after.
class QuietStdout {
 public:
  QuietStdout() : saved_(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int sink = open("/dev/null", O_WRONLY);
    dup2(sink, STDOUT_FILENO);
    close(sink);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

// Counts the unit's heap bytes in use and their highest mark.
struct CountingHeap {
  static inline size_t in_use = 0, peak = 0;
  static constexpr size_t kHeader = 16;
  static void* Alloc(size_t bytes) {
    char* block = static_cast<char*>(std::malloc(bytes + kHeader));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &bytes, sizeof bytes);
    in_use += bytes;
    peak = std::max(peak, in_use);
    return block + kHeader;
  }
  static void Free(void* block) {
    if (block == nullptr) return;
    char* start = static_cast<char*>(block) - kHeader;
    size_t bytes;
    std::memcpy(&bytes, start, sizeof bytes);
    in_use -= bytes;
    std::free(start);
  }
};

bool SameAsReference(const ReferenceModel& want) {
  const auto same = [](const auto* got, const auto& vector) {
    return vector.empty() || std::memcmp(got, vector.data(), vector.size() * sizeof vector[0]) == 0;
  };
  return num_model_vertices == want.vertices && num_model_indicies == want.triangles &&
         same(model_vertices, want.positions) && same(model_normals, want.normals) &&
         same(model_colours, want.colours) && same(model_texture_coords, want.texcoords) &&
         same(model_indicies, want.indices);
}

void BM_UnitLoad(benchmark::State& state) {
  const MaxModel& model = Model(static_cast<int>(state.range(0)));
  Label(state);
  QuietStdout quiet;
  for (auto _ : state) {
    FreeModelData();
    if (!SetupModelData(model.path.c_str())) state.SkipWithError("the model did not load");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * model.bytes));

  // One more load with the unit's heap counted.
  FreeModelData();
  CountingHeap::in_use = CountingHeap::peak = 0;
  const auto saved_alloc = model_data_alloc;
  const auto saved_free = model_data_free;
  model_data_alloc = CountingHeap::Alloc;
  model_data_free = CountingHeap::Free;
  SetupModelData(model.path.c_str());
  const double arrays = 36.0 * num_model_vertices + 6.0 * num_model_indicies;
  const double peak = static_cast<double>(CountingHeap::peak);
  FreeModelData();
  model_data_alloc = saved_alloc;
  model_data_free = saved_free;
  state.counters["file_MB"] = static_cast<double>(model.bytes) / 1e6;
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["peak_over_budget"] = peak / (arrays + static_cast<double>(model.bytes));
}
BENCHMARK(BM_UnitLoad)->DenseRange(0, kSpellingCount - 1)->Unit(benchmark::kMillisecond);

void BM_ReferenceLoad(benchmark::State& state) {
  const MaxModel& model = Model(static_cast<int>(state.range(0)));
  Label(state);
  QuietStdout quiet;
  ReferenceModel reference;
  std::string line;
  for (auto _ : state) {
    reference.Clear();
    if (!ReferenceLoad(model.path.c_str(), reference, line)) state.SkipWithError("the model did not load");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * model.bytes));
}
BENCHMARK(BM_ReferenceLoad)->DenseRange(0, kSpellingCount - 1)->Unit(benchmark::kMillisecond);

// Both loaders in turn in the same run, each round the reference once and the
// unit three times; the fastest load of each counts, as other work on the
// machine only ever adds time. speedup = reference time / unit time.
void BM_UnitAgainstReference(benchmark::State& state) {
  const MaxModel& model = Model(static_cast<int>(state.range(0)));
  Label(state);
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  double unit = 1e9, reference = 1e9;
  for (auto _ : state) {
    QuietStdout quiet;
    ReferenceModel loaded;
    std::string line;
    const Clock::time_point start = Clock::now();
    ReferenceLoad(model.path.c_str(), loaded, line);
    reference = std::min(reference, seconds(start, Clock::now()));
    for (int k = 0; k < 3; ++k) {
      const Clock::time_point before = Clock::now();
      FreeModelData();
      SetupModelData(model.path.c_str());
      unit = std::min(unit, seconds(before, Clock::now()));
    }
    if (!SameAsReference(loaded)) state.SkipWithError("the loaders disagree");
  }
  FreeModelData();
  state.counters["unit_ms"] = 1e3 * unit;
  state.counters["reference_ms"] = 1e3 * reference;
  state.counters["speedup"] = reference / unit;
}
BENCHMARK(BM_UnitAgainstReference)->DenseRange(0, kSpellingCount - 1)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  // The program's own heap settings, as it sets them at start (platform/ui/
  // Application.cpp): the heap top is not trimmed below 256 MiB and blocks
  // under 32 MiB come from the heap, so the model arrays reuse its pages.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
