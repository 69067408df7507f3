// Column-major 4x4 matrices made and multiplied in single precision the way
// Mesa's fixed function makes them, so that the web picture matches the
// native one to the rounding.
#pragma once
#include <array>
#include <cmath>
#include <vector>

struct PLMatrix {
  float m[16];  // column-major: element (row r, column c) is m[c * 4 + r]

  float& at(int r, int c) { return m[c * 4 + r]; }
  float at(int r, int c) const { return m[c * 4 + r]; }

  static PLMatrix identity() { return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }

  static PLMatrix frustum(float l, float r, float b, float t, float n, float f) {
    PLMatrix p{};
    p.at(0, 0) = (2.0f * n) / (r - l);
    p.at(0, 2) = (r + l) / (r - l);
    p.at(1, 1) = (2.0f * n) / (t - b);
    p.at(1, 2) = (t + b) / (t - b);
    p.at(2, 2) = -(f + n) / (f - n);
    p.at(2, 3) = -(2.0f * f * n) / (f - n);
    p.at(3, 2) = -1.0f;
    return p;
  }

  static PLMatrix translation(float x, float y, float z) {
    PLMatrix t = identity();
    t.at(0, 3) = x;
    t.at(1, 3) = y;
    t.at(2, 3) = z;
    return t;
  }

  // Rotations about a coordinate axis are exact, as in Mesa; others use the
  // normalised axis.
  static PLMatrix rotation(float degrees, float x, float y, float z) {
    PLMatrix r = identity();
    float s = float(std::sin(double(degrees) * M_PI / 180.0));
    float c = float(std::cos(double(degrees) * M_PI / 180.0));
    if (x == 0 && y == 0 && z != 0) {
      if (z < 0) s = -s;
      r.at(0, 0) = c, r.at(1, 1) = c, r.at(0, 1) = -s, r.at(1, 0) = s;
      return r;
    }
    if (x == 0 && z == 0 && y != 0) {
      if (y < 0) s = -s;
      r.at(0, 0) = c, r.at(2, 2) = c, r.at(0, 2) = s, r.at(2, 0) = -s;
      return r;
    }
    if (y == 0 && z == 0 && x != 0) {
      if (x < 0) s = -s;
      r.at(1, 1) = c, r.at(2, 2) = c, r.at(1, 2) = -s, r.at(2, 1) = s;
      return r;
    }
    const float mag = std::sqrt(x * x + y * y + z * z);
    if (mag <= 1.0e-4f) return r;  // no axis: Mesa leaves the matrix alone
    x /= mag, y /= mag, z /= mag;
    const float xx = x * x, yy = y * y, zz = z * z, xy = x * y, yz = y * z, zx = z * x;
    const float xs = x * s, ys = y * s, zs = z * s, oneC = 1.0f - c;
    r.at(0, 0) = (oneC * xx) + c, r.at(0, 1) = (oneC * xy) - zs, r.at(0, 2) = (oneC * zx) + ys;
    r.at(1, 0) = (oneC * xy) + zs, r.at(1, 1) = (oneC * yy) + c, r.at(1, 2) = (oneC * yz) - xs;
    r.at(2, 0) = (oneC * zx) - ys, r.at(2, 1) = (oneC * yz) + xs, r.at(2, 2) = (oneC * zz) + c;
    return r;
  }

  PLMatrix operator*(const PLMatrix& b) const {
    PLMatrix p{};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        p.at(r, c) = at(r, 0) * b.at(0, c) + at(r, 1) * b.at(1, c) + at(r, 2) * b.at(2, c) + at(r, 3) * b.at(3, c);
    return p;
  }

  std::array<float, 4> transform(const std::array<float, 4>& v) const {
    std::array<float, 4> o{};
    for (int r = 0; r < 4; ++r) o[r] = at(r, 0) * v[0] + at(r, 1) * v[1] + at(r, 2) * v[2] + at(r, 3) * v[3];
    return o;
  }
};

// The inverse transpose of the upper 3x3, column-major: what normals are
// multiplied by. A singular matrix gives zeros (normals vanish, as in Mesa).
inline std::array<float, 9> PLNormalMatrix(const PLMatrix& a) {
  auto e = [&](int r, int c) { return a.at(r, c); };
  std::array<float, 9> cof{};  // cofactor (r, c) at c * 3 + r
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int r0 = (r + 1) % 3, r1 = (r + 2) % 3, c0 = (c + 1) % 3, c1 = (c + 2) % 3;
      cof[c * 3 + r] = e(r0, c0) * e(r1, c1) - e(r0, c1) * e(r1, c0);
    }
  const float det = e(0, 0) * cof[0] + e(0, 1) * cof[3] + e(0, 2) * cof[6];
  if (det == 0) return {};
  // The inverse is the transposed cofactors over det; its transpose is the
  // cofactors themselves.
  for (float& v : cof) v /= det;
  return cof;
}

// A matrix stack whose depth is fixed at creation; pushing a full stack or
// popping the last matrix does nothing, as GL refuses both.
class PLMatrixStack {
 public:
  explicit PLMatrixStack(size_t depth) : depth_(depth), stack_{PLMatrix::identity()} {}
  PLMatrix& top() { return stack_.back(); }
  void push() {
    if (stack_.size() < depth_) stack_.push_back(stack_.back());
  }
  void pop() {
    if (stack_.size() > 1) stack_.pop_back();
  }

 private:
  size_t depth_;
  std::vector<PLMatrix> stack_;
};
