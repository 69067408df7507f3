/*
 * Turns a model in memory into the text that Load reads and puts it on disk. WriteModelFile first
 * asks WhyNotWritable, then has Text spell the whole model into one string, in the order
 * ReadArrays takes the sections, and WriteText stores it. The string goes to a temporary file that
 * is renamed over the target, so the target keeps its old content until the new one is complete.
 * ModelText and WriteText check nothing about the model: who calls them directly must have had an
 * empty answer from WhyNotWritable.
 */
#include "modelfile/Write.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "modelfile/Limits.h"

namespace modelfile {
namespace {

void PutUnsigned(std::string& out, uint32_t v) {
  // Ten digits at most; to_chars writes no NUL, so result.ptr alone gives the length.
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, result.ptr);
}

// std::to_chars rounds exactly, and so does the C library's %f on reading.
struct Shortest {
  // The fewest characters that read back as the same float, with an exponent where that is
  // shorter: 1e10 becomes 1e+10.
  void operator()(std::string& out, float v) const {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, result.ptr);
  }
};

struct Places {
  int places;
  void operator()(std::string& out, double v) const {
    // The largest double has 309 digits before the point; with a sign, the point and the NUL, 40
    // places still fit.
    char buffer[352];
    std::snprintf(buffer, sizeof buffer, "%.*f", places, v);
    std::string s = buffer;
    // Zeros go only after a point, or 100 with 0 places would become 1. With 3 places, 2.5 goes
    // from 2.500 to 2.5 and 4 from 4.000 to 4.
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    // A small negative value rounds to this: -0.0001 with 3 places is -0.000, trimmed to -0.
    if (s == "-0") s = "0";
    out += s;
  }
};

template <class Real, class Spell>
std::string Text(const Model<Real>& m, Spell spell) {
  // Both counts come from positions and indices alone; the loops below walk the other arrays by
  // them without a bound check.
  const size_t n = m.positions.size() / 3, t = m.indices.size() / 3;
  std::string out;
  // An estimate to spare regrowth: 22 characters a coordinate also pay for normals and texture
  // coordinates. A colour takes at most 4 with its separator, an index up to 65535 at most 6.
  out.reserve(m.positions.size() * 22 + m.colours.size() * 4 + m.indices.size() * 6 + 32);
  PutUnsigned(out, static_cast<uint32_t>(n)), out += ' ', PutUnsigned(out, static_cast<uint32_t>(t)), out += '\n';
  const Real* p = m.positions.data();
  for (size_t k = 0; k < n; ++k, p += 3)
    spell(out, p[0]), out += ' ', spell(out, p[1]), out += ' ', spell(out, p[2]), out += '\n';
  // The loader turns positions (x, y, z) into (x, -z, y) but keeps normals as
  // read, so normals go out already turned.
  const Real* q = m.normals.data();
  for (size_t k = 0; k < n; ++k, q += 3)
    spell(out, q[0]), out += ' ', spell(out, -q[2]), out += ' ', spell(out, q[1]), out += '\n';
  const uint8_t* c = m.colours.data();
  for (size_t k = 0; k < n; ++k, c += 4)
    for (int j = 0; j < 4; ++j) PutUnsigned(out, c[j]), out += j == 3 ? '\n' : ' ';
  const Real* s = m.texcoords.data();
  for (size_t k = 0; k < n; ++k, s += 2) spell(out, s[0]), out += ' ', spell(out, s[1]), out += '\n';
  const uint32_t* i = m.indices.data();
  for (size_t j = 0; j < t; ++j, i += 3)
    PutUnsigned(out, i[0]), out += ' ', PutUnsigned(out, i[1]), out += ' ', PutUnsigned(out, i[2]), out += '\n';
  return out;
}

bool WriteAll(int fd, const std::string& text) {
  const char* at = text.data();
  size_t left = text.size();
  while (left > 0) {
    // write may take only part of the text, so the loop goes on from where it stopped; a signal
    // before the first byte only means another try.
    const ssize_t wrote = write(fd, at, left);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    at += wrote;
    left -= static_cast<size_t>(wrote);
  }
  return true;
}

template <class Real>
bool Checked(const Model<Real>& model, const std::string& path, std::string& error) {
  const std::string why = WhyNotWritable(model);
  if (!why.empty()) error = path + ": cannot write the model: " + why;
  return why.empty();
}

}  // namespace

template <class Real>
std::string WhyNotWritable(const Model<Real>& m) {
  const size_t n = m.positions.size() / 3;
  if (m.positions.size() % 3 != 0) return "the positions are not whole triples";
  if (m.normals.size() != 3 * n) return "the normals do not match the positions in number";
  if (m.colours.size() != 4 * n) return "the colours do not match the positions in number";
  if (m.texcoords.size() != 2 * n) return "the texture coordinates do not match the positions in number";
  if (m.indices.size() % 3 != 0) return "the indices are not whole triangles";
  // The loader keeps the low 16 bits of an index, so 65535 is the highest vertex it can name.
  if (n > static_cast<size_t>(kMostVertices))
    return std::to_string(n) + " vertices, more than a model file can use (65536)";
  if (m.indices.size() / 3 > static_cast<size_t>(kMostTriangles)) return "too many triangles for the drawing";
  for (const auto& array : {m.positions, m.normals, m.texcoords}) {
    for (Real v : array) {
      if (!std::isfinite(v)) return "a value is not a finite number";
    }
  }
  // Load refuses such a file with kIndexOutOfRange. Without vertices no index passes, but a model
  // with neither is writable.
  for (uint32_t i : m.indices) {
    if (i >= n) return "an index is not below the vertex count";
  }
  return "";
}

// The template's body is in this file, so other files can link only to the instantiations named
// here.
template std::string WhyNotWritable(const Model<float>&);
template std::string WhyNotWritable(const Model<double>&);

std::string ModelText(const Model<float>& model) { return Text(model, Shortest{}); }
std::string ModelText(const Model<double>& model, int places) { return Text(model, Places{places}); }

bool WriteText(const std::string& text, const std::string& path, std::string& error) {
  // A temporary name beside the file, so that the rename stays on one file system.
  static std::atomic<unsigned> serial{0};
  // The process id and the serial keep writers in different processes and threads apart; O_EXCL
  // makes open fail on a name already there instead of writing into it.
  const std::string temporary = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  bool ok = WriteAll(fd, text);
  // Saved at once, as close and unlink may change errno; the first failure is the one reported.
  int failure = errno;
  // The data must be on disk before the rename, or after a crash the target's name could stand for
  // an incomplete file.
  if (ok && fsync(fd) != 0) ok = false, failure = errno;
  // Closed after a failure too, so the descriptor does not leak.
  if (close(fd) != 0 && ok) ok = false, failure = errno;
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) ok = false, failure = errno;
  if (!ok) {
    unlink(temporary.c_str());
    error = path + ": cannot write: " + std::strerror(failure);
  }
  return ok;
}

bool WriteModelFile(const Model<float>& model, const std::string& path, std::string& error) {
  return Checked(model, path, error) && WriteText(ModelText(model), path, error);
}

bool WriteModelFile(const Model<double>& model, int places, const std::string& path, std::string& error) {
  return Checked(model, path, error) && WriteText(ModelText(model, places), path, error);
}

}  // namespace modelfile
