// A model file is read a large chunk at a time (file_source) and its numbers
// are converted by the fast scan, which leaves every spelling it cannot prove
// it converts as fscanf would to the exact scan; every value stored is bit
// for bit what fscanf with "%d", "%f" or "%u" would store.
#include "modelfile/Load.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exact_scan.h"
#include "fast_scan.h"
#include "file_source.h"
#include "heap.h"
#include "modelfile/Limits.h"

// Every heap block of the library comes from and goes back through these, so
// a test can make an allocation fail and a benchmark can count the bytes.
void* (*model_data_alloc)(size_t bytes) = [](size_t bytes) { return std::malloc(bytes); };
void (*model_data_free)(void* block) = [](void* block) { std::free(block); };

namespace modelfile {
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

void ReadArrays(Source& in, Arrays& a, size_t n, size_t t) {
  model_data::ReadPositions(in, 3 * n, a.positions);
  TurnPositions(a.positions, n);
  model_data::ReadFloats(in, 3 * n, a.normals);
  model_data::ReadLowBytes(in, 4 * n, a.colours);
  model_data::ReadFloats(in, 2 * n, a.texcoords);
  model_data::ReadLowShorts(in, 3 * t, a.indices);
}

// Counts over the budget are taken only from a file that can spell their
// numbers: each takes at least one character and a separator, bar the last.
// A hole reads as NUL bytes, which no conversion gets past, so only what lies
// before a file's first hole can: a few bytes on disk cannot make the loader
// ask for gigabytes, however long the file says it is.
bool Affordable(int64_t n, int64_t t, int64_t rest) {
  if (ArrayBytes(n, t) <= kArrayBudget) return true;
  return 2 * (12 * n + 3 * t) - 1 <= rest;
}

// Not cleared: ReadArrays stores every element, those the file does not
// supply as 0, so the pages are written once.
template <class T>
bool Allocate(T*& array, int64_t count) {
  array = static_cast<T*>(model_data_alloc(static_cast<size_t>(count) * sizeof(T)));
  return array != nullptr || count == 0;
}

void ReleaseArrays(Arrays& a) {
  model_data_free(a.positions);
  model_data_free(a.normals);
  model_data_free(a.colours);
  model_data_free(a.texcoords);
  model_data_free(a.indices);
  a.positions = a.normals = a.texcoords = nullptr;
  a.colours = nullptr;
  a.indices = nullptr;
}

bool IndicesBelow(const uint16_t* indices, int64_t n, int64_t t) {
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
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + k));
    over = _mm_or_si128(over, _mm_subs_epu16(x, last));
  }
  below = _mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())) == 0xffff;
#endif
  for (; k < count; ++k) below &= indices[k] < n;
  return below;
}

int64_t FirstIndexNotBelow(const uint16_t* indices, int64_t n, int64_t t) {
  for (int64_t k = 0; k < 3 * t; ++k)
    if (indices[k] >= n) return k;
  return -1;
}

Outcome Read(const char* path, Source& in, Arrays& a, bool speak) {
  Outcome outcome{Verdict::kLoaded, -1, in.size};
  uint32_t count;
  if (model_data::ScanInt(in, true, count) == Got::kValue) a.vertices = static_cast<int32_t>(count);
  if (model_data::ScanInt(in, true, count) == Got::kValue) a.triangles = static_cast<int32_t>(count);
  if (speak) std::printf("v=%d i=%d\n", a.vertices, a.triangles);
  const int64_t n = a.vertices;
  const int64_t t = a.triangles;
  if (in.failed) {
    outcome.verdict = Verdict::kUnreadable;
    return outcome;
  }
  if (n < 0 || t < 0) {
    outcome.verdict = Verdict::kNegativeCount;
    return outcome;
  }
  if (t > kMostTriangles) {
    if (speak)
      std::fprintf(stderr, "model file %s: %lld triangles are more than one drawing call takes (%lld)\n", path,
                   static_cast<long long>(t), static_cast<long long>(kMostTriangles));
    outcome.verdict = Verdict::kTooManyTriangles;
    return outcome;
  }
  const bool affordable = Affordable(n, t, in.HeldRest());
  if (!affordable && speak) {
    std::fprintf(
        stderr,
        "model file %s: %lld vertices and %lld triangles take %lld bytes, more than %s %lld bytes %s; not loaded\n",
        path, static_cast<long long>(n), static_cast<long long>(t), static_cast<long long>(ArrayBytes(n, t)),
        in.held < in.size ? "the" : "a file of", static_cast<long long>(in.held),
        in.held < in.size ? "before the file's first hole can hold" : "can hold");
  }
  // The elements the file does not supply get the value 0, which is also a
  // valid vertex number whenever there are vertices.
  const bool allocated = affordable && Allocate(a.positions, 3 * n) && Allocate(a.normals, 3 * n) &&
                         Allocate(a.colours, 4 * n) && Allocate(a.texcoords, 2 * n) && Allocate(a.indices, 3 * t);
  if (affordable && !allocated && speak) {
    std::fprintf(stderr, "model file %s: not enough memory for %lld vertices and %lld triangles (%lld bytes)\n", path,
                 static_cast<long long>(n), static_cast<long long>(t), static_cast<long long>(ArrayBytes(n, t)));
  }
  if (!allocated) {
    outcome.verdict = Verdict::kNoMemory;
    return outcome;
  }
  ReadArrays(in, a, static_cast<size_t>(n), static_cast<size_t>(t));
  if (in.failed) {
    outcome.verdict = Verdict::kUnreadable;
  } else if (!IndicesBelow(a.indices, n, t)) {
    // The drawing uses every index as a vertex number.
    outcome.verdict = Verdict::kIndexOutOfRange;
    outcome.badIndex = FirstIndexNotBelow(a.indices, n, t);
  }
  return outcome;
}

}  // namespace

Outcome Load(const char* path, Arrays& arrays, bool speak) {
  Source in;
  if (path == nullptr || !model_data::Open(path, in, speak)) return Outcome{};
  // Arrays left by a caller who did not release them first would leak otherwise.
  ReleaseArrays(arrays);
  const Outcome outcome = Read(path, in, arrays, speak);
  model_data::Close(in);
  if (outcome.verdict != Verdict::kLoaded) ReleaseArrays(arrays);
  return outcome;
}

void Release(Arrays& arrays) {
  arrays.vertices = 0;
  arrays.triangles = 0;
  ReleaseArrays(arrays);
}

}  // namespace modelfile
