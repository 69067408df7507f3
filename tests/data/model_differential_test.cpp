// The unit against the reference loader (one fscanf per number): for every
// file both must answer the same, print the same count line and leave the
// same model, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model_test_support.h"

namespace {

class Differential : public testing::Test {
 protected:
  void SetUp() override { FreeModelData(); }
  void TearDown() override { FreeModelData(); }

  // Loads bytes with both loaders, each starting from the model they hold now.
  testing::AssertionResult SameLoad(const std::string& bytes) {
    const std::string path = file_.Write(bytes);
    std::string want_line;
    const int want = ReferenceLoad(path.c_str(), reference_, want_line);
    const LoadResult got = LoadCatchingOutput(path.c_str());
    testing::AssertionResult same = testing::AssertionSuccess();
    if (got.result != want) {
      same = testing::AssertionFailure() << "answered " << got.result << ", fscanf way " << want;
    } else if (got.printed != want_line) {
      same = testing::AssertionFailure() << "printed \"" << Visible(got.printed) << "\", fscanf way \""
                                         << Visible(want_line) << "\"";
    } else {
      same = ModelEquals(reference_);
    }
    if (!same) same << "\nfile: \"" << Visible(bytes) << "\"";
    return same;
  }

  // Both loaders start the next load from an empty model.
  void Empty() {
    FreeModelData();
    reference_.Clear();
  }

  MemoryFile file_;
  ReferenceModel reference_;
};

// Spellings of numbers and of things that are almost numbers. Every one is
// tried in every place of a small model, so each meets "%d", "%u" and "%f".
const char* const kSpellings[] = {
    // plain and signed
    "0",
    "-0",
    "+0",
    "7",
    "+7",
    "-7",
    "007",
    "1.5",
    "+1.5",
    "-1.5",
    ".5",
    "-.5",
    "+.5",
    "5.",
    "-5.",
    // exponents, whole and partial
    "1e5",
    "1E5",
    "1e+5",
    "1e-5",
    "-1.25E-3",
    "1e",
    "1E",
    "1e+",
    "1e-",
    "1e+-5",
    "1ee5",
    "1e5e5",
    "1e5.5",
    "1.5.5",
    "1..5",
    ".e5",
    "1.e5",
    "0e999999",
    "1e0000000000000000000003",
    // failing but consuming, then stopping outright
    ".",
    "-",
    "+",
    "-.",
    "+.",
    "--5",
    "+-5",
    "-+5",
    "x",
    "e5",
    "(",
    ")",
    "#",
    "-x",
    ".x",
    "\xef\xbb\xbf"
    "1",
    // infinities and NaNs in any case, whole and broken
    "inf",
    "INF",
    "-inf",
    "+Inf",
    "infinity",
    "-INFINITY",
    "InFiNiTy",
    "infinit",
    "infini",
    "infx",
    "infinityx",
    "infinix",
    "in",
    "i",
    "-i",
    "nan",
    "NaN",
    "-nan",
    "+NAN",
    "nan(123)",
    "nan()",
    "na",
    "nax",
    "n",
    "-n",
    "nanx",
    // hexadecimal
    "0x",
    "0X",
    "-0x",
    "0x1",
    "0x1.8p3",
    "0X1P-3",
    "-0x1.fffffep127",
    "0x.8",
    "0x.",
    "0xp3",
    "0x1p",
    "0x1p+",
    "0xg",
    "0x1e5",
    "0xABCDEF",
    "00x5",
    "0x1p-149",
    "0x1p-150",
    "0x1.000001p0",
    "0x1pa",
    "0x1p1f",
    "0x1.8P+3e",
    "0x1p+-2",
    "0xp",
    "0x1.2.3",
    // out of range for their type
    "1e39",
    "-1e39",
    "1e-46",
    "1e-45",
    "-1e-46",
    "3.4028235e38",
    "3.4028236e38",
    "340282356779733661637539395458142568448",
    "1.17549435e-38",
    "2147483647",
    "2147483648",
    "-2147483648",
    "-2147483649",
    "4294967295",
    "4294967296",
    "4294967297",
    "-4294967295",
    "9223372036854775807",
    "9223372036854775808",
    "-9223372036854775808",
    "-9223372036854775809",
    "18446744073709551615",
    "18446744073709551616",
    "99999999999999999999",
    "-99999999999999999999",
    "-1",
    "65535",
    "65536",
    "65537",
    "-65535",
    "256",
    "-256",
    // rounding: float halfway cases, long mantissas, values near the fast limits
    "16777217",
    "16777219",
    "33554435",
    "0.1",
    "0.3",
    "1.00000005960464477539062",
    "1.0000000596046447753906249",
    "1.0000000596046447753906251",
    "9007199254740993",
    "9007199254740992.5",
    "1234567890123456789",
    "12345678901234567890",
    "0.0000000000000000000001",
    "1e22",
    "1e23",
    "1e-22",
    "1e-23",
    "123456.789e-20",
    "0.000000000000000000000000000000000000000000001401298464324817070923729583289916131280",
    "7.006492321624085354618647916449580656401e-46",
    "3.0",
    "0.30000001192092896",
    // short decimals whose nearest double is exactly halfway between two
    // floats, while the decimal itself is not
    "0.05561305023729801",
    "0.00024863523140084",
    "0.008148276712745428",
    "0.0000003289459726829591",
    "-0.05561305023729801",
    // sixteen digits: past what a double holds exactly, just above a float
    // halfway point
    "95000004.00000001",
    "-95000004.00000001",
    "95000004.0000000",
    "9500000400000001e-8",
    // exponents as exporters write them, and at the edges of what a float holds
    "-1.234560e-01",
    "1.234560E+02",
    "+2.500000e+00",
    "-0.000000e+00",
    "0e0",
    "1e07",
    "1.5e-030",
    "1.5e+0005",
    "1.e-5",
    "2.5e+",
    "2.5E-",
    "-1.5e+5x",
    "1.5e5+",
    "1.5e5-3",
    "1.5e-5.5",
    "-e5",
    "1.23456789e-05",
    "-9.87654321e+22",
    "1e-30",
    "9.99999e-31",
    "1e+38",
    "3.4028234e+38",
    "3.4028236e+38",
    "1e+39",
    "1e-38",
    "1.1754942e-38",
    "1.1754944e-38",
    "1e-39",
    "1.401298e-45",
    "7e-46",
    "1e-999",
    "-1e+999",
    "4.9406565e-324",
    "123456789012345e-5",
    "1234567890123456e-5",
    "0.123456789",
    "-0.0488426855",
    "12345678.9e1",
    "123456789.5",
    "1.0000000596046448e+00",
    "5.9604644775390625e-08",
    // exactly halfway between two floats, where a product with an inexact
    // power of ten falls on either side
    "1.03275165625e+06",
    "7.76452025000e+06",
    "7.22307916800000e+09",
    "3.42856562500e+06",
    "1.2257750800000e+08",
    "3.215651700000e+07",
    "1032751.65625",
    "-7764520.25",
};

const char* const kSeparators[] = {" ", "\n", "\r\n", "\t", "\v", "\f", " \t\r\n ", "\n\n"};

// A model of two vertices and two triangles; every entry of it is a place.
const std::vector<std::string> kTemplate = {
    "2",   "2",                                         // counts
    "1.5", "-2",   "3", "4",   "5.25", "-6",            // positions
    "0",   "0",    "1", "0",   "1",    "0",             // normals
    "255", "128",  "0", "255", "1",    "2",  "3", "4",  // colours
    "0.5", "0.25", "1", "0",                            // texture coordinates
    "0",   "1",    "1", "1",   "0",    "0",             // indices
};

std::string Join(const std::vector<std::string>& tokens, size_t separator) {
  std::string text;
  for (size_t k = 0; k < tokens.size(); ++k) {
    text += tokens[k];
    text += kSeparators[(separator + k) % std::size(kSeparators)];
  }
  return text;
}

// Each file twice: as it is, and with room after it, since the unit reads
// numbers near the end of the text another way.
TEST_F(Differential, EverySpellingInEveryPlace) {
  size_t separator = 0;
  for (const char* spelling : kSpellings) {
    for (size_t place = 0; place < kTemplate.size(); ++place) {
      std::vector<std::string> tokens = kTemplate;
      tokens[place] = spelling;
      const std::string text = Join(tokens, separator++);
      for (const char* room : {"", "                                                                 "}) {
        Empty();
        ASSERT_TRUE(SameLoad(text + room));
      }
    }
  }
}

// The same spellings as the very last bytes of the file, where the end of the
// file cuts into them.
TEST_F(Differential, EverySpellingAtTheEndOfTheFile) {
  for (const char* spelling : kSpellings) {
    for (size_t place = 0; place < kTemplate.size(); ++place) {
      std::string text;
      for (size_t k = 0; k < place; ++k) text += kTemplate[k] + (k == 1 ? std::string(60, ' ') : " ");
      Empty();
      ASSERT_TRUE(SameLoad(text + spelling));
    }
  }
}

// A file cut short at every byte, and the same followed by zero bytes, as a
// hole in a sparse file reads: whatever the file lacks loads as 0, as fscanf
// leaves it. Most of the cuts load.
TEST_F(Differential, EveryCutOfAFile) {
  const std::string text = Join(kTemplate, 3);
  int loaded = 0;
  for (size_t length = 0; length <= text.size(); ++length) {
    for (const std::string& after : {std::string(), std::string(70, '\0')}) {
      Empty();
      ASSERT_TRUE(SameLoad(text.substr(0, length) + after)) << length;
      loaded += num_model_vertices > 0;
    }
  }
  EXPECT_GT(loaded, static_cast<int>(text.size()));
}

// Builds random files from a seed: near-valid models with varied spellings,
// and soups of the characters numbers are made of.
class RandomFiles {
 public:
  explicit RandomFiles(uint32_t seed) : rng_(seed) {}

  // wild_percent: how many indices are any number at all, most likely not a
  // vertex, which makes the file refused.
  std::string Model(int most_vertices = 5, int most_triangles = 4, int wild_percent = 3) {
    const int n = Pick(0, most_vertices);
    const int t = Pick(0, most_triangles);
    std::vector<std::string> tokens = {Int(n), Int(t)};
    for (int k = 0; k < 12 * n; ++k) tokens.push_back(k >= 7 * n && k < 10 * n ? Colour() : Float());
    for (int k = 0; k < 3 * t; ++k) tokens.push_back(Index(n, wild_percent));
    if (Chance(10)) tokens[Pick(0, static_cast<int>(tokens.size()) - 1)] = Junk();
    std::string text;
    for (const std::string& token : tokens) text += Space() + token;
    if (Chance(15)) text.resize(Pick(0, static_cast<int>(text.size())));
    if (Chance(50)) text += Space() + std::string(Pick(0, 3), ' ') + (Chance(50) ? Float() : "");
    if (Chance(50)) text += std::string(static_cast<size_t>(Pick(0, 100)), ' ');
    return text;
  }

  // Characters that numbers are made of, and some that break them.
  std::string Soup(bool with_counts) {
    static const char kAlphabet[] =
        "0123456789012345678901234567890123456789+-+-..eEeEpPxXnNaAiIfFtTyYbcd()  \t\r\n\v\f\xff";
    std::string text = with_counts ? (Chance(50) ? "1 1 " : "1 0 ") : "";
    const int length = Pick(25, 70);
    for (int k = 0; k < length; ++k) text += kAlphabet[Pick(0, sizeof kAlphabet - 2)];
    if (Chance(5)) text[Pick(0, static_cast<int>(text.size()) - 1)] = '\0';
    if (Chance(50)) text += std::string(static_cast<size_t>(Pick(0, 40)), ' ');
    return text;
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool Chance(int percent) { return Pick(0, 99) < percent; }
  std::string Digits(int count) {
    std::string digits;
    for (int k = 0; k < count; ++k) digits += static_cast<char>('0' + Pick(0, 9));
    return digits;
  }
  std::string Sign() { return Chance(70) ? "" : Chance(70) ? "-" : "+"; }
  std::string Space() {
    static const char* const kSpaces[] = {" ", " ", " ", "\n", "\r\n", "\t", "\v", "\f", "  \n"};
    if (Chance(1)) return std::string(static_cast<size_t>(Pick(60, 140)), ' ');
    return kSpaces[Pick(0, std::size(kSpaces) - 1)];
  }
  std::string Int(int value) {
    return (Chance(20) ? "+" : "") + std::string(Chance(10) ? "00" : "") + std::to_string(value);
  }

  std::string Float() {
    const int kind = Pick(0, 99);
    if (kind < 60) {  // what exporters write, "%f" or "%g" style
      std::string text = Sign() + Digits(Pick(0, 4)) + (Chance(90) ? "." : "") + Digits(Pick(0, 9));
      if (Chance(25)) text += std::string(Chance(50) ? "e" : "E") + Sign() + Digits(Pick(0, 3));
      return text;
    }
    if (kind < 62) {  // longer than the unit reads at once in tests
      return Sign() + Digits(Pick(50, 300)) + (Chance(50) ? "." + Digits(Pick(0, 100)) : "") +
             (Chance(30) ? "e-" + Digits(Pick(1, 3)) : "");
    }
    if (kind < 75) {  // long mantissas and far exponents
      std::string text = Sign() + Digits(Pick(0, 40)) + "." + Digits(Pick(0, 40));
      if (Chance(60)) text += "e" + Sign() + Digits(Pick(1, 4));
      return text;
    }
    if (kind < 85) {  // hexadecimal
      static const char kHex[] = "0123456789abcdefABCDEF";
      std::string text = Sign() + (Chance(50) ? "0x" : "0X");
      for (int k = Pick(0, 10); k > 0; --k) text += kHex[Pick(0, sizeof kHex - 2)];
      if (Chance(50)) text += ".";
      for (int k = Pick(0, 6); k > 0; --k) text += kHex[Pick(0, sizeof kHex - 2)];
      if (Chance(60)) text += std::string(Chance(50) ? "p" : "P") + Sign() + Digits(Pick(0, 3));
      return text;
    }
    if (kind < 95) {  // special values, sometimes cut short
      static const char* const kWords[] = {"inf", "INF", "Infinity", "infinity", "nan", "NaN", "nan(0x1)"};
      std::string word = kWords[Pick(0, std::size(kWords) - 1)];
      if (Chance(20)) word.resize(Pick(1, static_cast<int>(word.size())));
      return Sign() + word;
    }
    return Junk();
  }

  std::string Colour() {
    if (Chance(80)) return Sign() + std::to_string(Pick(0, 300));
    return Sign() + Digits(Pick(1, 22));
  }

  // Mostly numbers that wrap to a vertex below n, some that do not.
  std::string Index(int n, int wild_percent) {
    if (n == 0 || Chance(wild_percent)) return Sign() + Digits(Pick(1, 21));
    const int64_t vertex = Pick(0, n - 1);
    const int64_t wraps = Chance(70) ? 0 : Pick(-40000, 40000);
    return (Chance(10) ? "+" : "") + std::to_string(vertex + 65536 * wraps);
  }

  std::string Junk() {
    static const char* const kJunk[] = {"x", ".", "-", "+", "-.", "e", "(", "nan(", "0x", "1e+", "\x01", "\xff"};
    return kJunk[Pick(0, std::size(kJunk) - 1)];
  }

  std::mt19937 rng_;
};

// Floats of every size, written as exporters write them: whole models of
// one spelling each, and mixed.
std::string ExporterModel(std::mt19937& rng, const char* spelling) {
  static const char* const kFormats[] = {"%f", "%g", "%.9g", "%e", "%E", "%.3e", "%.12e", "%+e", "%.17g"};
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
  const auto number = [&] {
    float value;
    const int kind = pick(0, 9);
    if (kind < 6) {  // the sizes of a model's coordinates
      value =
          std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng) * std::pow(10.0f, static_cast<float>(pick(-6, 6)));
    } else {  // any finite float, tiny and huge ones too
      uint32_t bits;
      do bits = static_cast<uint32_t>(rng());
      while ((bits & 0x7f800000) == 0x7f800000);
      std::memcpy(&value, &bits, sizeof value);
    }
    char text[400];
    std::snprintf(text, sizeof text, spelling != nullptr ? spelling : kFormats[pick(0, std::size(kFormats) - 1)],
                  static_cast<double>(value));
    return std::string(text);
  };
  const int n = pick(1, 40);
  std::string text = std::to_string(n) + " 1\n";
  for (int k = 0; k < 12 * n; ++k) {
    text += k >= 6 * n && k < 10 * n ? std::to_string(pick(0, 255)) : number();
    text += pick(0, 3) == 0 ? "\n" : " ";
  }
  return text + "0 0 0\n";
}

// With each build of the fast scan this processor runs: the widest, one
// narrower, and the one for any x86-64.
TEST_F(Differential, ExporterSpellings) {
  for (const int narrower : {0, 1, 2}) {
    model_data_narrower_scan = narrower;
    std::mt19937 rng(2718);
    for (const char* spelling : {"%f", "%g", "%.9g", "%e", "%E", "%.3e", "%+.12e", static_cast<const char*>(nullptr)}) {
      int loaded = 0;
      for (int k = 0; k < 300; ++k) {
        Empty();
        ASSERT_TRUE(SameLoad(ExporterModel(rng, spelling)))
            << (spelling ? spelling : "mixed") << ", case " << k << ", " << narrower << " builds narrower";
        loaded += num_model_vertices > 0;
      }
      EXPECT_GT(loaded, 250) << "too few of the files load to compare their arrays";
    }
  }
  model_data_narrower_scan = 0;
}

TEST_F(Differential, RandomModels) {
  RandomFiles files(20240601);
  for (int k = 0; k < 4000; ++k) {
    Empty();
    ASSERT_TRUE(SameLoad(files.Model())) << "case " << k;
  }
}

// Models of some size, whose numbers fall across the unit's 64-byte windows
// in every way.
TEST_F(Differential, RandomLargerModels) {
  RandomFiles files(31337);
  int loaded = 0;
  for (int k = 0; k < 600; ++k) {
    Empty();
    ASSERT_TRUE(SameLoad(files.Model(60, 40, 0))) << "case " << k;
    loaded += num_model_vertices > 0;
  }
  EXPECT_GT(loaded, 300) << "too few of the files load to compare their arrays";
}

TEST_F(Differential, RandomSoups) {
  RandomFiles files(7);
  for (int k = 0; k < 10000; ++k) {
    Empty();
    ASSERT_TRUE(SameLoad(files.Soup(k % 4 != 0))) << "case " << k;
  }
}

// Without FreeModelData in between, a count that cannot be read keeps the
// value the previous load left.
TEST_F(Differential, LoadsInARowWithoutFreeing) {
  RandomFiles files(99);
  for (int k = 0; k < 2000; ++k) {
    ASSERT_TRUE(SameLoad(k % 3 == 0 ? files.Soup(false) : files.Model())) << "case " << k;
  }
}

// The unit reads a file a chunk at a time. With small chunks the seams
// between reads fall inside numbers, white space and words everywhere.
class DifferentialSmallReads : public Differential, public testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    Differential::SetUp();
    saved_ = model_data_chunk;
    model_data_chunk = GetParam();
  }
  void TearDown() override {
    model_data_chunk = saved_;
    Differential::TearDown();
  }

 private:
  size_t saved_ = 0;
};

TEST_P(DifferentialSmallReads, RandomFiles) {
  RandomFiles files(static_cast<uint32_t>(GetParam()));
  for (int k = 0; k < 3000; ++k) {
    Empty();
    const std::string text = k % 3 == 0 ? files.Soup(k % 2 == 0) : files.Model(k % 3 == 1 ? 5 : 40, 30, 0);
    ASSERT_TRUE(SameLoad(text)) << "case " << k;
  }
}

TEST_P(DifferentialSmallReads, EverySpellingInEveryPlace) {
  size_t separator = 0;
  for (const char* spelling : kSpellings) {
    for (size_t place = 0; place < kTemplate.size(); place += 3) {
      std::vector<std::string> tokens = kTemplate;
      tokens[place] = spelling;
      Empty();
      ASSERT_TRUE(SameLoad(Join(tokens, separator++) + "  "));
    }
  }
}

TEST_P(DifferentialSmallReads, ExporterSpellings) {
  std::mt19937 rng(static_cast<uint32_t>(GetParam()));
  for (int k = 0; k < 600; ++k) {
    Empty();
    ASSERT_TRUE(SameLoad(ExporterModel(rng, nullptr))) << "case " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Chunks, DifferentialSmallReads, testing::Values(16, 61, 150));

}  // namespace
