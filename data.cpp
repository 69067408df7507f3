// The model data unit. A model file is read a large chunk at a time and its
// numbers are converted here rather than with fscanf, which is many times
// slower; every conversion stores bit for bit what fscanf with "%d", "%f" or
// "%u" would store, including the C library's ways with partial and odd
// spellings. Assumes the "C" locale and a 64-bit long, as on the platforms we
// build for.
#include "data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

int32_t num_model_vertices = 0;
int32_t num_model_indicies = 0;
float* model_vertices = nullptr;
float* model_normals = nullptr;
uint8_t* model_colours = nullptr;
float* model_texture_coords = nullptr;
uint16_t* model_indicies = nullptr;

// Every heap block of the unit comes from and goes back through these, so a
// test can make an allocation fail and a benchmark can count the bytes.
void* (*model_data_alloc)(size_t bytes) = [](size_t bytes) { return std::malloc(bytes); };
void (*model_data_free)(void* block) = [](void* block) { std::free(block); };

// How much of a file is read at a time; tests make it small to put the
// seams between reads everywhere.
size_t model_data_chunk = size_t{1} << 17;

namespace {

// A file that is not a regular file (a pipe, a device) is read whole, as the
// counts are checked against its length; past this much it is refused.
constexpr size_t kStreamLimit = size_t{1} << 30;

// The part of the file in memory, which the conversions read, refilled from
// the file as they go.
struct Source {
  int fd = -1;
  bool regular = false;
  int64_t size = 0;         // of a regular file
  char* data = nullptr;     // capacity bytes, the last for a NUL after end (see NewText)
  size_t capacity = 0;
  char* p = nullptr;        // the next byte the C library's stream would hand out
  char* end = nullptr;      // the end of what is in memory; *end is NUL
  int64_t offset = 0;       // where data[0] is in the file
  bool eof = false;         // end is the end of the file
  bool failed = false;      // a read or an allocation failed
  int64_t Rest() const { return (regular ? size - offset : end - data) - (p - data); }
};

// Eight bytes before the text are readable too, so that the quick path can
// load the eight bytes that end a number wherever it lies; it masks off what
// is not the number's.
constexpr size_t kFront = 8;

char* NewText(size_t capacity) {
  char* const block = static_cast<char*>(model_data_alloc(kFront + capacity));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, kFront);
  return block + kFront;
}

void FreeText(char* data) {
  if (data != nullptr) model_data_free(data - kFront);
}

// Moves the unread bytes to the front and reads more after them, in a
// larger buffer when grow says so or the unread bytes fill half of it. False
// when nothing more can be had: at the end of the file, or on a failure.
bool Refill(Source& in, bool grow) {
  if (in.eof || in.failed) return false;
  const size_t unread = static_cast<size_t>(in.end - in.p);
  char* data = in.data;
  size_t capacity = in.capacity;
  if (grow || 2 * unread + 1 >= capacity) {
    capacity *= 2;
    data = NewText(capacity);
    if (data == nullptr || (!in.regular && capacity > kStreamLimit)) {
      FreeText(data);
      in.failed = true;
      return false;
    }
  }
  std::memmove(data, in.p, unread);
  in.offset += in.p - in.data;
  if (data != in.data) {
    FreeText(in.data);
    in.data = data;
    in.capacity = capacity;
  }
  in.p = data;
  in.end = data + unread;
  for (size_t room = capacity - 1 - unread; room > 0;) {
    const ssize_t got = read(in.fd, in.end, room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) in.failed = true;
    if (got <= 0) {
      in.eof = got == 0;
      break;
    }
    in.end += got;
    room -= static_cast<size_t>(got);
  }
  *in.end = '\0';
  return in.end > in.p + unread || in.eof;
}

// Opens the file and reads its first part (a stream, all of it). False, with
// nothing left open or allocated, when the file cannot be opened or read or
// is a directory.
bool Open(const char* path, Source& in) {
  in.fd = open(path, O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) return false;
  struct stat st;
  bool ok = fstat(in.fd, &st) == 0 && !S_ISDIR(st.st_mode);
  if (ok) {
    in.regular = S_ISREG(st.st_mode);
    in.size = st.st_size;
    in.capacity = std::max<size_t>(model_data_chunk, 16);
    in.data = NewText(in.capacity);
    ok = in.data != nullptr;
  }
  if (ok) {
    in.p = in.end = in.data;
    Refill(in, false);
    while (!in.regular && !in.eof && !in.failed) Refill(in, true);
    ok = !in.failed;
  }
  if (!ok) {
    close(in.fd);
    FreeText(in.data);
  }
  return ok;
}

void Close(Source& in) {
  close(in.fd);
  FreeText(in.data);
}

// Character classes of the "C" locale. A NUL after the text ends every number,
// so scanning loops need no bound check; where the end of the file acts
// differently from a character, the code asks for the end explicitly.
constexpr bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool IsDigit(int c) { return static_cast<unsigned>(c - '0') < 10; }
constexpr bool IsHexDigit(int c) { return IsDigit(c) || static_cast<unsigned>((c | 0x20) - 'a') < 6; }
constexpr int Lower(int c) { return c | 0x20; }  // meant for letters; EOF stays EOF

constexpr int kEof = -1;

// What one conversion reads, to it the whole file: Carefully makes sure that
// it does not get near end unless end is the end of the file.
struct Cursor {
  char* p;    // the next byte the C library's stream would hand out
  char* end;  // *end is NUL
  int At(const char* q) const { return q < end ? static_cast<unsigned char>(*q) : kEof; }
};

// The outcome of one conversion. kMissing: characters were read but nothing is
// stored, and the next conversion goes on after them. kStuck: at the end of the
// file, or at a character this conversion cannot start with, so that it and
// every later one of its kind fails there without reading anything.
enum class Got { kValue, kMissing, kStuck };

constexpr auto kSpaceTable = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = IsSpace(c);
  return table;
}();

inline char* SkipSpace(char* p) {
  while (kSpaceTable[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// "%d" and "%u": an optional sign and decimal digits, converted as strtol or
// strtoul does (saturating on overflow; strtoul negates a negative number) and
// then cut to 32 bits as scanf stores the long into an int.
Got ScanInt(Cursor& in, bool is_signed, uint32_t& out) {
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
    if (negative)
      value = (overflow || magnitude > kLongMax + 1) ? kLongMax + 1 : 0 - magnitude;
    else
      value = (overflow || magnitude > kLongMax) ? kLongMax : magnitude;
  } else {
    value = overflow ? ~uint64_t{0} : negative ? 0 - magnitude : magnitude;
  }
  out = static_cast<uint32_t>(value);
  return Got::kValue;
}

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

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
Got ScanFloat(Cursor& in, float& out) {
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

// The quick path: 64 bytes at a time are sorted into white space, digits,
// points and minus signs, and each number standing between white space that is
// spelled as exporters write it ([-] digits [. digits], 15 digits at most) is
// converted straight from the masks. Finding where the next number starts
// takes a few bit operations, so numbers do not wait on one another; every
// other spelling goes to the careful path above.

// Bit i of each mask tells about byte i of a 64-byte window.
struct Window {
  uint64_t space = 0;
  uint64_t digit = 0;
  uint64_t point = 0;
  uint64_t minus = 0;
};

// The window at p; 64 bytes must be readable there.
[[gnu::always_inline]] inline Window Classify(const char* p) {
  Window w;
#if defined(__SSE2__)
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
  }
#else
  for (int i = 0; i < 64; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    w.space |= static_cast<uint64_t>(IsSpace(c)) << i;
    w.digit |= static_cast<uint64_t>(IsDigit(c)) << i;
    w.point |= static_cast<uint64_t>(c == '.') << i;
    w.minus |= static_cast<uint64_t>(c == '-') << i;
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

// value * 10^-fraction (fraction 0 to 8) rounded to float, negated by its bit
// as negative says. False when the product may round otherwise than the
// exact quotient would.
[[gnu::always_inline]] inline bool ScaleToFloat(uint64_t value, int fraction, bool negative, float& out) {
  // A product with the reciprocal is quicker than the quotient but may be
  // off by two units in the last place of the double; only when no point
  // halfway between two floats lies that close (the 29 bits float drops are
  // not near 1000...0) does it round to the same float as the exact value.
  static constexpr double kInverse[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8};
  // value is below 2^53; from a signed integer the conversion is one instruction.
  const double scaled = static_cast<double>(static_cast<int64_t>(value)) * kInverse[fraction];
  uint64_t bits;
  std::memcpy(&bits, &scaled, sizeof bits);
  if ((bits & 0x1fffffff) - (0x10000000 - 4) <= 8) return false;
  // The sign by its bit: a branch on it would be mispredicted half the time.
  const float rounded = static_cast<float>(scaled);
  uint32_t signed_bits;
  std::memcpy(&signed_bits, &rounded, sizeof signed_bits);
  signed_bits ^= static_cast<uint32_t>(negative) << 31;
  std::memcpy(&out, &signed_bits, sizeof out);
  return true;
}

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

// The same for "%f": up to 8 digits, a point and up to 8 digits, 15 digits
// in all, so that one multiplication converts it (see ScaleToFloat).
[[gnu::always_inline]] inline bool QuickFloat(const char* base, const Window& w, int first, int end, float& out) {
  const bool negative = base[first] == '-';
  const int start = first + negative;
  const uint64_t after = uint64_t{1} << end;
  const uint64_t other = (after - (uint64_t{1} << start)) & ~w.digit;  // a point, if any, and nothing else
  if ((other & ~w.point) != 0 || (other & (other - 1)) != 0) return false;
  const int point = __builtin_ctzll(other | after);
  const int whole = point - start;
  const int fraction = end - point - (other != 0);
  const int digits = whole + fraction;
  const uint64_t left = Load8(base + start);
  uint64_t mantissa;
  if (static_cast<unsigned>(digits - 1) < 8) {
    // Up to eight digits: close the gap of the point and take them at once.
    const uint64_t keep = ~(~uint64_t{0} << (4 * whole) << (4 * whole));  // the whole part's bytes
    mantissa = DigitValue((left & keep) | (Load8(base + start + 1) & ~keep), digits);
  } else {
    if (digits == 0 || whole > 8 || fraction > 8 || digits > 15) return false;
    static constexpr uint64_t kIntScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    mantissa = DigitValue(left, whole) * kIntScale[fraction] + DigitValue(Load8(base + point + 1), fraction);
  }
  return ScaleToFloat(mantissa, fraction, negative, out);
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

// The int in bytes [first, end) of a plain window, by the eight bytes that
// end it; signed says whether the window has minus signs at all.
template <bool signed_window>
[[gnu::always_inline]] inline uint32_t PlainInt(const char* base, const Window& w, int first, int end) {
  const uint32_t negative = signed_window ? (w.minus >> first) & 1 : 0;
  const uint32_t value = LastDigitsValue(Load8(base + end - 8), end - first - static_cast<int>(negative));
  return (value ^ (0 - negative)) + negative;  // negated without a branch
}

// The float in bytes [first, end) of a plain window when it has 1 to 8
// digits and the product rounds as the exact value does.
[[gnu::always_inline]] inline bool PlainFloat(const char* base, const Window& w, int first, int end, float& out) {
  const bool negative = (w.minus >> first) & 1;
  const int start = first + negative;
  const int size = end - start;
  const int whole = std::min(size, __builtin_ctzll((w.point >> start) | (uint64_t{1} << 63)));
  const int fraction = std::max(size - whole - 1, 0);
  const int digits = whole + fraction;
  if (static_cast<unsigned>(digits - 1) >= 8) return false;
  // Close the gap of the point: the whole part's bytes from start, the
  // fraction's from one further on.
  static constexpr uint64_t kWholeBytes[] = {0,
                                             0xff,
                                             0xffff,
                                             0xffffff,
                                             0xffffffff,
                                             0xffffffffff,
                                             0xffffffffffff,
                                             0xffffffffffffff,
                                             ~uint64_t{0}};
  const uint64_t left = Load8(base + start);
  const uint64_t right = Load8(base + start + 1);
  const uint64_t keep = kWholeBytes[whole];
  return ScaleToFloat(DigitValue(left ^ ((left ^ right) & ~keep), digits), fraction, negative, out);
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

// Where one section's values go, in the file's order: Put stores the next
// value, Skip the value of one the file does not supply. The sink has its own
// pointer rather than the global one, which a store through it could
// otherwise be taken to change.
template <class T>
struct Sink {
  T* next;
  template <class Value>
  void Put(Value v) { *next++ = static_cast<T>(v); }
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

// The file's (x, y, z) becomes (x, -z, y): a quarter turn about x. Negated by
// the bit, as the C library's negation does, NaNs too.
void TurnPositions(float* positions, size_t n) {
  for (size_t v = 0; v < n; ++v) {
    float* const p = positions + 3 * v;
    uint32_t y, z;
    std::memcpy(&y, p + 1, sizeof y);
    std::memcpy(&z, p + 2, sizeof z);
    z ^= 0x80000000;
    std::memcpy(p + 1, &z, sizeof z);
    std::memcpy(p + 2, &y, sizeof y);
  }
}

// The whole numbers of one window (at most left of them) into sink; answers
// the first byte not dealt with and sets careful where a number needs the
// careful path.
template <class Value, class Out>
[[gnu::always_inline]] inline const char* TakeWindow(const char* p, size_t& left, Out& sink, bool& careful) {
  const Window w = Classify(p);
  // Where numbers start and where the white space after them starts; the
  // byte before the window counts as white space.
  const uint64_t number = ~w.space;
  uint64_t starts = number & ~(number << 1);
  uint64_t ends = ~number & (number << 1);
  // The numbers that end in the window are taken; one after them may go on
  // past it. No more than 32 end in a window, so they need counting only
  // near the end of a section.
  const bool all_wanted = left >= 32 || static_cast<size_t>(BitCount(ends)) <= left;
  constexpr bool kFloat = std::is_same_v<Value, float>;
  if (ends != 0 && all_wanted &&
      (kFloat ? PlainFloats(w, starts, ends) : PlainInts(w, starts, ends))) {
    // Colours and indices seldom have a minus sign; without one, the loop
    // does no sign work.
    const bool signed_window = w.minus != 0;
    do {
      const int first = __builtin_ctzll(starts);
      const int end = __builtin_ctzll(ends);
      if constexpr (kFloat) {
        float value;
        if (!PlainFloat(p, w, first, end, value)) break;  // to the loop below
        sink.Put(value);
      } else if (signed_window) {
        sink.Put(PlainInt<true>(p, w, first, end));
      } else {
        sink.Put(PlainInt<false>(p, w, first, end));
      }
      --left;
      starts &= starts - 1;
      ends &= ends - 1;
    } while (ends != 0);
  }
  // Every number checked, in windows that are not plain and from a float
  // that PlainFloat leaves.
  for (; ends != 0 && left != 0; --left) {
    const int first = __builtin_ctzll(starts);
    const int end = __builtin_ctzll(ends);
    Value value;
    bool quick;
    if constexpr (kFloat)
      quick = QuickFloat(p, w, first, end, value);
    else
      quick = QuickInt(p, w, first, end, value);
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
void ReadValues(Source& in, size_t count, Out sink) {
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
    if constexpr (std::is_same_v<Value, float>)
      got = Carefully(in, [&](Cursor& cursor) { return ScanFloat(cursor, value); });
    else
      got = Carefully(in, [&](Cursor& cursor) { return ScanInt(cursor, is_signed, value); });
    if (got == Got::kValue)
      sink.Put(value);
    else
      sink.Skip();
    --left;
    if (got == Got::kStuck) break;
  }
  for (; left != 0; --left) sink.Skip();
}

void ReadArrays(Source& in, size_t n, size_t t) {
  ReadValues<float>(in, 3 * n, PositionSink{model_vertices, model_vertices});
  TurnPositions(model_vertices, n);
  ReadValues<float>(in, 3 * n, Sink<float>{model_normals});
  ReadValues<uint32_t>(in, 4 * n, Sink<uint8_t>{model_colours});
  ReadValues<float>(in, 2 * n, Sink<float>{model_texture_coords});
  ReadValues<uint32_t, true>(in, 3 * t, Sink<uint16_t>{model_indicies});
}

// Every number takes at least one character and a separator, bar the last;
// counts the rest of the file cannot hold are refused before anything is
// allocated for them.
bool FitsFile(int64_t n, int64_t t, int64_t rest) {
  const int64_t numbers = 12 * n + 3 * t;
  return numbers == 0 || 2 * numbers - 1 <= rest;
}

// Not cleared: ReadArrays stores every element, those the file does not
// supply as 0, so the pages are written once.
template <class T>
bool Allocate(T*& array, int64_t count) {
  array = static_cast<T*>(model_data_alloc(static_cast<size_t>(count) * sizeof(T)));
  return array != nullptr || count == 0;
}

void ReleaseArrays() {
  model_data_free(model_vertices);
  model_data_free(model_normals);
  model_data_free(model_colours);
  model_data_free(model_texture_coords);
  model_data_free(model_indicies);
  model_vertices = model_normals = model_texture_coords = nullptr;
  model_colours = nullptr;
  model_indicies = nullptr;
}

bool IndicesBelow(int64_t n, int64_t t) {
  if (t == 0 || n > 0xffff) return true;
  if (n == 0) return false;
  const int64_t count = 3 * t;
  int64_t k = 0;
  bool below = true;
#if defined(__SSE2__)
  // Eight at a time: an index at or above n leaves something after a
  // saturating subtraction of n - 1.
  const __m128i last = _mm_set1_epi16(static_cast<short>(n - 1));
  __m128i over = _mm_setzero_si128();
  for (; k + 8 <= count; k += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(model_indicies + k));
    over = _mm_or_si128(over, _mm_subs_epu16(x, last));
  }
  below = _mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())) == 0xffff;
#endif
  for (; k < count; ++k) below &= model_indicies[k] < n;
  return below;
}

int Load(Source& in) {
  uint32_t count;
  const auto count_scan = [&](Cursor& cursor) { return ScanInt(cursor, true, count); };
  if (Carefully(in, count_scan) == Got::kValue) num_model_vertices = static_cast<int32_t>(count);
  if (Carefully(in, count_scan) == Got::kValue) num_model_indicies = static_cast<int32_t>(count);
  std::printf("v=%d i=%d\n", num_model_vertices, num_model_indicies);
  const int64_t n = num_model_vertices;
  const int64_t t = num_model_indicies;
  // A model left by a caller who did not free it first would leak otherwise.
  ReleaseArrays();
  // The elements the file does not supply get the value 0, which is also a
  // valid vertex number whenever there are vertices.
  const bool ready = !in.failed && n >= 0 && t >= 0 && FitsFile(n, t, in.Rest()) &&
                     Allocate(model_vertices, 3 * n) && Allocate(model_normals, 3 * n) &&
                     Allocate(model_colours, 4 * n) && Allocate(model_texture_coords, 2 * n) &&
                     Allocate(model_indicies, 3 * t);
  if (!ready) return 0;
  ReadArrays(in, static_cast<size_t>(n), static_cast<size_t>(t));
  // The drawing uses every index as a vertex number.
  return !in.failed && IndicesBelow(n, t) ? 1 : 0;
}

}  // namespace

int SetupModelData(const char* path) {
  Source in;
  if (path == nullptr || !Open(path, in)) return 0;
  const int loaded = Load(in);
  Close(in);
  if (!loaded) FreeModelData();
  return loaded;
}

void FreeModelData() {
  num_model_vertices = 0;
  num_model_indicies = 0;
  ReleaseArrays();
}
