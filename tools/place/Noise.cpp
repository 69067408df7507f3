/*
 * Turns seeds into repeatable numbers in two ways. Rng steps a single state, so its results depend
 * on the order of calls; the noise functions keep no state and depend on their arguments alone,
 * with fbm() layering valueNoise(), which blends hash01() at four lattice corners.
 */
#include "Noise.h"

namespace place {

uint64_t Rng::next() {
  // splitmix64: small, fast and good enough for layout and texture jitter.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The top 53 bits fill a double's precision exactly, so the result stays below 1.
double Rng::uni() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

double Rng::range(double lo, double hi) { return lo + (hi - lo) * uni(); }

int Rng::below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<uint64_t>(n)); }

double hash01(int x, int y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return static_cast<double>(h) * (1.0 / 4294967296.0);
}

namespace {
double floorInt(double v, int& i) {
  i = static_cast<int>(v);
  // The cast cuts towards zero, so negatives need a step down: -1.25 gives i = -2 and a fraction
  // of 0.75.
  if (static_cast<double>(i) > v) --i;
  return v - i;
}
double smooth(double t) { return t * t * (3.0 - 2.0 * t); }
}  // namespace

double valueNoise(double x, double y, uint32_t seed) {
  int ix, iy;
  const double fx = smooth(floorInt(x, ix));
  const double fy = smooth(floorInt(y, iy));
  const double a = hash01(ix, iy, seed), b = hash01(ix + 1, iy, seed);
  const double c = hash01(ix, iy + 1, seed), d = hash01(ix + 1, iy + 1, seed);
  const double top = a + (b - a) * fx, bottom = c + (d - c) * fx;
  return top + (bottom - top) * fy;
}

double fbm(double x, double y, int octaves, uint32_t seed) {
  double sum = 0, weight = 0.5, total = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += weight * valueNoise(x, y, seed + static_cast<uint32_t>(o) * 101u);
    total += weight;
    x = x * 2.03 + 17.1;
    y = y * 2.03 - 9.7;
    weight *= 0.5;
  }
  // Two octaves weigh 0.5 + 0.25, so dividing by 0.75 restores the full range.
  return total > 0 ? sum / total : 0;
}

}  // namespace place
