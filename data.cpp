// The model data unit: the model arrays and the load that fills them. A model
// file is read a large chunk at a time (data/file_source) and its numbers are
// converted by the fast scan (data/fast_scan), which leaves every spelling it
// cannot prove it converts as fscanf would to the exact scan
// (data/exact_scan); every value stored is bit for bit what fscanf with "%d",
// "%f" or "%u" would store.
#include "data.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/exact_scan.h"
#include "data/fast_scan.h"
#include "data/file_source.h"
#include "data/heap.h"

int32_t num_model_vertices = 0;
int32_t num_model_indicies = 0;
float* model_vertices = nullptr;
float* model_normals = nullptr;
uint8_t* model_colours = nullptr;
float* model_texture_coords = nullptr;
uint16_t* model_indicies = nullptr;

// Every heap block of the unit comes from and goes back through these, so a
// test can make an allocation fail and a benchmark can count the bytes.
void* (*model_data_alloc)(size_t bytes) = [](size_t bytes) { return std::malloc(bytes); };
void (*model_data_free)(void* block) = [](void* block) { std::free(block); };

namespace {

using model_data::Got;
using model_data::Source;

// The file's (x, y, z) becomes (x, -z, y): a quarter turn about x. Negated by
// the bit, as the C library's negation does, NaNs too.
void TurnPositions(float* positions, size_t n) {
  for (size_t v = 0; v < n; ++v) {
    float* const p = positions + 3 * v;
    uint32_t y, z;
    std::memcpy(&y, p + 1, sizeof y);
    std::memcpy(&z, p + 2, sizeof z);
    z ^= 0x80000000;
    std::memcpy(p + 1, &z, sizeof z);
    std::memcpy(p + 2, &y, sizeof y);
  }
}

void ReadArrays(Source& in, size_t n, size_t t) {
  model_data::ReadPositions(in, 3 * n, model_vertices);
  TurnPositions(model_vertices, n);
  model_data::ReadFloats(in, 3 * n, model_normals);
  model_data::ReadLowBytes(in, 4 * n, model_colours);
  model_data::ReadFloats(in, 2 * n, model_texture_coords);
  model_data::ReadLowShorts(in, 3 * t, model_indicies);
}

// Every number takes at least one character and a separator, bar the last;
// counts the rest of the file cannot hold are refused before anything is
// allocated for them.
bool FitsFile(int64_t n, int64_t t, int64_t rest) {
  const int64_t numbers = 12 * n + 3 * t;
  return numbers == 0 || 2 * numbers - 1 <= rest;
}

// Not cleared: ReadArrays stores every element, those the file does not
// supply as 0, so the pages are written once.
template <class T>
bool Allocate(T*& array, int64_t count) {
  array = static_cast<T*>(model_data_alloc(static_cast<size_t>(count) * sizeof(T)));
  return array != nullptr || count == 0;
}

void ReleaseArrays() {
  model_data_free(model_vertices);
  model_data_free(model_normals);
  model_data_free(model_colours);
  model_data_free(model_texture_coords);
  model_data_free(model_indicies);
  model_vertices = model_normals = model_texture_coords = nullptr;
  model_colours = nullptr;
  model_indicies = nullptr;
}

bool IndicesBelow(int64_t n, int64_t t) {
  if (t == 0 || n > 0xffff) return true;
  if (n == 0) return false;
  const int64_t count = 3 * t;
  int64_t k = 0;
  bool below = true;
#if defined(__SSE2__)
  // Eight at a time: an index at or above n leaves something after a
  // saturating subtraction of n - 1.
  const __m128i last = _mm_set1_epi16(static_cast<short>(n - 1));
  __m128i over = _mm_setzero_si128();
  for (; k + 8 <= count; k += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(model_indicies + k));
    over = _mm_or_si128(over, _mm_subs_epu16(x, last));
  }
  below = _mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())) == 0xffff;
#endif
  for (; k < count; ++k) below &= model_indicies[k] < n;
  return below;
}

// The drawing draws the 3T indices in one call, whose count is a GLsizei, a
// 32-bit int.
constexpr int64_t kMostTriangles = INT32_MAX / 3;

int Load(const char* path, Source& in) {
  uint32_t count;
  if (model_data::ScanInt(in, true, count) == Got::kValue) num_model_vertices = static_cast<int32_t>(count);
  if (model_data::ScanInt(in, true, count) == Got::kValue) num_model_indicies = static_cast<int32_t>(count);
  std::printf("v=%d i=%d\n", num_model_vertices, num_model_indicies);
  const int64_t n = num_model_vertices;
  const int64_t t = num_model_indicies;
  // A model left by a caller who did not free it first would leak otherwise.
  ReleaseArrays();
  if (t > kMostTriangles) {
    std::fprintf(stderr, "model file %s: %lld triangles are more than one drawing call takes (%lld)\n", path,
                 static_cast<long long>(t), static_cast<long long>(kMostTriangles));
    return 0;
  }
  // The elements the file does not supply get the value 0, which is also a
  // valid vertex number whenever there are vertices.
  const bool ready = !in.failed && n >= 0 && t >= 0 && FitsFile(n, t, in.Rest()) && Allocate(model_vertices, 3 * n) &&
                     Allocate(model_normals, 3 * n) && Allocate(model_colours, 4 * n) &&
                     Allocate(model_texture_coords, 2 * n) && Allocate(model_indicies, 3 * t);
  if (!ready) return 0;
  ReadArrays(in, static_cast<size_t>(n), static_cast<size_t>(t));
  // The drawing uses every index as a vertex number.
  return !in.failed && IndicesBelow(n, t) ? 1 : 0;
}

}  // namespace

int SetupModelData(const char* path) {
  Source in;
  if (path == nullptr || !model_data::Open(path, in)) return 0;
  const int loaded = Load(path, in);
  model_data::Close(in);
  if (!loaded) FreeModelData();
  return loaded;
}

void FreeModelData() {
  num_model_vertices = 0;
  num_model_indicies = 0;
  ReleaseArrays();
}
