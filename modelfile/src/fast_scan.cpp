#include "fast_scan.h"

#if defined(__AVX2__) || defined(__AVX512BW__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "exact_scan.h"

// Built three times where the compiler can: once for any x86-64, once for
// processors with AVX2 and BMI2 (PELMIRA_FAST_SCAN_WIDE), whose wider compares
// and bit instructions (andn, blsr, shlx, tzcnt) do the same work with fewer
// instructions, and once for those with AVX-512 (PELMIRA_FAST_SCAN_WIDEST),
// whose compares of 64 bytes give the window's masks at once; the first build
// picks one at run time.
#if defined(PELMIRA_FAST_SCAN_WIDEST)
#define PELMIRA_FAST_SCAN_BUILD widest
#elif defined(PELMIRA_FAST_SCAN_WIDE)
#define PELMIRA_FAST_SCAN_BUILD wide
#else
#define PELMIRA_FAST_SCAN_BUILD any
#endif

namespace model_data {
namespace PELMIRA_FAST_SCAN_BUILD {
namespace {

// 64 bytes at a time are sorted into white space, digits, points, signs and
// exponent marks, and each number standing between white space that is
// spelled as exporters write it ([-] digits [. digits] [e [sign] digits]) is
// converted straight from the masks. Finding where the next number starts
// takes a few bit operations, so numbers do not wait on one another; every
// other spelling goes to the exact scan.

// Bit i of each mask tells about byte i of a 64-byte window. Only floats ask
// for the exponent marks and plus signs.
struct Window {
  uint64_t space = 0;
  uint64_t digit = 0;
  uint64_t point = 0;
  uint64_t minus = 0;
  uint64_t mark = 0;  // e or E
  uint64_t plus = 0;
};

// The window at p; 64 bytes must be readable there.
template <bool with_exponent>
[[gnu::always_inline]] inline Window Classify(const char* p) {
  Window w;
#if defined(__AVX512BW__)
  const __m512i x = _mm512_loadu_si512(p);
  const auto below = [&](char low, char n) {  // low <= c < low + n
    return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(x, _mm512_set1_epi8(low)), _mm512_set1_epi8(n));
  };
  w.space = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(' ')) | below('\t', 5);
  w.digit = below('0', 10);
  w.point = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('.'));
  w.minus = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('-'));
  if constexpr (with_exponent) {
    w.mark = _mm512_cmpeq_epi8_mask(_mm512_or_si512(x, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('e'));
    w.plus = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('+'));
  }
#elif defined(__AVX2__)
  for (int i = 0; i < 2; ++i) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    // Unsigned ranges by signed compares, as below.
    const __m256i control =
        _mm256_cmpgt_epi8(_mm256_set1_epi8(5 - 128), _mm256_add_epi8(x, _mm256_set1_epi8(128 - '\t')));
    const __m256i space = _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(' ')), control);
    const __m256i digit =
        _mm256_cmpgt_epi8(_mm256_set1_epi8(10 - 128), _mm256_add_epi8(x, _mm256_set1_epi8(128 - '0')));
    const __m256i point = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('.'));
    const __m256i minus = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('-'));
    w.space |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(space))) << (32 * i);
    w.digit |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(digit))) << (32 * i);
    w.point |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(point))) << (32 * i);
    w.minus |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(minus))) << (32 * i);
    if constexpr (with_exponent) {
      const __m256i mark = _mm256_cmpeq_epi8(_mm256_or_si256(x, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('e'));
      const __m256i plus = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('+'));
      w.mark |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(mark))) << (32 * i);
      w.plus |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(plus))) << (32 * i);
    }
  }
#elif defined(__SSE2__)
  // Unrolled, the shifts into place are constants.
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    // Unsigned ranges by signed compares: c in [low, low + n) when
    // c + 128 - low, wrapped to a signed byte, is below n - 128.
    const __m128i control = _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(128 - '\t')), _mm_set1_epi8(5 - 128));
    const __m128i space = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), control);
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(128 - '0')), _mm_set1_epi8(10 - 128));
    const __m128i point = _mm_cmpeq_epi8(x, _mm_set1_epi8('.'));
    const __m128i minus = _mm_cmpeq_epi8(x, _mm_set1_epi8('-'));
    w.space |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(space))) << (16 * i);
    w.digit |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(digit))) << (16 * i);
    w.point |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(point))) << (16 * i);
    w.minus |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(minus))) << (16 * i);
    if constexpr (with_exponent) {
      const __m128i mark = _mm_cmpeq_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)), _mm_set1_epi8('e'));
      const __m128i plus = _mm_cmpeq_epi8(x, _mm_set1_epi8('+'));
      w.mark |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(mark))) << (16 * i);
      w.plus |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(plus))) << (16 * i);
    }
  }
#else
  for (int i = 0; i < 64; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    w.space |= static_cast<uint64_t>(IsSpace(c)) << i;
    w.digit |= static_cast<uint64_t>(IsDigit(c)) << i;
    w.point |= static_cast<uint64_t>(c == '.') << i;
    w.minus |= static_cast<uint64_t>(c == '-') << i;
    w.mark |= static_cast<uint64_t>(with_exponent && (c | 0x20) == 'e') << i;
    w.plus |= static_cast<uint64_t>(with_exponent && c == '+') << i;
  }
#endif
  return w;
}

// std::popcount without a POPCNT instruction to count on is a library call.
inline int BitCount(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555;
  x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0f;
  return static_cast<int>((x * 0x0101010101010101) >> 56);
}

inline uint64_t Load8(const char* p) {
  uint64_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);  // the first character in the low byte
  return bytes;
}

// The value of the digits 0 to 9 in the top bytes of v, zeros below them.
inline uint32_t TopDigitValue(uint64_t v) {
  // Pairs, fours and eights of digits combined; no lane overflows into the
  // next.
  v = (v * (10 * 256 + 1)) >> 8 & 0x00ff00ff00ff00ff;
  v = (v * (100 * 65536 + 1)) >> 16 & 0x0000ffff0000ffff;
  return static_cast<uint32_t>((v * (10000 * (uint64_t{1} << 32) + 1)) >> 32);
}

// The value of the first count (1 to 8) bytes of digits, in bytes.
inline uint32_t DigitValue(uint64_t bytes, int count) {
  return TopDigitValue((bytes & 0x0f0f0f0f0f0f0f0f) << (64 - 8 * count));
}

// The value of the last count (0 to 8) bytes of digits, in bytes.
inline uint32_t LastDigitsValue(uint64_t bytes, int count) {
  // The digits' values in the top count bytes.
  static constexpr auto kLanes = [] {
    std::array<uint64_t, 9> lanes{};
    for (int c = 1; c <= 8; ++c) lanes[c] = 0x0f0f0f0f0f0f0f0f & (~uint64_t{0} << (64 - 8 * c));
    return lanes;
  }();
  return TopDigitValue(bytes & kLanes[count]);
}

// The powers of ten a float's digits are scaled by, each the double nearest
// the exact power.
constexpr int kLowestPower = -30;
constexpr double kPowersOfTen[] = {
    1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17,
    1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,
    1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,
    1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,
};

// The bytes of the first n (0 to 8) of eight.
constexpr uint64_t kWholeBytes[] = {
    0, 0xff, 0xffff, 0xffffff, 0xffffffff, 0xffffffffff, 0xffffffffffff, 0xffffffffffffff, ~uint64_t{0}};

// value * 10^power (power -30 to 22, value below 10^15) rounded to float,
// negated by its bit as negative says: then the result is a normal float or
// zero. False when the product may round otherwise than the exact value
// would.
[[gnu::always_inline]] inline bool ScaleToFloat(uint64_t value, int power, uint32_t negative, float& out) {
  // A product with the power of ten is quicker than a quotient, but the power
  // itself may be inexact, so the product may be off by two units in the last
  // place of the double; only when no point halfway between two floats lies
  // that close (the 29 bits float drops are not near 1000...0) does it round
  // to the same float as the exact value.
  // value is below 2^53; from a signed integer the conversion is one instruction.
  const double scaled = static_cast<double>(static_cast<int64_t>(value)) * kPowersOfTen[power - kLowestPower];
  uint64_t bits;
  std::memcpy(&bits, &scaled, sizeof bits);
  if ((bits & 0x1fffffff) - (0x10000000 - 4) <= 8) return false;
  // The sign by its bit: a branch on it would be mispredicted half the time.
  const float rounded = static_cast<float>(scaled);
  uint32_t signed_bits;
  std::memcpy(&signed_bits, &rounded, sizeof signed_bits);
  signed_bits |= negative << 31;
  std::memcpy(&out, &signed_bits, sizeof out);
  return true;
}

// The value of digits (1 to 15) digits that end at end, with a point after
// the first whole (0 to 8) of them when has_point says. No branch on the
// length, so that numbers of mixed lengths (as "%g" writes them) cost no
// mispredicted branch.
#if defined(__AVX2__)
// The 16 bytes that end at end, the point's gap closed by a shuffle and the
// bytes before the number masked off, combine in three multiply-adds.
[[gnu::always_inline]] inline uint64_t Mantissa(const char* end, int whole, int digits, int has_point) {
  // Shuffle kClose[k] closes the gap of a point with k digits after it,
  // kClose[16] closes none.
  static constexpr auto kClose = [] {
    std::array<std::array<uint8_t, 16>, 17> close{};
    for (int k = 0; k <= 16; ++k)
      for (int i = 0; i < 16; ++i)
        close[k][i] = static_cast<uint8_t>(k == 16 || i >= 16 - k ? i : i == 0 ? 0x80 : i - 1);
    return close;
  }();
  // 16 bytes from kKeep + digits keep the last digits bytes of 16.
  alignas(16) static constexpr uint8_t kKeep[32] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                                    0,    0,    0,    0,    0,    0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  const int close = digits - whole + 16 * (1 - has_point);  // by arithmetic: a branch would be mispredicted
  __m128i x = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16)), _mm_set1_epi8('0'));
  x = _mm_shuffle_epi8(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kClose[close].data())));
  x = _mm_and_si128(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep + digits)));
  // Pairs, fours, eights; the first digit is the most significant.
  x = _mm_maddubs_epi16(x, _mm_set1_epi16(0x010a));
  x = _mm_madd_epi16(x, _mm_set1_epi32(0x00010064));
  x = _mm_packus_epi32(x, x);
  x = _mm_madd_epi16(x, _mm_set1_epi32(0x00012710));
  const uint64_t high = static_cast<uint32_t>(_mm_cvtsi128_si32(x));
  const uint64_t low = static_cast<uint32_t>(_mm_extract_epi32(x, 1));
  return high * 100000000 + low;
}
#else
// The first 8 digits are the bytes from the number's start with the point's
// gap closed, the rest the last bytes before end.
[[gnu::always_inline]] inline uint64_t Mantissa(const char* end, int whole, int digits, int has_point) {
  static constexpr uint64_t kIntScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
  const char* const start = end - digits - has_point;
  const uint64_t left = Load8(start);
  const uint64_t right = Load8(start + has_point);
  const uint64_t first8 = left ^ ((left ^ right) & ~kWholeBytes[whole]);
  const int high = std::min(digits, 8);
  const int low = digits - high;
  return uint64_t{DigitValue(first8, high)} * kIntScale[low] + LastDigitsValue(Load8(end - 8), low);
}
#endif

// The number in bytes [first, end) of the window at base: "%d" / "%u" of up
// to 8 digits, which cannot overflow.
[[gnu::always_inline]] inline bool QuickInt(const char* base, const Window& w, int first, int end, uint32_t& out) {
  const bool negative = base[first] == '-';
  const int start = first + negative;
  const uint64_t body = (uint64_t{1} << end) - (uint64_t{1} << start);
  const int count = end - start;
  if ((body & ~w.digit) != 0 || static_cast<unsigned>(count - 1) >= 8) return false;
  const uint32_t value = DigitValue(Load8(base + start), count);
  const uint32_t flip = 0 - static_cast<uint32_t>(negative);
  out = (value ^ flip) - flip;  // negated without a branch
  return true;
}

// The float in bytes [first, end) of the window at base, of any spelling
// exporters use: [sign] digits [. digits] [e [sign] 1 to 3 digits], 15
// digits at most, no more than 8 before a point, scaled by 10^-30 to 10^22
// in all. Then the value is a normal float or zero, which strtof rounds to
// nearest without its special cases (ERANGE, subnormals). False for anything
// else, which the exact scan reads. Unless checked, the window is known to
// hold only such spellings (see PlainExponentFloats) but for their lengths.
template <bool checked>
[[gnu::always_inline]] inline bool AnyFloat(const char* base, const Window& w, int first, int end, float& out) {
  const uint64_t signs = w.minus | w.plus;
  const uint32_t negative = (w.minus >> first) & 1;
  const int start = first + static_cast<int>((signs >> first) & 1);
  const uint64_t token = (uint64_t{1} << end) - (uint64_t{1} << start);
  const uint64_t mark = w.mark & token;
  // The exponent: one mark, then a sign and digits to the end.
  int digits_end = end;
  int exponent = 0;
  int exponent_digits = 1;
  uint64_t bad = 0;
  if (mark != 0) {
    digits_end = __builtin_ctzll(mark);
    const int sign_at = digits_end + 1;
    const uint32_t exponent_negative = (w.minus >> sign_at) & 1;
    const int exponent_start = sign_at + static_cast<int>((signs >> sign_at) & 1);
    exponent_digits = end - exponent_start;
    // One to three digits: byte by byte is quicker than by lanes.
    const unsigned char* digit = reinterpret_cast<const unsigned char*>(base + exponent_start);
    uint32_t magnitude = digit[0] - '0';
    if (exponent_digits > 1) magnitude = 10 * magnitude + (digit[1] - '0');
    if (exponent_digits > 2) magnitude = 10 * magnitude + (digit[2] - '0');
    exponent = static_cast<int>((magnitude ^ (0 - exponent_negative)) + exponent_negative);
    if constexpr (checked) bad = token & ~w.digit & (~uint64_t{0} << exponent_start);
  }
  // The digits, with a point at most.
  const uint64_t after = uint64_t{1} << digits_end;
  const uint64_t other = (after - (uint64_t{1} << start)) & ~w.digit;
  const int has_point = other != 0;
  const int whole = __builtin_ctzll(other | after) - start;
  const int digits = digits_end - start - has_point;
  const int power = exponent - (digits - whole);
  if constexpr (checked) bad |= (other & ~w.point) | (other & (other - 1));
  if (bad != 0 || static_cast<unsigned>(digits - 1) >= 15 || whole > 8 || static_cast<unsigned>(power + 30) > 52 ||
      static_cast<unsigned>(exponent_digits - 1) >= 3)
    return false;
  return ScaleToFloat(Mantissa(base + digits_end, whole, digits, has_point), power, negative, out);
}

// Windows where every whole number is plainly spelled are the rule; for them
// the checks are made once for the window instead of once a number, and
// what is left to do for each number is the conversion.

// The bytes below the last number's end.
inline uint64_t BeforeLastEnd(uint64_t ends) { return (uint64_t{1} << (63 - __builtin_clzll(ends))) - 1; }

// Whether every number ending in the window is [-] 1 to 8 digits.
inline bool PlainInts(const Window& w, uint64_t starts, uint64_t ends) {
  const uint64_t sign = w.minus & starts & (w.digit >> 1);  // a minus that starts a number before a digit
  const uint64_t other = ~(w.space | w.digit | sign);
  uint64_t run = w.digit & (w.digit >> 1);  // digits that start runs of 2, 4, 8, then 9
  run &= run >> 2;
  run &= run >> 4;
  run &= w.digit >> 8;
  return ((other | run) & BeforeLastEnd(ends)) == 0;
}

// Whether every number ending in the window is [-] digits and points, no
// more than one point each; how many digits, each number's conversion checks.
inline bool PlainFloats(const Window& w, uint64_t starts, uint64_t ends) {
  const uint64_t region = BeforeLastEnd(ends);
  const uint64_t sign = w.minus & starts & ((w.digit | w.point) >> 1);
  const uint64_t other = ~(w.space | w.digit | w.point | sign);
  // Adding a number's point to the number's bytes clears them from the point
  // on, up to the white space after; a second point in it is set again.
  const uint64_t points = w.point & region;
  const uint64_t second = (((~w.space) & region) + points) & points;
  return ((other & region) | second) == 0;
}

// Whether every number ending in the window is [sign] digits and points
// [e [sign] digits]: signs only where a number or its exponent starts, each
// before a digit; a digit before each mark, a digit or sign after it; no more
// than one point and one mark to a number, and no point after the mark. How
// many digits, each number's conversion checks.
inline bool PlainExponentFloats(const Window& w, uint64_t starts, uint64_t ends) {
  const uint64_t region = BeforeLastEnd(ends);
  const uint64_t number = ~w.space & region;
  const uint64_t signs = (w.minus | w.plus) & number;
  const uint64_t marks = w.mark & number;
  const uint64_t points = w.point & number;
  uint64_t bad = number & ~(w.digit | w.point | w.mark | signs);
  bad |= signs & ~(starts | (marks << 1));
  bad |= (signs << 1) & ~w.digit;
  bad |= marks & ~(w.digit << 1);
  bad |= (marks << 1) & ~(w.digit | signs);
  // Adding a number's mark to the number's bytes clears them from the mark
  // on: a point after it is cleared, a second mark set again.
  const uint64_t from_mark = number + marks;
  bad |= (points & ~from_mark) | (marks & from_mark);
  bad |= (number + points) & points;
  return bad == 0;
}

// The C library's "%e" spelling: [sign] d . F digits e sign 2 digits. In a
// window with a mark where every number is so spelled with the same F (1 to
// 7), answers F, else -1: each number's marks then stand at fixed places from
// its end. Such a window is also one of exponent spellings (see
// PlainExponentFloats), which then need not be asked.
inline int ScientificFraction(const Window& w, uint64_t starts, uint64_t ends) {
  const uint64_t region = BeforeLastEnd(ends);
  const uint64_t signs = w.minus | w.plus;
  const uint64_t marks = w.mark & region;
  const uint64_t points = w.point & region;
  const uint64_t first_signs = starts & signs;
  const uint64_t first_digits = ((starts & ~signs) | (first_signs << 1)) & region;
  const int fraction = __builtin_ctzll(marks) - __builtin_ctzll(first_digits) - 2;
  // Every other byte of the numbers a digit: the first digits too, as a
  // point stands only after them.
  const uint64_t others = ~w.space & region & ~(w.digit | points | marks | (marks << 1) | first_signs);
  const bool scientific = (marks << 4) == ends && (signs & (marks << 1)) == (marks << 1) &&
                          points == (first_digits << 1) && static_cast<unsigned>(fraction - 1) <= 6 &&
                          (points << (fraction + 1)) == marks && others == 0;
  return scientific ? fraction : -1;
}

// The float in bytes [first, end) of a window that ScientificFraction
// answered fraction for; false when the product may round otherwise than the
// exact value would or the exponent is out of the quick range.
[[gnu::always_inline]] inline bool ScientificFloat(const char* base, const Window& w, int first, int end, int fraction,
                                                   float& out) {
  const uint32_t negative = (w.minus >> first) & 1;
  const int start = end - 6 - fraction;  // the first digit
  // The digit before the point, then the fraction's.
  const uint64_t left = Load8(base + start);
  const uint64_t right = Load8(base + start + 1);
  const uint32_t mantissa = DigitValue((left & 0xff) | (right & ~uint64_t{0xff}), fraction + 1);
  const uint32_t exponent_negative = (w.minus >> (end - 3)) & 1;
  const uint64_t last = Load8(base + end - 8);
  // The two digits' pair combined as in TopDigitValue.
  const uint32_t magnitude = static_cast<uint32_t>(((last >> 48 & 0x0f0f) * (10 * 256 + 1)) >> 8 & 0xff);
  const int power = static_cast<int>((magnitude ^ (0 - exponent_negative)) + exponent_negative) - fraction;
  if (static_cast<unsigned>(power + 30) > 52) return false;
  return ScaleToFloat(mantissa, power, negative, out);
}

// The int in bytes [first, end) of a plain window, by the eight bytes that
// end it; signed says whether the window has minus signs at all.
template <bool signed_window>
[[gnu::always_inline]] inline uint32_t PlainInt(const char* base, const Window& w, int first, int end) {
  const uint32_t negative = signed_window ? (w.minus >> first) & 1 : 0;
  const uint32_t value = LastDigitsValue(Load8(base + end - 8), end - first - static_cast<int>(negative));
  return (value ^ (0 - negative)) + negative;  // negated without a branch
}

// The float in bytes [first, end) of a plain window when it has 1 to 15
// digits, no more than 8 before the point, and the product rounds as the
// exact value does.
[[gnu::always_inline]] inline bool PlainFloat(const char* base, const Window& w, int first, int end, float& out) {
  const uint32_t negative = (w.minus >> first) & 1;
  const int start = first + static_cast<int>(negative);
  const int size = end - start;
  const int whole = std::min(size, __builtin_ctzll((w.point >> start) | (uint64_t{1} << 63)));
  const int has_point = whole < size;
  const int digits = size - has_point;
  if (static_cast<unsigned>(digits - 1) >= 15 || whole > 8) return false;
  return ScaleToFloat(Mantissa(base + end, whole, digits, has_point), whole - digits, negative, out);
}

// Every int ending in a plain window (see PlainInts) into sink, a loop of
// its own for windows with signs and without.
template <bool signed_window, class Out>
[[gnu::always_inline]] inline void TakePlainInts(const char* base, const Window& w, uint64_t& starts, uint64_t& ends,
                                                 Out& sink) {
  do {
    sink.Put(PlainInt<signed_window>(base, w, __builtin_ctzll(starts), __builtin_ctzll(ends)));
    starts &= starts - 1;
    ends &= ends - 1;
  } while (ends != 0);
}

// Where one section's values go, in the file's order: Put stores the next
// value, Skip the value of one the file does not supply. The sink has its own
// pointer rather than the global one, which a store through it could
// otherwise be taken to change.
template <class T>
struct Sink {
  T* next;
  template <class Value>
  void Put(Value v) {
    *next++ = static_cast<T>(v);
  }
  void Skip() { *next++ = 0; }
};

// Positions are stored as the file has them and turned afterwards (see
// TurnPositions); a z the file does not supply is stored as -0, which the
// turn makes 0.
struct PositionSink {
  float* first;
  float* next;
  void Put(float v) { *next++ = v; }
  void Skip() {
    *next = (next - first) % 3 == 2 ? -0.0f : 0.0f;
    ++next;
  }
};

// The whole numbers of one window (at most left of them) into sink; answers
// the first byte not dealt with and sets careful where a number needs the
// careful path.
template <class Value, class Out>
[[gnu::always_inline]] inline const char* TakeWindow(const char* p, size_t& left, Out& sink, bool& careful) {
  const Window w = Classify<std::is_same_v<Value, float>>(p);
  // Where numbers start and where the white space after them starts; the
  // byte before the window counts as white space.
  const uint64_t number = ~w.space;
  uint64_t starts = number & ~(number << 1);
  uint64_t ends = ~number & (number << 1);
  // The numbers that end in the window are taken; one after them may go on
  // past it. The loops below for all of them leave left as it is, to be
  // counted down once after them.
  const int count = BitCount(ends);
  const bool all_wanted = static_cast<size_t>(count) <= left;
  constexpr bool kFloat = std::is_same_v<Value, float>;
  if constexpr (kFloat) {
    if (ends != 0 && all_wanted && (w.mark & BeforeLastEnd(ends)) != 0) {
      const int fraction = ScientificFraction(w, starts, ends);
      if (fraction >= 0) {
        do {
          float value;
          if (!ScientificFloat(p, w, __builtin_ctzll(starts), __builtin_ctzll(ends), fraction, value)) break;
          sink.Put(value);
          starts &= starts - 1;
          ends &= ends - 1;
        } while (ends != 0);
      }
      if (ends != 0 && (fraction >= 0 || PlainExponentFloats(w, starts, ends))) {
        do {
          float value;
          if (!AnyFloat<false>(p, w, __builtin_ctzll(starts), __builtin_ctzll(ends), value)) break;
          sink.Put(value);
          starts &= starts - 1;
          ends &= ends - 1;
        } while (ends != 0);
      }
    }
  }
  if (ends != 0 && all_wanted && (kFloat ? PlainFloats(w, starts, ends) : PlainInts(w, starts, ends))) {
    if constexpr (kFloat) {
      do {
        float value;
        if (!PlainFloat(p, w, __builtin_ctzll(starts), __builtin_ctzll(ends), value)) break;  // to the loop below
        sink.Put(value);
        starts &= starts - 1;
        ends &= ends - 1;
      } while (ends != 0);
    } else if (w.minus != 0) {
      TakePlainInts<true>(p, w, starts, ends, sink);
    } else {
      // Colours and indices seldom have a minus sign; without one, the loop
      // does no sign work.
      TakePlainInts<false>(p, w, starts, ends, sink);
    }
  }
  left -= static_cast<size_t>(count - BitCount(ends));
  // Every number checked, in windows that are not plain and from a float
  // that PlainFloat leaves.
  for (; ends != 0 && left != 0; --left) {
    const int first = __builtin_ctzll(starts);
    const int end = __builtin_ctzll(ends);
    Value value;
    bool quick;
    if constexpr (kFloat) quick = AnyFloat<true>(p, w, first, end, value);
    else quick = QuickInt(p, w, first, end, value);
    if (!quick) {
      careful = true;
      return p + first;
    }
    sink.Put(value);
    starts &= starts - 1;
    ends &= ends - 1;
  }
  // On from the first byte not dealt with, in a new window or carefully:
  // a number that starts a window and goes on past it is a long one.
  const int dealt = starts != 0 ? __builtin_ctzll(starts) : 64;
  careful = left != 0 && dealt == 0;
  return p + dealt;
}

// Reads count values of one conversion ("%f", or "%d" / "%u" as is_signed
// says) into sink, a value the file does not supply as sink.Skip(). Stops
// reading early where every further conversion of the kind would fail.
template <class Value, bool is_signed = false, class Out>
[[gnu::always_inline]] inline void ReadValues(Source& in, size_t count, Out sink) {
  // Windows start before quick_end: 64 bytes, and 8 more that Load8 may read.
  constexpr ptrdiff_t kWindowRoom = 80;
  size_t left = count;
  while (left != 0 && !in.failed) {
    if (in.end - in.p <= kWindowRoom && !in.eof) Refill(in, false);
    const char* p = in.p;
    const char* const quick_end = in.end - p > kWindowRoom ? in.end - kWindowRoom : p;
    bool careful = false;
    while (p < quick_end && left != 0 && !careful) p = TakeWindow<Value>(p, left, sink, careful);
    in.p = const_cast<char*>(p);
    if (left == 0) break;
    if (!careful && !in.eof) continue;  // more of the file first
    Value value;
    Got got;
    if constexpr (std::is_same_v<Value, float>) got = ScanFloat(in, value);
    else got = ScanInt(in, is_signed, value);
    if (got == Got::kValue) sink.Put(value);
    else sink.Skip();
    --left;
    if (got == Got::kStuck) break;
  }
  for (; left != 0; --left) sink.Skip();
}

}  // namespace

void ReadFloats(Source& in, size_t count, float* out) { ReadValues<float>(in, count, Sink<float>{out}); }
void ReadPositions(Source& in, size_t count, float* out) { ReadValues<float>(in, count, PositionSink{out, out}); }
void ReadLowBytes(Source& in, size_t count, uint8_t* out) { ReadValues<uint32_t>(in, count, Sink<uint8_t>{out}); }
void ReadLowShorts(Source& in, size_t count, uint16_t* out) {
  ReadValues<uint32_t, true>(in, count, Sink<uint16_t>{out});
}

}  // namespace PELMIRA_FAST_SCAN_BUILD

#if !defined(PELMIRA_FAST_SCAN_WIDE) && !defined(PELMIRA_FAST_SCAN_WIDEST)
}  // namespace model_data

int model_data_narrower_scan = 0;

namespace model_data {
#if defined(PELMIRA_FAST_SCAN_HAS_WIDE)
#define PELMIRA_FAST_SCAN_DECLARE(build)                       \
  namespace build {                                            \
  void ReadFloats(Source& in, size_t count, float* out);       \
  void ReadPositions(Source& in, size_t count, float* out);    \
  void ReadLowBytes(Source& in, size_t count, uint8_t* out);   \
  void ReadLowShorts(Source& in, size_t count, uint16_t* out); \
  }
PELMIRA_FAST_SCAN_DECLARE(wide)
PELMIRA_FAST_SCAN_DECLARE(widest)
#undef PELMIRA_FAST_SCAN_DECLARE

namespace {
// 2 for the AVX-512 build, 1 for the AVX2 one, 0 for any x86-64.
int Build() {
  static const int widest = (__builtin_cpu_init(), __builtin_cpu_supports("x86-64-v4")   ? 2
                                                   : __builtin_cpu_supports("x86-64-v3") ? 1
                                                                                         : 0);
  return std::max(0, widest - std::max(0, model_data_narrower_scan));
}
}  // namespace

#define PELMIRA_FAST_SCAN_PICK(function, ...) \
  switch (Build()) {                          \
    case 2:                                   \
      return widest::function(__VA_ARGS__);   \
    case 1:                                   \
      return wide::function(__VA_ARGS__);     \
    default:                                  \
      return any::function(__VA_ARGS__);      \
  }
void ReadFloats(Source& in, size_t count, float* out) { PELMIRA_FAST_SCAN_PICK(ReadFloats, in, count, out) }
void ReadPositions(Source& in, size_t count, float* out) { PELMIRA_FAST_SCAN_PICK(ReadPositions, in, count, out) }
void ReadLowBytes(Source& in, size_t count, uint8_t* out) { PELMIRA_FAST_SCAN_PICK(ReadLowBytes, in, count, out) }
void ReadLowShorts(Source& in, size_t count, uint16_t* out) { PELMIRA_FAST_SCAN_PICK(ReadLowShorts, in, count, out) }
#undef PELMIRA_FAST_SCAN_PICK
#else
void ReadFloats(Source& in, size_t count, float* out) { any::ReadFloats(in, count, out); }
void ReadPositions(Source& in, size_t count, float* out) { any::ReadPositions(in, count, out); }
void ReadLowBytes(Source& in, size_t count, uint8_t* out) { any::ReadLowBytes(in, count, out); }
void ReadLowShorts(Source& in, size_t count, uint16_t* out) { any::ReadLowShorts(in, count, out); }
#endif
#endif

}  // namespace model_data
