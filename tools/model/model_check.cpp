#include "model_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

std::string WhyUnreadable(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return std::string("cannot open: ") + std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory, not a model file";
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot open: ") + std::strerror(errno);
  // One block tells whether the file can be read; an enormous file is not read through.
  char block[65536];
  ssize_t got;
  do got = read(fd, block, sizeof block);
  while (got < 0 && errno == EINTR);
  const int error = errno;
  close(fd);
  if (got < 0) return std::string("cannot read: ") + std::strerror(error);
  return "";
}

namespace {

std::string Format(const char* format, auto... values) {
  char line[512];
  std::snprintf(line, sizeof line, format, values...);
  return line;
}

// One number's place in the file, named only when something is wrong with it.
struct Field {
  const char* kind;  // "position %s of vertex %d", say
  const char* part;
  int number;  // -1 for the counts
  std::string Name() const { return Format(kind, part, number); }
};

// Walks the fields of a model file in the loader's order and keeps the first
// finding of each kind.
class Examiner {
 public:
  Examiner(FILE* file, std::string text, int64_t size) : file_(file), text_(std::move(text)), size_(size) {}

  ModelFindings Run() {
    if (text_.empty()) {
      Problem("the file is empty; it loads as an empty model");
      return std::move(findings_);
    }
    if (text_.compare(0, 3, "\xef\xbb\xbf") == 0)
      Problem("the file starts with a UTF-8 byte order mark, which is not a number; save it without one");
    int32_t n = 0, t = 0;
    bool converted;
    const long n_at = Read("%d", &n, {"vertex count%s", "", -1}, converted);
    const long t_at = Read("%d", &t, {"triangle count%s", "", -1}, converted);
    if (n < 0) return Refuse(Format("%s: the vertex count %d is negative", Where(n_at).c_str(), n));
    if (t < 0) return Refuse(Format("%s: the triangle count %d is negative", Where(t_at).c_str(), t));
    const int64_t numbers = 12 * int64_t{n} + 3 * int64_t{t};
    const int64_t rest = size_ - std::ftell(file_);
    if (numbers > 0 && 2 * numbers - 1 > rest) {
      return Refuse(Format("%d vertices and %d triangles call for %" PRId64 " numbers, which take at least %" PRId64
                           " bytes after the counts, but only %" PRId64 " follow",
                           n, t, numbers, 2 * numbers - 1, rest));
    }
    if (n > 65536) Problem(Format("%d vertices: 16-bit indices reach only the first 65536", n));
    if (t > 0 && n == 0) return Refuse(Format("the model has triangles (%d) but no vertices", t));
    static const char* const kAxes[] = {"x", "y", "z"};
    static const char* const kChannels[] = {"red", "green", "blue", "alpha"};
    static const char* const kTexture[] = {"s", "t"};
    for (int k = 0; k < n; ++k)
      for (int c = 0; c < 3; ++c) ReadFloat({"position %s of vertex %d", kAxes[c], k});
    for (int k = 0; k < n; ++k)
      for (int c = 0; c < 3; ++c) ReadFloat({"normal %s of vertex %d", kAxes[c], k});
    for (int k = 0; k < n; ++k)
      for (int c = 0; c < 4; ++c) ReadColour({"colour %s of vertex %d", kChannels[c], k});
    for (int k = 0; k < n; ++k)
      for (int c = 0; c < 2; ++c) ReadFloat({"texture coordinate %s of vertex %d", kTexture[c], k});
    for (int j = 0; j < t; ++j) {
      for (int c = 0; c < 3; ++c) {
        if (!ReadIndex(j, c, n)) return std::move(findings_);
      }
    }
    return std::move(findings_);
  }

 private:
  // "line L, column C" of a byte offset.
  std::string Where(long at) const {
    long line = 1, column = 1;
    for (long k = 0; k < at && k < static_cast<long>(text_.size()); ++k) {
      if (text_[static_cast<size_t>(k)] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return Format("line %ld, column %ld", line, column);
  }

  // The word at a byte offset, with odd bytes spelled out.
  std::string Word(long at) const {
    std::string word;
    for (size_t k = static_cast<size_t>(at); k < text_.size() && word.size() < 24; ++k) {
      const unsigned char c = static_cast<unsigned char>(text_[k]);
      if (c == ' ' || (c >= '\t' && c <= '\r')) break;
      if (c < 0x20 || c >= 0x7f)
        word += Format("\\x%02x", c);
      else
        word += static_cast<char>(c);
    }
    return word;
  }

  void Problem(const std::string& text) { findings_.problems.push_back(text); }

  ModelFindings Refuse(const std::string& why) {
    findings_.refusal = why;
    return std::move(findings_);
  }

  // Reads one field with the loader's conversion. Answers the offset of its
  // first character, and notes the first field that is not there.
  long Read(const char* format, void* target, const Field& field, bool& converted) {
    std::fscanf(file_, " ");
    const long at = std::ftell(file_);
    const int got = std::fscanf(file_, format, target);
    converted = got == 1;
    if (!converted && !missing_) {
      missing_ = true;
      if (got == EOF) {
        Problem(Format("the file ends before the %s; the values that are not there are zero", field.Name().c_str()));
      } else {
        Problem(Format("%s: '%s' is not a number where the %s should be; %s", Where(at).c_str(), Word(at).c_str(),
                       field.Name().c_str(),
                       field.number == -1 ? "a count that is not read is 0" : "values not read are zero"));
      }
    }
    return at;
  }

  void ReadFloat(const Field& field) {
    float value;
    bool converted;
    const long at = Read("%f", &value, field, converted);
    if (converted && !std::isfinite(value) && !non_finite_) {
      non_finite_ = true;
      Problem(Format("%s: the %s reads as %g, which is not a finite number", Where(at).c_str(), field.Name().c_str(),
                     static_cast<double>(value)));
    }
  }

  void ReadColour(const Field& field) {
    unsigned value;
    bool converted;
    const long at = Read("%u", &value, field, converted);
    if (converted && value > 255 && !wide_colour_) {
      wide_colour_ = true;
      Problem(Format("%s: the %s '%s' is outside 0 to 255; only its low 8 bits are kept (%u)", Where(at).c_str(),
                     field.Name().c_str(), Word(at).c_str(), value & 0xff));
    }
  }

  bool ReadIndex(int triangle, int corner, int32_t n) {
    int value = 0;
    bool converted;
    static const char* const kCorners[] = {"first", "second", "third"};
    const Field field{"%s index of triangle %d", kCorners[corner], triangle};
    const long at = Read("%d", &value, field, converted);
    if (!converted) return true;
    const unsigned stored = static_cast<uint16_t>(value);
    if (static_cast<int64_t>(stored) >= n) {
      findings_.refusal = Format("%s: triangle %d uses vertex %u, but the vertices are numbered 0 to %d",
                                 Where(at).c_str(), triangle, stored, n - 1);
      return false;
    }
    if ((value < 0 || value > 65535) && !wide_index_) {
      wide_index_ = true;
      Problem(Format("%s: the %s '%s' is outside 0 to 65535; only its low 16 bits are kept (%u)", Where(at).c_str(),
                     field.Name().c_str(), Word(at).c_str(), stored));
    }
    return true;
  }

  FILE* file_;
  std::string text_;  // the file's start, for naming places
  int64_t size_;      // the whole file's size
  ModelFindings findings_;
  bool missing_ = false, non_finite_ = false, wide_colour_ = false, wide_index_ = false;
};

}  // namespace

ModelFindings ExamineModelFile(const char* path) {
  ModelFindings findings;
  findings.refusal = WhyUnreadable(path);
  if (!findings.refusal.empty()) return findings;
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    findings.refusal = std::string("cannot open: ") + std::strerror(errno);
    return findings;
  }
  // Places are named from the file's first 64 MiB: more would only cost memory.
  constexpr size_t kKept = 64 << 20;
  std::string text;
  char block[65536];
  int64_t size = 0;
  for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
    if (text.size() < kKept) text.append(block, got);
    size += static_cast<int64_t>(got);
    if (text.size() >= kKept) break;
  }
  struct stat st;
  if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode)) size = st.st_size;
  std::rewind(file);
  findings = Examiner(file, std::move(text), size).Run();
  std::fclose(file);
  return findings;
}
