// Helpers the model data tests share: scratch files, the loader's count line
// caught from standard output, and a comparison of the model globals with a
// reference model.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "data.h"
#include "reference_loader.h"

// The unit's seams (data.cpp): where its memory comes from, and how much of
// a file it reads at a time.
extern void* (*model_data_alloc)(size_t bytes);
extern void (*model_data_free)(void* block);
extern size_t model_data_chunk;
extern int model_data_narrower_scan;

// A directory of scratch files, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelmira-data-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Writes bytes to the file name in the directory and answers its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string file = (path_ / name).string();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
  }
  std::string Path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A file in memory with a path, much quicker to rewrite thousands of times
// than a file on disk.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("model", MFD_CLOEXEC)), path_("/proc/self/fd/" + std::to_string(fd_)) {
    if (fd_ < 0) std::abort();
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Makes bytes the whole file and answers its path.
  const std::string& Write(const std::string& bytes) {
    if (ftruncate(fd_, 0) != 0 || pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
      std::abort();
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

// What one SetupModelData call answered and printed, on standard output and
// on standard error.
struct LoadResult {
  int result;
  std::string printed;
  std::string errors;
};

// Runs SetupModelData with standard output and standard error caught in
// memory.
inline LoadResult LoadCatchingOutput(const char* path) {
  static const int out_sink = memfd_create("stdout", MFD_CLOEXEC);
  static const int error_sink = memfd_create("stderr", MFD_CLOEXEC);
  const auto begin = [](int sink, int fd) {
    if (sink < 0 || ftruncate(sink, 0) != 0 || lseek(sink, 0, SEEK_SET) != 0) std::abort();
    const int saved = dup(fd);
    if (saved < 0) std::abort();
    dup2(sink, fd);
    return saved;
  };
  const auto end = [](int sink, int fd, int saved) {
    dup2(saved, fd);
    close(saved);
    std::string caught(static_cast<size_t>(lseek(sink, 0, SEEK_END)), '\0');
    if (pread(sink, caught.data(), caught.size(), 0) < 0) caught.clear();
    return caught;
  };
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = begin(out_sink, STDOUT_FILENO);
  const int saved_error = begin(error_sink, STDERR_FILENO);
  const int result = SetupModelData(path);
  std::fflush(stdout);
  std::fflush(stderr);
  std::string errors = end(error_sink, STDERR_FILENO, saved_error);
  std::string printed = end(out_sink, STDOUT_FILENO, saved_out);
  return {result, printed, errors};
}

// Bitwise equality of an array of the unit with a reference vector.
template <class T>
testing::AssertionResult SameArray(const char* name, const T* array, const std::vector<T>& want) {
  if (want.empty()) return testing::AssertionSuccess();
  if (array == nullptr) return testing::AssertionFailure() << name << " is missing";
  for (size_t k = 0; k < want.size(); ++k) {
    if (std::memcmp(&array[k], &want[k], sizeof(T)) != 0) {
      return testing::AssertionFailure() << name << "[" << k << "] is " << +array[k] << ", want " << +want[k];
    }
  }
  return testing::AssertionSuccess();
}

// The model globals hold exactly what the reference model holds.
inline testing::AssertionResult ModelEquals(const ReferenceModel& want) {
  if (num_model_vertices != want.vertices || num_model_indicies != want.triangles) {
    return testing::AssertionFailure() << "counts " << num_model_vertices << ", " << num_model_indicies << ", want "
                                       << want.vertices << ", " << want.triangles;
  }
  for (auto result :
       {SameArray("positions", model_vertices, want.positions), SameArray("normals", model_normals, want.normals),
        SameArray("colours", model_colours, want.colours),
        SameArray("texture coordinates", model_texture_coords, want.texcoords),
        SameArray("indices", model_indicies, want.indices)}) {
    if (!result) return result;
  }
  return testing::AssertionSuccess();
}

inline bool ModelIsEmpty() {
  return num_model_vertices == 0 && num_model_indicies == 0 && model_vertices == nullptr && model_normals == nullptr &&
         model_colours == nullptr && model_texture_coords == nullptr && model_indicies == nullptr;
}

// Shows bytes with control characters spelled out, for failure messages.
inline std::string Visible(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}
