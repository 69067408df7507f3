// Feeds arbitrary bytes to the model loader as a file. Whatever the bytes,
// the loader must not crash, leak or trip a sanitizer, a failed load must leave
// the model empty, and a model it takes must be one the drawing can use.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data.h"

namespace {

int file = -1;
std::string path;
volatile float sink;  // keeps the reads of every element

void Require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "model_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The loader's count line on every input would drown the fuzzer's report.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  file = memfd_create("model", MFD_CLOEXEC);
  Require(file >= 0, "no memory file");
  path = "/proc/self/fd/" + std::to_string(file);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Require(ftruncate(file, 0) == 0 && pwrite(file, data, size, 0) == static_cast<ssize_t>(size), "cannot write");
  const int loaded = SetupModelData(path.c_str());
  const int64_t n = num_model_vertices, t = num_model_indicies;
  if (loaded == 0) {
    Require(n == 0 && t == 0 && model_vertices == nullptr && model_normals == nullptr && model_colours == nullptr &&
                model_texture_coords == nullptr && model_indicies == nullptr,
            "a failed load left a model behind");
  } else {
    Require(loaded == 1 && n >= 0 && t >= 0, "odd result or counts");
    if (n > 0 && t > 0) {
      Require(model_vertices && model_normals && model_colours && model_texture_coords && model_indicies,
              "an array is missing");
      // Touch every element, so that the sanitizer checks the lengths too.
      float sum = 0;
      for (int64_t k = 0; k < 3 * n; ++k) sum += model_vertices[k] + model_normals[k];
      for (int64_t k = 0; k < 2 * n; ++k) sum += model_texture_coords[k];
      for (int64_t k = 0; k < 4 * n; ++k) sum += model_colours[k];
      for (int64_t k = 0; k < 3 * t; ++k) Require(model_indicies[k] < n, "an index is not a vertex");
      sink = sum;
    }
  }
  FreeModelData();
  return 0;
}
