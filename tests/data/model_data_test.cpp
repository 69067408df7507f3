// The model data unit: what it stores, prints, refuses and leaves behind.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <string>
#include <vector>

#include "model_test_support.h"

namespace {

class ModelData : public testing::Test {
 protected:
  void SetUp() override { FreeModelData(); }
  void TearDown() override { FreeModelData(); }

  LoadResult Load(const std::string& bytes) { return LoadCatchingOutput(dir_.Write("model.txt", bytes).c_str()); }

  ScratchDir dir_;
};

// A model of 4 vertices and 2 triangles, each number on its own line.
const std::vector<std::string> kSquare = {
    "4",   "2", "0", "0",   "0", "1",   "0", "0",   "1", "1", "0",   "0",   "1", "0",              // positions
    "0",   "0", "1", "0",   "0", "1",   "0", "0",   "1", "0", "0",   "1",                          // normals
    "255", "0", "0", "255", "0", "255", "0", "255", "0", "0", "255", "255", "9", "9", "9", "255",  // colours
    "0",   "0", "1", "0",   "1", "1",   "0", "1",  // texture coordinates
    "0",   "1", "2", "0",   "2", "3",              // indices
};

std::string JoinWith(const std::vector<std::string>& tokens, const std::string& separator) {
  std::string text;
  for (const std::string& token : tokens) text += token + separator;
  return text;
}

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int k = 0; k < times; ++k) text += piece;
  return text;
}

ReferenceModel Snapshot() {
  ReferenceModel model;
  model.vertices = num_model_vertices;
  model.triangles = num_model_indicies;
  const size_t n = static_cast<size_t>(num_model_vertices), t = static_cast<size_t>(num_model_indicies);
  model.positions.assign(model_vertices, model_vertices + 3 * n);
  model.normals.assign(model_normals, model_normals + 3 * n);
  model.colours.assign(model_colours, model_colours + 4 * n);
  model.texcoords.assign(model_texture_coords, model_texture_coords + 2 * n);
  model.indices.assign(model_indicies, model_indicies + 3 * t);
  return model;
}

size_t OpenFileCount() {
  size_t count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

TEST_F(ModelData, CountLineShowsVerticesThenTriangles) {
  struct Case {
    std::string file;
    std::string line;
  } const cases[] = {
      {"0 0\n", "v=0 i=0\n"},
      {JoinWith(kSquare, "\n"), "v=4 i=2\n"},
      {"", "v=0 i=0\n"},                            // nothing read: the counts stay 0
      {"3 x" + std::string(80, ' '), "v=3 i=0\n"},  // the triangle count stays 0
  };
  for (const Case& c : cases) {
    FreeModelData();
    const LoadResult got = Load(c.file);
    EXPECT_EQ(got.result, 1) << Visible(c.file);
    EXPECT_EQ(got.printed, c.line) << Visible(c.file);
  }
}

TEST_F(ModelData, BothCountsZeroLoadsAnEmptyModel) {
  ASSERT_EQ(Load("0 0\n").result, 1);
  EXPECT_EQ(num_model_vertices, 0);
  EXPECT_EQ(num_model_indicies, 0);
}

TEST_F(ModelData, PositionsAreTurnedAndTheRestStoredAsRead) {
  ASSERT_EQ(Load(JoinWith(kSquare, "\n")).result, 1);
  ASSERT_EQ(num_model_vertices, 4);
  ASSERT_EQ(num_model_indicies, 2);
  // File (1, 1, 0) is stored as (1, -0, 1).
  const float third[] = {model_vertices[6], model_vertices[7], model_vertices[8]};
  EXPECT_EQ(third[0], 1.0f);
  EXPECT_EQ(third[1], 0.0f);
  EXPECT_TRUE(std::signbit(third[1]));
  EXPECT_EQ(third[2], 1.0f);
  EXPECT_EQ(model_normals[2], 1.0f);
  EXPECT_EQ(model_colours[10], 255);
  EXPECT_EQ(model_colours[12], 9);
  EXPECT_EQ(model_texture_coords[4], 1.0f);
  EXPECT_EQ(model_indicies[5], 3);

  FreeModelData();
  ASSERT_EQ(Load("1 0\n1 2 3\n1 2 3\n0 0 0 0\n0 0\n").result, 1);
  EXPECT_EQ(model_vertices[0], 1.0f);
  EXPECT_EQ(model_vertices[1], -3.0f);
  EXPECT_EQ(model_vertices[2], 2.0f);
  EXPECT_EQ(model_normals[0], 1.0f);
  EXPECT_EQ(model_normals[1], 2.0f);
  EXPECT_EQ(model_normals[2], 3.0f);
}

TEST_F(ModelData, ColoursKeepTheirLowEightBits) {
  ASSERT_EQ(Load("1 0\n0 0 0\n0 0 0\n0 128 255 256\n0 0\n").result, 1);
  EXPECT_EQ(model_colours[0], 0);
  EXPECT_EQ(model_colours[1], 128);
  EXPECT_EQ(model_colours[2], 255);
  EXPECT_EQ(model_colours[3], 0);
  FreeModelData();
  ASSERT_EQ(Load("1 0\n0 0 0\n0 0 0\n-1 511 4294967296 99999999999999999999\n0 0\n").result, 1);
  EXPECT_EQ(model_colours[0], 255);  // "%u" of -1 is 4294967295
  EXPECT_EQ(model_colours[1], 255);
  EXPECT_EQ(model_colours[2], 0);
  EXPECT_EQ(model_colours[3], 255);  // too large for strtoul: saturates
}

TEST_F(ModelData, IndicesKeepTheirLowSixteenBits) {
  ASSERT_EQ(Load("2 1\n" + Repeat("0 ", 24) + "0 65537 -65535\n").result, 1);
  EXPECT_EQ(model_indicies[0], 0);
  EXPECT_EQ(model_indicies[1], 1);
  EXPECT_EQ(model_indicies[2], 1);
}

// 65535 is the largest vertex number, so it takes a model of 65536 vertices.
TEST_F(ModelData, LargestVertexNumberLoads) {
  std::string text = "65536 1\n";
  for (int k = 0; k < 12 * 65536; ++k) text += "1 ";
  text += "65535 0 -1\n";  // "%d" of -1 is stored as 65535 too
  ASSERT_EQ(Load(text).result, 1);
  EXPECT_EQ(model_indicies[0], 65535);
  EXPECT_EQ(model_indicies[1], 0);
  EXPECT_EQ(model_indicies[2], 65535);
  EXPECT_EQ(model_vertices[3 * 65535 + 1], -1.0f);
}

TEST_F(ModelData, LineEndsAndLayoutDoNotMatter) {
  ASSERT_EQ(Load(JoinWith(kSquare, "\n")).result, 1);
  const ReferenceModel want = Snapshot();
  for (const char* separator : {"\r\n", " ", "\t", "\n\n\n", " \r\n\t\v\f"}) {
    FreeModelData();
    ASSERT_EQ(Load(JoinWith(kSquare, separator)).result, 1) << Visible(separator);
    EXPECT_TRUE(ModelEquals(want)) << Visible(separator);
  }
  FreeModelData();
  ASSERT_EQ(Load(JoinWith(kSquare, "\n") + "and then 7 8 9 some words x\n").result, 1);
  EXPECT_TRUE(ModelEquals(want)) << "text after the last index";
}

// Values the C library's formatted input stores for odd spellings, here as
// the first normal of a one-vertex model, the rest following in order.
TEST_F(ModelData, StoresWhatFscanfStoresForOddSpellings) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* normals;  // written after "1 0 0 0 0"
    float want[3];
  } const cases[] = {
      {"+1.5 -2 3", {1.5f, -2, 3}},
      {"1e 2 3", {1, 2, 3}},  // the exponent mark is read and ignored
      {"1e+ 2 3", {1, 2, 3}},
      {". 2 3", {0, 2, 3}},  // fails, but the next number reads
      {"- 2 3", {0, 2, 3}},
      {"-. 2 3", {0, 2, 3}},
      {"x 2 3", {0, 0, 0}},  // stops every later conversion
      {"e5 2 3", {0, 0, 0}},
      {"nan(123) 2 3", {nan, 0, 0}},  // "nan", then stuck at "("
      {"1e39 1e-46 -1e39", {inf, 0, -inf}},
      {"0x1.8p3 INF -Infinity", {12, inf, -inf}},
      {"1.5.5 2", {1.5f, 0.5f, 2}},
      {"1-2+3", {1, -2, 3}},
      {"16777217 0.1 3.4028235e38", {16777216, 0.1f, 3.4028235e38f}},
  };
  for (const Case& c : cases) {
    FreeModelData();
    const std::string file = std::string("1 0 0 0 0 ") + c.normals + std::string(40, ' ');
    ASSERT_EQ(Load(file).result, 1) << c.normals;
    for (int k = 0; k < 3; ++k) {
      const float got = model_normals[k];
      if (std::isnan(c.want[k])) {
        EXPECT_TRUE(std::isnan(got)) << c.normals << " [" << k << "]";
      } else {
        EXPECT_EQ(got, c.want[k]) << c.normals << " [" << k << "]";
      }
    }
  }
}

// A file that ends early or holds a token that is not a number still loads;
// what it does not supply is zero, so every index is a vertex.
TEST_F(ModelData, MissingValuesAreZero) {
  ASSERT_EQ(Load("1 1\n1 2" + std::string(40, ' ')).result, 1);
  EXPECT_EQ(model_vertices[0], 1.0f);
  EXPECT_EQ(model_vertices[1], 0.0f);
  EXPECT_EQ(model_vertices[2], 2.0f);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(model_indicies[k], 0);

  FreeModelData();
  ASSERT_EQ(Load("2 1\n1 2 3 4 oops 6" + std::string(50, ' ') + "1 1 1\n").result, 1);
  EXPECT_EQ(model_vertices[3], 4.0f);
  EXPECT_EQ(model_vertices[5], 0.0f);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(model_indicies[k], 0) << "after the bad token nothing is read";
}

TEST_F(ModelData, RefusedFilesLeaveAnEmptyModel) {
  struct Case {
    const char* why;
    std::string file;
    const char* line;
  } const cases[] = {
      {"negative vertex count", "-1 0\n", "v=-1 i=0\n"},
      {"negative triangle count", "0 -3\n", "v=0 i=-3\n"},
      {"counts over the budget, too large for the file", "10000000 0\n1 2 3\n", "v=10000000 i=0\n"},
      {"largest counts", "2147483647 2147483647\n", "v=2147483647 i=2147483647\n"},
      {"index equal to the vertex count", "1 1 " + Repeat("0 ", 12) + "0 1 0\n", "v=1 i=1\n"},
      {"index wrapping to a large vertex number", "1 1 " + Repeat("0 ", 12) + "0 0 -1\n", "v=1 i=1\n"},
      {"triangles without vertices", "0 1 0 0 0\n", "v=0 i=1\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Load(JoinWith(kSquare, "\n")).result, 1);
    FreeModelData();
    const LoadResult got = Load(c.file);
    EXPECT_EQ(got.result, 0) << c.why;
    EXPECT_EQ(got.printed, c.line) << c.why;
    EXPECT_TRUE(ModelIsEmpty()) << c.why;
  }
}

// A file that ends early loads: the values it does not hold are 0, however
// many the counts call for, up to the loader's budget.
TEST_F(ModelData, ShortFilesLoadWithWhatIsNotThereAsZero) {
  struct Case {
    std::string file;
    int32_t vertices, triangles;
  } const cases[] = {
      {"4 2", 4, 2},
      {"4 2\n", 4, 2},
      {"1 0" + Repeat(" 0", 11), 1, 0},
      {"3 1\n1 2 3 4", 3, 1},
      {"60000 90000\n1 2 3\n", 60000, 90000},
  };
  for (const Case& c : cases) {
    FreeModelData();
    const LoadResult got = LoadCatchingOutput(dir_.Write("short.txt", c.file).c_str());
    ASSERT_EQ(got.result, 1) << Visible(c.file);
    EXPECT_EQ(got.errors, "") << Visible(c.file);
    EXPECT_EQ(num_model_vertices, c.vertices);
    EXPECT_EQ(num_model_indicies, c.triangles);
    ReferenceModel want;
    std::string line;
    ASSERT_EQ(ReferenceLoad(dir_.Path("short.txt").c_str(), want, line), 1);
    EXPECT_TRUE(ModelEquals(want)) << Visible(c.file);
  }
}

TEST_F(ModelData, FilesThatCannotBeReadChangeNothing) {
  ASSERT_EQ(Load(JoinWith(kSquare, "\n")).result, 1);
  const ReferenceModel loaded = Snapshot();
  const float* const positions = model_vertices;
  const std::string missing = dir_.Path("no-such-file.txt");
  const std::string directory = dir_.Path("a-directory");
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  // /proc/self/mem opens but its first page cannot be read, even by root.
  for (const std::string& path : {missing, directory, std::string("/proc/self/mem"), std::string("")}) {
    const LoadResult got = LoadCatchingOutput(path.c_str());
    EXPECT_EQ(got.result, 0) << path;
    EXPECT_EQ(got.printed, "") << path;
    EXPECT_TRUE(ModelEquals(loaded)) << path;
    EXPECT_EQ(model_vertices, positions) << path;
  }
  FreeModelData();
  EXPECT_EQ(LoadCatchingOutput(missing.c_str()).result, 0);
  EXPECT_TRUE(ModelIsEmpty());
}

TEST_F(ModelData, FileWithoutReadPermission) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = dir_.Write("locked.txt", "0 0\n");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  EXPECT_EQ(LoadCatchingOutput(path.c_str()).result, 0);
  EXPECT_TRUE(ModelIsEmpty());
}

TEST_F(ModelData, FreeTwiceChangesNothing) {
  ASSERT_EQ(Load(JoinWith(kSquare, " ")).result, 1);
  FreeModelData();
  EXPECT_TRUE(ModelIsEmpty());
  FreeModelData();
  EXPECT_TRUE(ModelIsEmpty());
}

// Counts the unit's live heap blocks and fails the allocation numbered fail_at.
struct FailingHeap {
  static inline int calls = 0;
  static inline int live = 0;
  static inline int fail_at = -1;
  static void* Alloc(size_t bytes) {
    if (calls++ == fail_at) return nullptr;
    void* block = std::malloc(bytes);
    if (block != nullptr) ++live;
    return block;
  }
  static void Free(void* block) {
    if (block != nullptr) --live;
    std::free(block);
  }
};

class HeapSeam {
 public:
  explicit HeapSeam(int fail_at) {
    FailingHeap::calls = FailingHeap::live = 0;
    FailingHeap::fail_at = fail_at;
    model_data_alloc = FailingHeap::Alloc;
    model_data_free = FailingHeap::Free;
  }
  ~HeapSeam() {
    model_data_alloc = saved_alloc_;
    model_data_free = saved_free_;
  }

 private:
  void* (*saved_alloc_)(size_t) = model_data_alloc;
  void (*saved_free_)(void*) = model_data_free;
};

TEST_F(ModelData, FailedAllocationLeavesAnEmptyModel) {
  const std::string path = dir_.Write("square.txt", JoinWith(kSquare, "\n"));
  // Allocation 0 is the file's text; 1 to 5 are the arrays.
  for (int fail_at = 0; fail_at <= 5; ++fail_at) {
    FreeModelData();
    HeapSeam seam(fail_at);
    const LoadResult got = LoadCatchingOutput(path.c_str());
    EXPECT_EQ(got.result, 0) << "allocation " << fail_at;
    EXPECT_EQ(got.printed, fail_at == 0 ? "" : "v=4 i=2\n") << "allocation " << fail_at;
    EXPECT_TRUE(ModelIsEmpty()) << "allocation " << fail_at;
    EXPECT_EQ(FailingHeap::live, 0) << "allocation " << fail_at;
  }
  HeapSeam seam(-1);
  ASSERT_EQ(LoadCatchingOutput(path.c_str()).result, 1);
  EXPECT_EQ(FailingHeap::live, 5) << "the five arrays, and not the text";
  FreeModelData();
  EXPECT_EQ(FailingHeap::live, 0);
}

// A load over a model that was not freed replaces it without leaking it.
TEST_F(ModelData, LoadOverALoadedModel) {
  HeapSeam seam(-1);
  ASSERT_EQ(Load(JoinWith(kSquare, "\n")).result, 1);
  ASSERT_EQ(Load("1 0 1 2 3 0 0 1 1 2 3 4 0.5 0.5\n").result, 1);
  EXPECT_EQ(num_model_vertices, 1);
  EXPECT_EQ(num_model_indicies, 0);
  EXPECT_EQ(model_vertices[1], -3.0f);
  EXPECT_EQ(FailingHeap::live, 5);
}

TEST_F(ModelData, NoFileLeftOpen) {
  const std::string directory = dir_.Path("d");
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  const std::string paths[] = {
      dir_.Path("missing"),
      directory,
      "/proc/self/mem",
      dir_.Write("negative.txt", "-1 0\n"),
      dir_.Write("large.txt", "99999 0\n"),
      dir_.Write("index.txt", "1 1 " + Repeat("0 ", 12) + "7 7 7\n"),
      dir_.Write("good.txt", JoinWith(kSquare, " ")),
  };
  LoadCatchingOutput(paths[6].c_str());  // opens the helper's own output sink, once
  const size_t before = OpenFileCount();
  for (int round = 0; round < 100; ++round) {
    for (const std::string& path : paths) {
      FreeModelData();
      LoadCatchingOutput(path.c_str());
    }
    HeapSeam seam(round % 6);
    FreeModelData();
    LoadCatchingOutput(paths[6].c_str());
  }
  EXPECT_EQ(OpenFileCount(), before);
}

// Records the largest block the unit asks for.
struct LargestHeap {
  static inline size_t largest = 0;
  static void* Alloc(size_t bytes) {
    largest = std::max(largest, bytes);
    return bytes > (size_t{64} << 20) ? nullptr : std::malloc(bytes);
  }
};

class LargestSeam {
 public:
  LargestSeam() {
    LargestHeap::largest = 0;
    model_data_alloc = LargestHeap::Alloc;
  }
  ~LargestSeam() { model_data_alloc = saved_; }

 private:
  void* (*saved_)(size_t) = model_data_alloc;
};

// Anything but a regular file is refused before it is read: a named pipe or
// a pipe would block the load for ever, a device would stream without end.
// One line on standard error names the path (none for a directory, which
// was always refused quietly); nothing else is printed.
TEST_F(ModelData, NotARegularFileIsRefusedAtOnce) {
  const std::string fifo = dir_.Path("model.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string pipe_path = "/proc/self/fd/" + std::to_string(ends[0]);
  const std::string directory = dir_.Path("model.d");
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  struct Case {
    std::string path;
    const char* what;
  } const cases[] = {
      {fifo, "a pipe"},
      {pipe_path, "a pipe"},
      {"/dev/zero", "a character device"},
      {directory, nullptr},
  };
  // Lets a load that waits on a pipe go on, so that the test fails instead
  // of hanging.
  const auto unblock = [&] {
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    close(ends[1]);
    ends[1] = -1;
  };
  for (const Case& c : cases) {
    FreeModelData();
    LargestSeam seam;
    std::future<LoadResult> load = std::async(std::launch::async, [&] { return LoadCatchingOutput(c.path.c_str()); });
    const bool blocked = load.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
    if (blocked) unblock();
    const LoadResult got = load.get();
    EXPECT_FALSE(blocked) << c.path << " blocks the load";
    EXPECT_EQ(got.result, 0) << c.path;
    EXPECT_EQ(got.printed, "") << c.path;
    EXPECT_EQ(got.errors, c.what ? "model file " + c.path + " is " + c.what + ", not read\n" : "") << c.path;
    EXPECT_LT(LargestHeap::largest, size_t{1} << 20) << c.path << " was read";
    EXPECT_TRUE(ModelIsEmpty()) << c.path;
  }
  if (ends[1] >= 0) close(ends[1]);
  close(ends[0]);
}

// A hole in a sparse file reads as NUL bytes, where every conversion stops:
// the file loads as the same file with the zeros written. Counts over the
// budget are taken only from a file long enough to spell their numbers, holes
// and all; whatever the file, a triangle count whose 3T indices one drawing
// call cannot take is refused.
TEST_F(ModelData, SparseFileLoadsAsItsZeros) {
  struct Case {
    const char* counts;
    int64_t length;
    int result;
    const char* error;  // a part of the line on standard error, or "" for none
    size_t most;        // the largest block the load may ask for
  } const cases[] = {
      {"1 715827883\n", int64_t{5} << 30, 0, "more than one drawing call takes", size_t{1} << 20},
      {"1000 1000\n", int64_t{1} << 20, 1, "", size_t{1} << 20},
      {"100000 0\n", int64_t{5} << 30, 1, "", size_t{4} << 20},
      {"10000000 0\n", int64_t{1} << 20, 0, "bytes before the file's first hole can hold", size_t{1} << 20},
      // Long enough, but a hole from the first block on.
      {"1 715827882\n", int64_t{5} << 30, 0, "before the file's first hole can hold", size_t{1} << 20},
  };
  for (const Case& c : cases) {
    const std::string path = dir_.Write("sparse.txt", c.counts);
    ASSERT_EQ(truncate(path.c_str(), c.length), 0);
    const int fd = open(path.c_str(), O_RDONLY);
    const off_t hole = lseek(fd, 0, SEEK_HOLE);
    close(fd);
    if (hole == c.length) GTEST_SKIP() << "the file system keeps no holes";
    FreeModelData();
    LargestSeam seam;
    const LoadResult got = LoadCatchingOutput(path.c_str());
    EXPECT_EQ(got.result, c.result) << c.counts;
    EXPECT_EQ(got.errors.empty(), *c.error == 0) << got.errors;
    EXPECT_NE(got.errors.find(c.error), std::string::npos) << got.errors;
    EXPECT_LE(LargestHeap::largest, c.most) << c.counts;
    if (c.result == 0) {
      EXPECT_TRUE(ModelIsEmpty()) << c.counts;
    }
    if (c.length > (int64_t{64} << 20) || c.result == 0) continue;
    // The same file with its zeros written loads alike.
    const std::string written =
        dir_.Write("written.txt", std::string(c.counts) + std::string(c.length - std::strlen(c.counts), '\0'));
    ReferenceModel want;
    std::string line;
    ASSERT_EQ(ReferenceLoad(written.c_str(), want, line), 1);
    EXPECT_TRUE(ModelEquals(want)) << c.counts;
  }
  // The same counts with their numbers after them, a hole further on: what
  // lies before the hole is read as ever.
  const std::string path = dir_.Write("tail.txt", JoinWith(kSquare, " "));
  ASSERT_EQ(truncate(path.c_str(), int64_t{1} << 30), 0);
  ASSERT_EQ(LoadCatchingOutput(path.c_str()).result, 1);
  ReferenceModel want;
  std::string line;
  ASSERT_EQ(ReferenceLoad(path.c_str(), want, line), 1);
  EXPECT_TRUE(ModelEquals(want));
}

}  // namespace
