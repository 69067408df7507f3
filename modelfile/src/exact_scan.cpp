#include "exact_scan.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace model_data {
namespace {

constexpr int kEof = -1;

// What one conversion reads, to it the whole file: Carefully makes sure that
// it does not get near end unless end is the end of the file.
struct Cursor {
  char* p;    // the next byte the C library's stream would hand out
  char* end;  // *end is NUL
  int At(const char* q) const { return q < end ? static_cast<unsigned char>(*q) : kEof; }
};

// "%d" and "%u": an optional sign and decimal digits, converted as strtol or
// strtoul does (saturating on overflow; strtoul negates a negative number) and
// then cut to 32 bits as scanf stores the long into an int.
Got ScanIntAt(Cursor& in, bool is_signed, uint32_t& out) {
  char* p = SkipSpace(in.p);
  char* const start = p;
  if (p == in.end) {
    in.p = p;
    return Got::kStuck;
  }
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  char* const digits = p;
  uint64_t magnitude = 0;
  bool overflow = false;
  for (; IsDigit(static_cast<unsigned char>(*p)); ++p) {
    overflow |= __builtin_mul_overflow(magnitude, 10u, &magnitude);
    overflow |= __builtin_add_overflow(magnitude, static_cast<unsigned>(*p - '0'), &magnitude);
  }
  in.p = p;
  if (p == digits) return p == start ? Got::kStuck : Got::kMissing;
  uint64_t value;
  if (is_signed) {
    constexpr uint64_t kLongMax = 0x7fffffffffffffff;
    if (negative) value = (overflow || magnitude > kLongMax + 1) ? kLongMax + 1 : 0 - magnitude;
    else value = (overflow || magnitude > kLongMax) ? kLongMax : magnitude;
  } else {
    value = overflow ? ~uint64_t{0} : negative ? 0 - magnitude : magnitude;
  }
  out = static_cast<uint32_t>(value);
  return Got::kValue;
}

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// mantissa / 10^fraction, or mantissa * 10^-fraction, rounded to float, when
// one double operation gives it exactly: mantissa and the power of ten are
// exact doubles, so the result is the correctly rounded double. Rounding that
// again to float gives the correctly rounded float unless the double lies
// exactly halfway between two floats, with the exact value on either side;
// the ranges allowed keep the result a normal float, so halfway means the 29
// bits that float drops are 1000...0. Answers false when strtof must decide.
inline bool DecimalToFloat(uint64_t mantissa, int fraction, float& out) {
  if (mantissa > (uint64_t{1} << 53) || fraction < -22 || fraction > 22) {
    out = 0.0f;
    return mantissa == 0;
  }
  const double exact = static_cast<double>(mantissa);
  const double value = fraction >= 0 ? exact / kPowersOfTen[fraction] : exact * kPowersOfTen[-fraction];
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  out = static_cast<float>(value);
  return (bits & 0x1fffffff) != 0x10000000;
}

// A plain decimal, byte by byte: sign, up to 19 digits with an optional point,
// an optional short exponent. Answers false, reading nothing, for anything
// else and when strtof must decide.
bool ScanPlainDecimal(Cursor& in, float& out) {
  const char* p = in.p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  if (p[0] == '0' && Lower(p[1]) == 'x') return false;  // hexadecimal
  uint64_t mantissa = 0;
  const char* q = p;
  for (; IsDigit(static_cast<unsigned char>(*q)); ++q) mantissa = mantissa * 10 + static_cast<unsigned>(*q - '0');
  ptrdiff_t digits = q - p;
  ptrdiff_t fraction = 0;
  if (*q == '.') {
    const char* first = ++q;
    for (; IsDigit(static_cast<unsigned char>(*q)); ++q) mantissa = mantissa * 10 + static_cast<unsigned>(*q - '0');
    fraction = q - first;
    digits += fraction;
  }
  if (digits == 0 || digits > 19) return false;  // no number, or one that may overflow
  int scale = static_cast<int>(fraction);
  if (Lower(*q) == 'e') {
    // scanf reads the mark and a sign even when no digit follows; strtof then
    // ignores them.
    const char* r = q + 1;
    bool negative_exponent = false;
    if (*r == '-' || *r == '+') negative_exponent = *r++ == '-';
    const char* first = r;
    int exponent = 0;
    for (; IsDigit(static_cast<unsigned char>(*r)) && r - first < 5; ++r) exponent = exponent * 10 + (*r - '0');
    if (IsDigit(static_cast<unsigned char>(*r))) return false;
    scale -= negative_exponent ? -exponent : exponent;
    q = r;
  }
  float value;
  if (!DecimalToFloat(mantissa, scale, value)) return false;
  out = negative ? -value : value;
  in.p = const_cast<char*>(q);
  return true;
}

// Walks one "%f" field the way glibc's scanf does, character by character, and
// answers where it stops reading and whether it hands what it read to strtof.
// Where scanf reads a character that breaks "nan" or "infinity" it does not
// put it back; everywhere else the character that ends the field stays.
struct FloatField {
  char* next;
  bool convert;
};

FloatField WalkFloat(const Cursor& in, char* start) {
  char* p = start;
  int c = in.At(p);
  bool got_sign = false;
  if (c == '-' || c == '+') {
    got_sign = true;
    c = in.At(++p);
    if (c == kEof) return {p, false};
  }
  // Reads the letters of word in any case, as far as they match.
  auto expect = [&](const char* word) -> bool {
    for (; *word != '\0'; ++word) {
      c = in.At(p);
      if (c == kEof) return false;
      ++p;
      if (Lower(c) != *word) return false;
    }
    return true;
  };
  if (Lower(c) == 'n') {
    ++p;
    const bool nan = expect("an");
    return {p, nan};
  }
  if (Lower(c) == 'i') {
    ++p;
    if (!expect("nf")) return {p, false};
    if (Lower(in.At(p)) != 'i') return {p, true};
    ++p;
    const bool infinity = expect("nity");
    return {p, infinity};
  }
  bool hex = false, got_digit = false, got_dot = false, got_e = false;
  int exp_char = 'e';
  int last = 0;  // the last character taken into the field
  if (c == '0') {
    last = c;
    c = in.At(++p);
    if (Lower(c) == 'x') {
      hex = true;
      exp_char = 'p';
      last = 'x';
      c = in.At(++p);
    } else {
      got_digit = true;
    }
  }
  for (; c != kEof; c = in.At(++p)) {
    if (IsDigit(c) || (!got_e && hex && IsHexDigit(c))) {
      got_digit = true;
    } else if (got_e && last == exp_char && (c == '-' || c == '+')) {
    } else if (got_digit && !got_e && Lower(c) == exp_char) {
      got_e = got_dot = true;
      c = exp_char;
    } else if (!got_dot && c == '.') {
      got_dot = true;
    } else {
      break;
    }
    last = c;
  }
  const ptrdiff_t size = p - start;
  if (size == got_sign || (hex && size == 2 + got_sign)) return {p, false};
  return {p, true};
}

// "%f", any spelling.
Got ScanFloatAt(Cursor& in, float& out) {
  in.p = SkipSpace(in.p);
  if (in.p == in.end) return Got::kStuck;
  if (ScanPlainDecimal(in, out)) return Got::kValue;
  char* const start = in.p;
  const FloatField field = WalkFloat(in, start);
  in.p = field.next;
  if (!field.convert) return field.next == start ? Got::kStuck : Got::kMissing;
  // strtof wants the field on its own; the text is ours, so end it in place.
  const char kept = *field.next;
  *field.next = '\0';
  char* parsed;
  const float value = std::strtof(start, &parsed);
  *field.next = kept;
  if (parsed == start) return Got::kMissing;
  out = value;
  return Got::kValue;
}

// A careful conversion, with all of the file that it reads in memory: white
// space may run on through any number of refills, and a conversion that gets
// close to the end of what is in memory is done again with more of the file.
template <class Scan>
Got Carefully(Source& in, Scan scan) {
  for (;;) {
    in.p = SkipSpace(in.p);
    if (in.p < in.end || in.eof) break;
    if (!Refill(in, false)) return Got::kStuck;
  }
  // It looks at most this far past where it stops.
  constexpr ptrdiff_t kMargin = 8;
  for (bool grow = false;; grow = true) {
    if (in.eof || in.end - in.p > 4 * kMargin) {
      Cursor cursor{in.p, in.end};
      const Got got = scan(cursor);
      if (in.eof || in.end - cursor.p > kMargin) {
        in.p = cursor.p;
        return got;
      }
    }
    if (!Refill(in, grow)) {
      if (in.failed) return Got::kStuck;
    }
  }
}
}  // namespace

Got ScanInt(Source& in, bool is_signed, uint32_t& out) {
  return Carefully(in, [&](Cursor& cursor) { return ScanIntAt(cursor, is_signed, out); });
}

Got ScanFloat(Source& in, float& out) {
  return Carefully(in, [&](Cursor& cursor) { return ScanFloatAt(cursor, out); });
}

}  // namespace model_data
