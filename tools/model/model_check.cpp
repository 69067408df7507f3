#include "model_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Why a file of this kind is no model file, or "" for a regular file. Pipes
// and devices are refused before they are opened: opening a pipe waits for a
// writer, and a device may never end.
std::string WhyNotRegular(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "is a directory, not a model file";
  if (S_ISFIFO(mode)) return "is a named pipe, not a model file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a model file";
  if (S_ISSOCK(mode)) return "is a socket, not a model file";
  return "is not a regular file";
}

}  // namespace

std::string WhyUnreadable(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return std::string("cannot open: ") + std::strerror(errno);
  std::string why = WhyNotRegular(st.st_mode);
  if (!why.empty()) return why;
  // Non-blocking, and checked again once open, should the file have been swapped for a pipe meanwhile.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::string("cannot open: ") + std::strerror(errno);
  if (fstat(fd, &st) != 0 || !(why = WhyNotRegular(st.st_mode)).empty()) {
    close(fd);
    return why.empty() ? "cannot open: the file vanished" : why;
  }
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

// A size for people: "1,240" from a thousand on, else three figures.
std::string Amount(double v) {
  if (!(std::fabs(v) >= 1000) || !std::isfinite(v)) return Format("%.3g", v);
  const std::string digits = Format("%.0f", std::fabs(v));
  std::string out = v < 0 ? "-" : "";
  for (size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
    out += digits[k];
  }
  return out;
}

// One number's place in the file, named only when something is wrong with it.
struct Field {
  const char* kind;  // "position %s of vertex %d", say
  const char* part;
  int number;  // -1 for the counts
  std::string Name() const { return Format(kind, part, number); }
};

struct Range {
  double low = INFINITY, high = -INFINITY;
  void Add(double v) { low = std::min(low, v), high = std::max(high, v); }
  double Extent() const { return high >= low ? high - low : 0; }
  double Middle() const { return (low + high) / 2; }
};

// Walks the fields of a model file in the loader's order and keeps the first
// finding of each kind.
class Examiner {
 public:
  // size: the whole file's length in bytes, or -1 when it cannot be told.
  Examiner(FILE* file, std::string text, int64_t size, std::string sizeNote)
      : file_(file), text_(std::move(text)), size_(size), size_note_(std::move(sizeNote)) {}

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
    // The drawing counts indices in a 32-bit int.
    if (3 * int64_t{t} > INT32_MAX) {
      return Refuse(Format("%s: the triangle count %d calls for %" PRId64
                           " indices, more than the drawing can count (%d)",
                           Where(t_at).c_str(), t, 3 * int64_t{t}, INT32_MAX));
    }
    const int64_t numbers = 12 * int64_t{n} + 3 * int64_t{t};
    if (numbers > 0 && size_ >= 0) {
      const int64_t rest = size_ - std::ftell(file_);
      if (2 * numbers - 1 > rest) {
        return Refuse(Format("%d vertices and %d triangles call for %" PRId64 " numbers, which take at least %" PRId64
                             " bytes after the counts, but only %" PRId64 " follow%s",
                             n, t, numbers, 2 * numbers - 1, std::max<int64_t>(rest, 0), size_note_.c_str()));
      }
    }
    if (n > 65536) Problem(Format("%d vertices: 16-bit indices reach only the first 65536", n));
    if (t > 0 && n == 0) return Refuse(Format("the model has triangles (%d) but no vertices", t));
    static const char* const kAxes[] = {"x", "y", "z"};
    static const char* const kChannels[] = {"red", "green", "blue", "alpha"};
    static const char* const kTexture[] = {"s", "t"};
    Range loaded[3];  // the positions as loaded: (x, -z, y)
    for (int k = 0; k < n && !stuck_; ++k) {
      double v[3];
      bool all = true;
      for (int c = 0; c < 3; ++c) all &= ReadFloat({"position %s of vertex %d", kAxes[c], k}, v[c]);
      if (all) loaded[0].Add(v[0]), loaded[1].Add(-v[2]), loaded[2].Add(v[1]);
    }
    int not_unit = 0, first_not_unit = -1, down = 0, first_down = -1, normals = 0;
    double odd_length = 0;
    for (int k = 0; k < n && !stuck_; ++k) {
      double v[3];
      bool all = true;
      for (int c = 0; c < 3; ++c) all &= ReadFloat({"normal %s of vertex %d", kAxes[c], k}, v[c]);
      if (!all) continue;
      ++normals;
      const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      // Floats written with six decimals are off by a few millionths; lighting shows a percent.
      if (!(std::fabs(length - 1) <= 1e-3) && not_unit++ == 0) first_not_unit = k, odd_length = length;
      // Normals are taken as read: their third value is the viewer's up.
      if (v[2] < 0 && down++ == 0) first_down = k;
    }
    for (int k = 0; k < n && !stuck_; ++k)
      for (int c = 0; c < 4; ++c) ReadColour({"colour %s of vertex %d", kChannels[c], k});
    for (int k = 0; k < n && !stuck_; ++k) {
      double ignored;
      for (int c = 0; c < 2; ++c) ReadFloat({"texture coordinate %s of vertex %d", kTexture[c], k}, ignored);
    }
    for (int j = 0; j < t && !stuck_; ++j) {
      for (int c = 0; c < 3; ++c) {
        if (!ReadIndex(j, c, n)) return std::move(findings_);
      }
    }
    if (not_unit > 0) {
      Problem(
          Format("%d of %d normals are not of unit length (the first, of vertex %d, is %s long); the lighting "
                 "comes out too bright or too dark",
                 not_unit, normals, first_not_unit, Amount(odd_length).c_str()));
    }
    if (2 * down > normals) {
      Problem(
          Format("%d of %d normals face down (the first, of vertex %d): the model is lit from below; normals "
                 "are read as written, with the third value up",
                 down, normals, first_down));
    }
    if (loaded[0].high >= loaded[0].low) Frame(loaded);
    return std::move(findings_);
  }

 private:
  // Whether the model sits in the viewer's frame: the ground square -0.5 to
  // 0.5 in x and y, height 0 at the ground, z up.
  void Frame(const Range (&loaded)[3]) {
    const double width = std::max(loaded[0].Extent(), loaded[1].Extent());
    const double height = loaded[2].Extent();
    if (width > 2 || (width > 0 && width < 0.2)) {
      Problem(
          Format("the model is %s units wide; the viewer shows about 1 unit: use import --fit", Amount(width).c_str()));
    } else if (std::fabs(loaded[0].Middle()) > 0.5 || std::fabs(loaded[1].Middle()) > 0.5) {
      Problem(Format("the model's middle is at x %s, y %s, off the viewer's square -0.5 to 0.5: use import --fit",
                     Amount(loaded[0].Middle()).c_str(), Amount(loaded[1].Middle()).c_str()));
    }
    if (height > 2 * width) {
      Problem(
          Format("the model is %s units tall but %s wide: written with z up? A file's (x, y, z) loads as "
                 "(x, -z, y), so y is up; import --up z turns it",
                 Amount(height).c_str(), Amount(width).c_str()));
    } else if (std::fabs(loaded[2].low) > 0.05 * std::max(width, 1.0)) {
      Problem(Format("the model's lowest point is at height %s, but the viewer's ground is at 0: use import --fit",
                     Amount(loaded[2].low).c_str()));
    }
  }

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
      if (c < 0x20 || c >= 0x7f) word += Format("\\x%02x", c);
      else word += static_cast<char>(c);
    }
    return word;
  }

  void Problem(const std::string& text) { findings_.problems.push_back(text); }

  ModelFindings Refuse(const std::string& why) {
    findings_.refusal = why;
    return std::move(findings_);
  }

  // Reads one field with the loader's conversion. Answers the offset of its
  // first character, and notes the first field that is not there. Once a
  // conversion fails without taking a character, or at the end of the file,
  // every later one fails the same way: the walk stops there.
  long Read(const char* format, void* target, const Field& field, bool& converted) {
    std::fscanf(file_, " ");
    const long at = std::ftell(file_);
    const int got = std::fscanf(file_, format, target);
    converted = got == 1;
    if (!converted && (got == EOF || std::ftell(file_) == at)) stuck_ = true;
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

  bool ReadFloat(const Field& field, double& out) {
    float value;
    bool converted;
    const long at = Read("%f", &value, field, converted);
    if (converted && !std::isfinite(value) && !non_finite_) {
      non_finite_ = true;
      Problem(Format("%s: the %s reads as %g, which is not a finite number", Where(at).c_str(), field.Name().c_str(),
                     static_cast<double>(value)));
    }
    out = value;
    return converted && std::isfinite(value);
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
  std::string text_;       // the file's start, for naming places
  int64_t size_;           // the whole file's size, -1 when unknown
  std::string size_note_;  // added to the size refusal: why the size is what it is
  ModelFindings findings_;
  bool missing_ = false, stuck_ = false, non_finite_ = false, wide_colour_ = false, wide_index_ = false;
};

}  // namespace

ModelFindings ExamineModelFile(const char* path) {
  ModelFindings findings;
  findings.refusal = WhyUnreadable(path);
  if (!findings.refusal.empty()) return findings;
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    findings.refusal = fd < 0 ? std::string("cannot open: ") + std::strerror(errno) : "is not a regular file";
    return findings;
  }
  FILE* file = fdopen(fd, "r");
  if (file == nullptr) {
    close(fd);
    findings.refusal = std::string("cannot open: ") + std::strerror(errno);
    return findings;
  }
  // Places are named from the file's first 64 MiB: more would only cost memory.
  constexpr size_t kKept = 64 << 20;
  std::string text;
  char block[65536];
  bool whole = false;
  for (;;) {
    const size_t got = std::fread(block, 1, sizeof block, file);
    text.append(block, got);
    if (got < sizeof block) {
      whole = std::feof(file) != 0;
      break;
    }
    if (text.size() >= kKept) break;
  }
  // A file read to its end has the length read, whatever the file system says
  // (files under /proc say 0). Beyond that, trust the file system, but only as
  // far as the blocks the file holds: a sparse file's holes read as zero bytes,
  // which are no numbers.
  int64_t size = static_cast<int64_t>(text.size());
  std::string note;
  if (!whole) {
    const int64_t held = int64_t{st.st_blocks} * 512;
    if (st.st_size <= static_cast<off_t>(text.size())) {
      size = -1;  // the file system cannot tell
    } else if (held < st.st_size && held >= 0) {
      size = std::max<int64_t>(held, static_cast<int64_t>(text.size()));
      note = Format(" (the file is sparse: %" PRId64 " bytes long, but holds %" PRId64 " on disk)",
                    static_cast<int64_t>(st.st_size), held);
    } else {
      size = st.st_size;
    }
  }
  std::rewind(file);
  findings = Examiner(file, std::move(text), size, std::move(note)).Run();
  std::fclose(file);
  return findings;
}
