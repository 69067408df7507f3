#include "modelfile/Check.h"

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
#include <unordered_map>
#include <vector>

#include "exact_scan.h"
#include "file_source.h"
#include "modelfile/Limits.h"
#include "modelfile/Load.h"

namespace modelfile {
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

// A word of the file as people can read it: odd bytes spelled out.
std::string Printable(const char* p, const char* end) {
  std::string word;
  for (; p < end && word.size() < 24; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c >= 0x7f) word += Format("\\x%02x", c);
    else word += static_cast<char>(c);
  }
  return word;
}

using model_data::Got;
using model_data::Source;

// One value as the loader's scan reads it, with its place in the file.
struct Value {
  Got got = Got::kStuck;
  uint32_t integer = 0;  // "%d", "%u"
  float decimal = 0;     // "%f"
  int64_t line = 0, column = 0;
  std::string written;  // the characters the conversion took, or the word it stopped at
  bool atEnd = false;   // the file ended before it
  bool whole = false;   // read as a whole number
  std::string Where() const { return Format("line %" PRId64 ", column %" PRId64, line, column); }
};

// Walks the file with the exact scan, one conversion at a time, as the
// loader reads it, and keeps count of lines on the way.
class Walker {
 public:
  explicit Walker(Source& in) : in_(in) {}

  Value Whole(bool is_signed) { return Take(false, is_signed); }
  Value Decimal() { return Take(true, false); }

 private:
  int64_t Offset() const { return in_.offset + (in_.p - in_.data); }

  // Counts the line ends in [mark_, p) before the bytes are let go.
  void Count(const char* p) {
    const char* from = in_.data + std::max<int64_t>(mark_ - in_.offset, 0);
    for (const char* q = from; q < p; ++q) {
      if (*q == '\n') ++line_, line_start_ = in_.offset + (q - in_.data) + 1;
    }
    mark_ = in_.offset + (p - in_.data);
  }

  void SkipSpace() {
    for (;;) {
      in_.p = model_data::SkipSpace(in_.p);
      Count(in_.p);
      if (in_.p < in_.end || in_.eof) return;
      if (!model_data::Refill(in_, false)) return;
    }
  }

  Value Take(bool decimal, bool is_signed) {
    Value v;
    v.whole = !decimal;
    SkipSpace();
    const int64_t at = Offset();
    v.line = line_;
    v.column = at - line_start_ + 1;
    // A conversion that cannot start where the last one of its kind stuck does
    // not start there again: the loader reads nothing more of that kind.
    int64_t& stuck = decimal ? stuck_decimal_ : stuck_whole_;
    v.atEnd = in_.p == in_.end && in_.eof;
    if (at == stuck || v.atEnd) {
      v.got = Got::kStuck;
      return v;
    }
    v.got = decimal ? model_data::ScanFloat(in_, v.decimal) : model_data::ScanInt(in_, is_signed, v.integer);
    const int64_t taken = Offset() - at;
    if (v.got == Got::kStuck) stuck = at;
    if (taken > 0) {
      v.written = Printable(in_.p - taken, in_.p);
    } else {
      const char* end = in_.p;
      while (end < in_.end && end - in_.p < 24 && !model_data::IsSpace(static_cast<unsigned char>(*end))) ++end;
      v.written = Printable(in_.p, end);
    }
    mark_ = std::max(mark_, Offset());
    return v;
  }

  Source& in_;
  int64_t line_ = 1, line_start_ = 0, mark_ = 0;
  int64_t stuck_whole_ = -1, stuck_decimal_ = -1;
};

// One number's place in the model, named only when something is wrong with it.
struct Field {
  const char* kind;  // "position %s of vertex %lld", say
  const char* part;
  int64_t number;
  std::string Name() const { return Format(kind, part, static_cast<long long>(number)); }
};

struct Range {
  double low = INFINITY, high = -INFINITY;
  void Add(double v) {
    if (std::isfinite(v)) low = std::min(low, v), high = std::max(high, v);
  }
  bool Empty() const { return !(high >= low); }
  double Extent() const { return Empty() ? 0 : high - low; }
  double Middle() const { return (low + high) / 2; }
};

constexpr const char* kAxes[] = {"x", "y", "z"};
constexpr const char* kChannels[] = {"red", "green", "blue", "alpha"};
constexpr const char* kTexture[] = {"s", "t"};
constexpr const char* kCorners[] = {"first", "second", "third"};

class Examiner {
 public:
  Examiner(const char* path, Source& in, const Arrays& model, const Outcome& outcome)
      : path_(path), walk_(in), in_(in), model_(model), outcome_(outcome) {}

  ModelFindings Run() {
    if (in_.size == 0) Problem("the file is empty; it loads as an empty model");
    else if (in_.end - in_.p >= 3 && std::memcmp(in_.p, "\xef\xbb\xbf", 3) == 0)
      Problem("the file starts with a UTF-8 byte order mark, which is not a number; save it without one");
    const Value nv = walk_.Whole(true), tv = walk_.Whole(true);
    Note(nv, {"vertex count%s", "", -1});
    Note(tv, {"triangle count%s", "", -1});
    const int64_t n = model_.vertices, t = model_.triangles;
    switch (outcome_.verdict) {
      case Verdict::kNotOpened:
        return Refuse(WhyUnreadable(path_).empty() ? "cannot be read" : WhyUnreadable(path_));
      case Verdict::kUnreadable:
        return Refuse(Format("cannot read: %s", std::strerror(EIO)));
      case Verdict::kNegativeCount:
        if (n < 0) return Refuse(Format("%s: the vertex count %s is negative", nv.Where().c_str(), nv.written.c_str()));
        return Refuse(Format("%s: the triangle count %s is negative", tv.Where().c_str(), tv.written.c_str()));
      case Verdict::kTooManyTriangles:
        return Refuse(Format("%s: the triangle count %s calls for %" PRId64
                             " indices, more than the drawing can count (%d)",
                             tv.Where().c_str(), tv.written.c_str(), 3 * t, INT32_MAX));
      case Verdict::kNoMemory:
        return Refuse(NoMemory(n, t));
      case Verdict::kLoaded:
      case Verdict::kIndexOutOfRange:
        break;
    }
    if (n > kMostVertices) Problem(Format("%" PRId64 " vertices: 16-bit indices reach only the first 65536", n));
    WalkArrays(n, t);
    // Values that are not there load as 0: what follows from them is no news.
    if (outcome_.verdict == Verdict::kIndexOutOfRange || missing_) return std::move(findings_);
    Lighting();
    Colours();
    Frame();
    return std::move(findings_);
  }

 private:
  std::string NoMemory(int64_t n, int64_t t) const {
    const int64_t bytes = ArrayBytes(n, t);
    if (bytes <= kArrayBudget)
      return Format("not enough memory for the arrays of %" PRId64 " vertices and %" PRId64 " triangles (%s bytes)", n,
                    t, Amount(static_cast<double>(bytes)).c_str());
    return Format("%" PRId64 " vertices and %" PRId64
                  " triangles take %s bytes of arrays; counts that large load only from a file that can spell "
                  "their numbers (at least %s bytes after the counts), and only %s follow%s",
                  n, t, Amount(static_cast<double>(bytes)).c_str(),
                  Amount(static_cast<double>(2 * (12 * n + 3 * t) - 1)).c_str(),
                  Amount(static_cast<double>(std::max<int64_t>(in_.HeldRest(), 0))).c_str(),
                  in_.held < in_.size ? " before the file's first hole, which reads as zeros" : "");
  }

  void WalkArrays(int64_t n, int64_t t) {
    for (int64_t k = 0; k < n; ++k)
      for (int c = 0; c < 3; ++c) Decimal(walk_.Decimal(), {"position %s of vertex %lld", kAxes[c], k});
    for (int64_t k = 0; k < n; ++k)
      for (int c = 0; c < 3; ++c) Decimal(walk_.Decimal(), {"normal %s of vertex %lld", kAxes[c], k});
    for (int64_t k = 0; k < n; ++k)
      for (int c = 0; c < 4; ++c) Colour(walk_.Whole(false), {"%s colour of vertex %lld", kChannels[c], k});
    for (int64_t k = 0; k < n; ++k)
      for (int c = 0; c < 2; ++c) Decimal(walk_.Decimal(), {"texture coordinate %s of vertex %lld", kTexture[c], k});
    for (int64_t k = 0; k < 3 * t; ++k) {
      const Value v = walk_.Whole(true);
      const Field field{"%s index of triangle %lld", kCorners[k % 3], k / 3};
      Note(v, field);
      if (k == outcome_.badIndex) {
        findings_.refusal = IndexRefusal(v, k / 3, n);
        // A value that is not there shifts what the sections after it read.
        if (missing_) findings_.refusal += "; before it, " + first_missing_;
        return;
      }
      const bool wide = v.got == Got::kValue && static_cast<int32_t>(v.integer) != static_cast<uint16_t>(v.integer);
      if (wide && !wide_index_) {
        wide_index_ = true;
        Problem(Format("%s: the %s is written %s, outside 0 to 65535; it loads as its low 16 bits, %u",
                       v.Where().c_str(), field.Name().c_str(), v.written.c_str(),
                       static_cast<unsigned>(static_cast<uint16_t>(v.integer))));
      }
    }
  }

  std::string IndexRefusal(const Value& v, int64_t triangle, int64_t n) const {
    if (n == 0)
      return Format("the model has triangles (%" PRId64 ") but no vertices", static_cast<int64_t>(model_.triangles));
    const unsigned stored = v.got == Got::kValue ? static_cast<uint16_t>(v.integer) : 0;
    const std::string range = Format("but the vertices are numbered 0 to %" PRId64, n - 1);
    if (v.got == Got::kValue && static_cast<int32_t>(v.integer) != static_cast<int32_t>(stored))
      return Format("%s: triangle %" PRId64 " uses vertex %s, which loads as its low 16 bits, %u, %s",
                    v.Where().c_str(), triangle, v.written.c_str(), stored, range.c_str());
    return Format("%s: triangle %" PRId64 " uses vertex %s, %s", v.Where().c_str(), triangle, v.written.c_str(),
                  range.c_str());
  }

  void Decimal(const Value& v, const Field& field) {
    Note(v, field);
    if (v.got == Got::kValue && !std::isfinite(v.decimal) && !non_finite_) {
      non_finite_ = true;
      Problem(Format("%s: the %s is written %s, which is not a finite number", v.Where().c_str(), field.Name().c_str(),
                     v.written.c_str()));
    }
  }

  void Colour(const Value& v, const Field& field) {
    Note(v, field);
    if (v.got == Got::kValue && v.integer > 255 && !wide_colour_) {
      wide_colour_ = true;
      Problem(Format("%s: the %s is written %s, outside 0 to 255; it loads as its low 8 bits, %u", v.Where().c_str(),
                     field.Name().c_str(), v.written.c_str(), v.integer & 0xff));
    }
  }

  // The first value that is not there, and why.
  void Note(const Value& v, const Field& field) {
    if (v.got == Got::kValue || missing_) return;
    missing_ = true;
    const size_t before = findings_.problems.size();
    const bool count = field.number == -1;
    if (v.atEnd) {
      Problem(Format("the file ends before the %s; %s", field.Name().c_str(),
                     count ? "a count that is not read is 0" : "it and the values after it load as 0"));
    } else if (v.got == Got::kMissing) {
      Problem(Format("%s: '%s' is not a %s where the %s should be; it loads as 0", v.Where().c_str(), v.written.c_str(),
                     v.whole ? "whole number" : "number", field.Name().c_str()));
    } else {
      Problem(
          Format("%s: '%s' is not a %s where the %s should be; it and the rest of its section load as 0, "
                 "and the next section is read from here",
                 v.Where().c_str(), v.written.c_str(), v.whole ? "whole number" : "number", field.Name().c_str()));
    }
    if (findings_.problems.size() > before) first_missing_ = findings_.problems.back();
  }

  void Lighting() {
    const int64_t n = model_.vertices;
    const float* p = model_.positions;
    const float* q = model_.normals;
    Range height;
    for (int64_t k = 0; k < n; ++k) height.Add(p[3 * k + 2]);
    int64_t not_unit = 0, first_not_unit = -1, normals = 0, up = 0, down = 0, first_down = -1;
    double odd_length = 0;
    for (int64_t k = 0; k < n; ++k) {
      const double x = q[3 * k], y = q[3 * k + 1], z = q[3 * k + 2];
      const double length = std::sqrt(x * x + y * y + z * z);
      if (!std::isfinite(length)) continue;
      ++normals;
      // Floats written with six decimals are off by a few millionths; lighting shows a percent.
      if (!(std::fabs(length - 1) <= 1e-3) && not_unit++ == 0) first_not_unit = k, odd_length = length;
      // What the light from above falls on is the model's upper half; a
      // closed model's bottom faces down as it should.
      if (!(p[3 * k + 2] >= height.Middle()) && height.Extent() > 0) continue;
      if (z > 0.1 * length) ++up;
      if (z < -0.1 * length && down++ == 0) first_down = k;
    }
    if (not_unit > 0) {
      Problem(Format("%" PRId64 " of %" PRId64 " normals are not of unit length (the first, of vertex %" PRId64
                     ", is %s long); the lighting comes out too bright or too dark",
                     not_unit, normals, first_not_unit, Amount(odd_length).c_str()));
    }
    const Shape shape = Closure();
    if (shape.closed ? shape.outward < 0 : down > up) {
      Problem(Format("%" PRId64 " normals on the model's upper half face down, %" PRId64
                     " up (the first down, of vertex %" PRId64
                     "): the model %s lit from below; normals are read as written, with the third value up",
                     down, up, first_down, shape.closed ? "is closed, but its normals point inward: it is" : "is"));
    }
  }

  struct Shape {
    bool closed = false;  // every edge, by position, is shared by two triangles
    double outward = 0;   // area times the normal's reach from the origin, summed: thrice the volume
                          // of a closed model whose normals point out, the negative when they point in
  };

  // Whether the model is closed, and whether its normals point out of it: a
  // closed model always has a bottom that faces down, which is no fault.
  Shape Closure() const {
    const int64_t t = model_.triangles;
    const float* p = model_.positions;
    const float* q = model_.normals;
    const uint16_t* ix = model_.indices;
    std::unordered_map<uint64_t, uint32_t> ids;  // a position's bits to one number a position
    std::vector<uint32_t> corner(static_cast<size_t>(model_.vertices));
    for (int64_t k = 0; k < model_.vertices; ++k) {
      uint32_t bits[3];
      std::memcpy(bits, p + 3 * k, sizeof bits);
      const uint64_t key = (uint64_t{bits[0]} * 0x9e3779b97f4a7c15ull) ^ (uint64_t{bits[1]} << 21) ^
                           (uint64_t{bits[1]} >> 43) ^ (uint64_t{bits[2]} * 0xc2b2ae3d27d4eb4full);
      corner[k] = ids.emplace(key, static_cast<uint32_t>(ids.size())).first->second;
    }
    std::unordered_map<uint64_t, int> edges;
    Shape shape;
    for (int64_t j = 0; j < t; ++j) {
      const uint16_t* v = ix + 3 * j;
      for (int e = 0; e < 3; ++e) {
        const uint32_t a = corner[v[e]], b = corner[v[(e + 1) % 3]];
        ++edges[(uint64_t{std::min(a, b)} << 32) | std::max(a, b)];
      }
      double c[3], m[3], d1[3], d2[3];
      for (int a = 0; a < 3; ++a) {
        c[a] = (double{p[3 * v[0] + a]} + p[3 * v[1] + a] + p[3 * v[2] + a]) / 3;
        m[a] = double{q[3 * v[0] + a]} + q[3 * v[1] + a] + q[3 * v[2] + a];
        d1[a] = double{p[3 * v[1] + a]} - p[3 * v[0] + a];
        d2[a] = double{p[3 * v[2] + a]} - p[3 * v[0] + a];
      }
      const double cross[3] = {d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2],
                               d1[0] * d2[1] - d1[1] * d2[0]};
      const double area = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]) / 2;
      const double length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
      if (length > 0 && std::isfinite(area)) shape.outward += area * (m[0] * c[0] + m[1] * c[1] + m[2] * c[2]) / length;
    }
    size_t paired = 0;
    for (const auto& [edge, count] : edges) paired += count == 2;
    shape.closed = t > 0 && paired >= edges.size() - edges.size() / 100;
    return shape;
  }

  // White vertices saturate under the light; only a flat model has no relief to lose.
  void Colours() {
    const int64_t n = model_.vertices;
    Range axes[3];
    for (int64_t k = 0; k < 3 * n; ++k) axes[k % 3].Add(model_.positions[k]);
    if (!(axes[2].Extent() > 0.01 * std::max(axes[0].Extent(), axes[1].Extent()))) return;
    const uint8_t* c = model_.colours;
    for (int64_t k = 0; k < 4 * n; ++k)
      if (k % 4 != 3 && c[k] != 255) return;
    Problem(
        "every vertex colour is white (255 255 255): the viewer's light makes every lit side the same white, so "
        "relief will not show; darker colours leave the light room to shade");
  }

  // Whether the model sits in the viewer's frame: the ground square -0.5 to
  // 0.5 in x and y, height 0 at the ground, z up.
  void Frame() {
    Range axes[3];
    const float* p = model_.positions;
    for (int64_t k = 0; k < 3 * int64_t{model_.vertices}; ++k) axes[k % 3].Add(p[k]);
    if (axes[0].Empty()) return;
    const double width = std::max(axes[0].Extent(), axes[1].Extent());
    const double height = axes[2].Extent();
    if (width > 2 || (width > 0 && width < 0.2)) {
      Problem(
          Format("the model is %s units wide; the viewer shows about 1 unit: use import --fit", Amount(width).c_str()));
    } else if (std::fabs(axes[0].Middle()) > 0.5 || std::fabs(axes[1].Middle()) > 0.5) {
      Problem(Format("the model's middle is at x %s, y %s, off the viewer's square -0.5 to 0.5: use import --fit",
                     Amount(axes[0].Middle()).c_str(), Amount(axes[1].Middle()).c_str()));
    }
    if (height > 2 * width) {
      // Taller than its longer ground side: most likely a flat thing stood on
      // its edge by the wrong up axis. Which --up turns it depends on the one
      // it was imported with, which the file does not record.
      const std::string hint =
          "written with another up axis? Import its source again with the other axis: --up y for a file the "
          "import took as z up (STL, PLY, OFF and 3DS files by default), else z";
      Problem(Format("the model is %s units tall but %s wide: %s", Amount(height).c_str(), Amount(width).c_str(),
                     hint.c_str()));
    } else if (std::fabs(axes[2].low) > 0.05 * std::max(width, 1.0)) {
      Problem(Format("the model's lowest point is at height %s, but the viewer's ground is at 0: use import --fit",
                     Amount(axes[2].low).c_str()));
    }
  }

  void Problem(const std::string& text) { findings_.problems.push_back(text); }

  ModelFindings Refuse(const std::string& why) {
    findings_.refusal = why;
    return std::move(findings_);
  }

  const char* path_;
  Walker walk_;
  Source& in_;
  const Arrays& model_;
  const Outcome& outcome_;
  ModelFindings findings_;
  std::string first_missing_;
  bool missing_ = false, non_finite_ = false, wide_colour_ = false, wide_index_ = false;
};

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
  char block[4096];
  ssize_t got;
  do got = read(fd, block, sizeof block);
  while (got < 0 && errno == EINTR);
  const int error = errno;
  close(fd);
  if (got < 0) return std::string("cannot read: ") + std::strerror(error);
  return "";
}

ModelFindings ExamineModelFile(const char* path) {
  ModelFindings findings;
  findings.refusal = WhyUnreadable(path);
  if (!findings.refusal.empty()) return findings;
  Arrays model;
  const Outcome outcome = Load(path, model, false);
  Source in;
  if (outcome.verdict == Verdict::kNotOpened || !model_data::Open(path, in, false)) {
    Release(model);
    findings.refusal = "cannot be opened";
    return findings;
  }
  findings = Examiner(path, in, model, outcome).Run();
  model_data::Close(in);
  Release(model);
  return findings;
}

}  // namespace modelfile
