// The model file loader: reads a model file into plain arrays, every value
// bit for bit what the C library's fscanf with "%d", "%f" or "%u" would
// store, and says whether the file loads and, when not, why.
#pragma once

#include <cstdint>

namespace modelfile {

// The arrays of one model, in the viewer's axes (positions turned).
struct Arrays {
  int32_t vertices = 0;         // N
  int32_t triangles = 0;        // T
  float* positions = nullptr;   // 3N
  float* normals = nullptr;     // 3N
  uint8_t* colours = nullptr;   // 4N
  float* texcoords = nullptr;   // 2N
  uint16_t* indices = nullptr;  // 3T
};

enum class Verdict {
  kLoaded,
  kNotOpened,         // cannot be opened, or is not a regular file: nothing is read, the arrays are as they were
  kUnreadable,        // a read failed
  kNegativeCount,     // a count below zero
  kTooManyTriangles,  // more than one drawing call takes
  kNoMemory,          // the arrays could not be had, or are over budget for a file too short to hold them
  kIndexOutOfRange,   // an index, as stored, is not below N
};

struct Outcome {
  Verdict verdict = Verdict::kNotOpened;
  int64_t badIndex = -1;  // kIndexOutOfRange: where the first such index is among the 3T
  int64_t fileSize = 0;   // the file's length
};

// Loads path into arrays, releasing what they held. Counts the file does not
// give stay as they were, as fscanf leaves them; counts read are kept
// whatever the outcome, and the arrays are released unless the file loaded.
// With `speak`, prints "v=%d i=%d\n" with the counts to standard output, and
// why a file is not read (a pipe, counts over the budget) on standard error,
// as the viewer does; silent otherwise.
Outcome Load(const char* path, Arrays& arrays, bool speak);
// Releases the arrays and leaves them empty, counts too. Safe on empty arrays.
void Release(Arrays& arrays);

}  // namespace modelfile
