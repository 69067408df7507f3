// Deterministic randomness: a seeded generator and hashed value noise, so the
// resources come out the same on every run and every machine.
#pragma once
#include <cstdint>

namespace place {

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next();
  double uni();                        // [0, 1)
  double range(double lo, double hi);  // [lo, hi)
  int below(int n);                    // [0, n)
  bool chance(double p) { return uni() < p; }

 private:
  uint64_t state_;
};

// Hash of a lattice point to [0, 1).
double hash01(int x, int y, uint32_t seed);
// Smoothly interpolated lattice noise in [0, 1].
double valueNoise(double x, double y, uint32_t seed);
// Sum of `octaves` noise layers, each twice as fine and half as strong; [0, 1].
double fbm(double x, double y, int octaves, uint32_t seed);

}  // namespace place
