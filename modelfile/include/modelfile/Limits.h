// What a model file can hold and what the loader sets aside for one.
#pragma once

#include <cstdint>

namespace modelfile {

// Indices are 16-bit: a model uses at most this many vertices.
constexpr int64_t kMostVertices = 65536;
// The drawing draws the 3T indices in one call, whose count is a GLsizei, a
// 32-bit int.
constexpr int64_t kMostTriangles = INT32_MAX / 3;
// The arrays the loader takes on trust: far above the largest model worth
// drawing (65,536 vertices and a million triangles take 9 MiB). Counts that
// call for more load only from a file long enough to hold their numbers, so
// that a few bytes cannot make the loader ask for gigabytes.
constexpr int64_t kArrayBudget = int64_t{64} << 20;

// The bytes of the arrays of n vertices and t triangles.
constexpr int64_t ArrayBytes(int64_t n, int64_t t) { return 48 * n + 6 * t; }

}  // namespace modelfile
