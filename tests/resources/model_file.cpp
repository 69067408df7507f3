/*
 * Reads a text model strictly, token by token: two counts, then positions, normals, colours,
 * texture coordinates and triangle indices, each section sized by its count. Only whitespace
 * separates tokens, so line breaks carry no meaning. The first failure stops the read and leaves
 * the caller's model partly filled.
 */
#include "model_file.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
class Tokens {
 public:
  explicit Tokens(std::istream& in) : in_(in) {}
  bool real(double& v) {
    std::string t;
    if (!(in_ >> t)) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtod(t.c_str(), &end);
    return errno == 0 && end && *end == '\0';
  }
  bool integer(long& v) {
    std::string t;
    if (!(in_ >> t)) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so it is zeroed first. The end pointer
    // shows whether the whole token was used: "1.5" stops at the dot and is refused.
    errno = 0;
    v = std::strtol(t.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
  }
  bool atEnd() {
    std::string t;
    return !(in_ >> t);
  }

 private:
  std::istream& in_;
};

template <size_t K>
bool reals(Tokens& tk, std::vector<std::array<double, K>>& out, long n) {
  out.resize(static_cast<size_t>(n));
  for (auto& a : out)
    for (double& v : a)
      if (!tk.real(v)) return false;
  return true;
}

template <size_t K>
bool integers(Tokens& tk, std::vector<std::array<long, K>>& out, long n) {
  out.resize(static_cast<size_t>(n));
  for (auto& a : out)
    for (long& v : a)
      if (!tk.integer(v)) return false;
  return true;
}
}  // namespace

bool readModelFile(const std::string& path, ModelFile& m, std::string& error) {
  std::ifstream f(path);
  if (!f) {
    error = path + ": cannot open";
    return false;
  }
  Tokens tk(f);
  // Counts are bounded before they size the vectors, since a negative one would become a huge
  // size_t.
  if (!tk.integer(m.vertices) || !tk.integer(m.triangles) || m.vertices < 0 || m.triangles < 0 ||
      m.vertices > 1000000 || m.triangles > 1000000) {
    error = "bad counts";
    return false;
  }
  const bool ok = reals(tk, m.pos, m.vertices) && reals(tk, m.nrm, m.vertices) && integers(tk, m.col, m.vertices) &&
                  reals(tk, m.tex, m.vertices) && integers(tk, m.tri, m.triangles);
  if (!ok) {
    error = "a section is short or holds a bad number";
    return false;
  }
  if (!tk.atEnd()) {
    error = "tokens left after the last index";
    return false;
  }
  return true;
}
