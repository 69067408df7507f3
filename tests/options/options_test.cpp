// The options library on a small table with an option of every kind.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ToolOptions.h"

namespace {

using namespace tool_options;

// Builds one option table whose entries store into a Given, then runs Parse on argument lists and
// checks either the exact error or the fields that were filled. The table holds pointers and
// references into the Given, so each Given must outlive the CommandLine made from it. The last
// test parses nothing and checks the text HelpLines lays out from a table of its own.
struct Given {
  bool fast = false, help = false;
  std::string out, up;
  std::vector<std::string> added, operands, view;
  double scale = 1, limit = 0;
  int count = 0;
  int evens = 0;  // --even values taken
};

CommandLine Table(Given& g) {
  CommandLine line;
  line.operands = &g.operands;
  // A second operand is therefore an error, as in the "a b" case, whether or not "--" came before.
  line.maxOperands = 1;
  line.options = {
      Flag("--help, -h", &g.help).Stops(),
      Flag("--fast", &g.fast).Help("go fast"),
      Text("-o, --out", "FILE", &g.out).Help("where it goes"),
      List("--add", "FILE", &g.added),
      Number("--scale", "S", 0.5, 4, &g.scale),
      Whole("--count", "N", 1, 10, &g.count),
      Number("--limit", "L", 0, INFINITY, &g.limit).Above(0).Needs("a number"),
      Choice("--up", {"y", "z"}, &g.up),
      Values("--view", "FILE SIDE",
             [&g](const std::vector<std::string>& v, std::string&) {
               g.view = v;
               return true;
             }),
      Whole("--even", "N", 0, 100, &g.count).Repeats().Then([&g](const std::string& v, std::string& error) {
        // This runs once the value has passed its range check and been stored, so g.count already
        // holds it: for "--even 3" the count is 3, the remainder is 1 and the text set here
        // becomes Parse's error. The counter goes up before the test, so a refused value is
        // counted as well.
        ++g.evens;
        if (g.count % 2 == 0) return true;
        error = "--even takes an even number, not " + v;
        return false;
      }),
  };
  return line;
}

TEST(ToolOptions, EachWrongCommandLineIsOneLineThatNamesTheOption) {
  // The number cases aim at conversions that go wrong quietly. 4294967297 is 2^32 + 1 and would
  // become 1, a legal count, if cut to 32 bits; the twenty nines do not fit in 64 bits; 1e999
  // overflows a double; and nan compares false with both bounds, so a test for "below or above"
  // would let it through.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=3"}, "unknown option '--bogus'"},
      {{"-x", "--help"}, "unknown option '-x'"},  // an error before --help is still one
      {{"---out", "f"}, "unknown option '---out'"},
      {{"--out"}, "--out needs a value"},
      {{"-o"}, "-o needs a value"},
      {{"--out", ""}, "--out needs a value"},
      {{"--out="}, "--out needs a value"},
      {{"--up"}, "--up needs y or z"},
      {{"--limit"}, "--limit needs a number"},
      {{"--view", "f"}, "--view needs FILE SIDE"},
      {{"--view=f"}, "--view needs FILE SIDE as separate arguments"},
      {{"--fast=yes"}, "--fast takes no value"},
      {{"--scale", "x"}, "--scale takes a number from 0.5 to 4, not 'x'"},
      {{"--scale", "4.01"}, "--scale takes a number from 0.5 to 4, not '4.01'"},
      {{"--scale", ""}, "--scale takes a number from 0.5 to 4, not ''"},
      {{"--scale", "2 "}, "--scale takes a number from 0.5 to 4, not '2 '"},
      {{"--scale", "nan"}, "--scale takes a number from 0.5 to 4, not 'nan'"},
      {{"--scale", "1e999"}, "--scale takes a number from 0.5 to 4, not '1e999'"},
      {{"--count", "2.5"}, "--count takes a whole number from 1 to 10, not '2.5'"},
      {{"--count", "0"}, "--count takes a whole number from 1 to 10, not '0'"},
      {{"--count", "4294967297"}, "--count takes a whole number from 1 to 10, not '4294967297'"},
      {{"--count", "99999999999999999999"}, "--count takes a whole number from 1 to 10, not '99999999999999999999'"},
      {{"--limit", "0"}, "--limit takes a number above 0, not '0'"},
      {{"--up", "x"}, "--up takes y or z, not 'x'"},
      {{"--up", "Y"}, "--up takes y or z, not 'Y'"},
      {{"--out", "a", "--out", "b"}, "--out is given twice"},
      {{"-o", "a", "--out", "b"}, "--out is given twice"},
      {{"--fast", "--fast"}, "--fast is given twice"},
      {{"--count=2", "--count", "3"}, "--count is given twice"},
      {{"a", "b"}, "unexpected argument 'b'"},
      {{"--", "a", "b"}, "unexpected argument 'b'"},
      {{"--even", "3"}, "--even takes an even number, not 3"},
  };
  // The expected texts also fix which spelling is named: a missing value is reported under the
  // name as typed, "-o", but a repeat under the long name, even when one of the two was "-o". An
  // empty text value counts as missing, while an empty number is reported as out of range.
  for (const auto& c : cases) {
    std::string shown;
    // The brackets make an empty argument or a trailing space visible in a failure message.
    for (const std::string& a : c.args) shown += "[" + a + "] ";
    Given g;
    std::string error;
    EXPECT_FALSE(Parse(Table(g), c.args, error)) << shown;
    EXPECT_EQ(error, c.error) << shown;
  }
}

TEST(ToolOptions, ValuesGoWhereTheTableSays) {
  Given g;
  std::string error;
  // Only the first '=' splits an argument, so "--add=b=c" adds "b=c". "--view" takes the next two
  // arguments whatever they look like, "-1" included. "--count" and "--even" store in the same
  // field but are counted apart, so giving both is no repeat.
  ASSERT_TRUE(Parse(Table(g), {"--fast", "-o",      "-f",     "--add", "a",  "--add=b=c", "--scale=2.5", "--count",
                               "10",     "--limit", "1e-300", "--up",  "z",  "--view",    "v",           "-1",
                               "--even", "4",       "--even", "6",     "--", "--fast"},
                    error))
      << error;
  EXPECT_TRUE(g.fast);
  EXPECT_FALSE(g.help);
  EXPECT_EQ(g.out, "-f");  // a value may begin with '-'
  EXPECT_EQ(g.added, (std::vector<std::string>{"a", "b=c"}));
  EXPECT_EQ(g.scale, 2.5);
  EXPECT_EQ(g.limit, 1e-300);
  EXPECT_EQ(g.up, "z");
  EXPECT_EQ(g.view, (std::vector<std::string>{"v", "-1"}));
  EXPECT_EQ(g.count, 6);  // --count's 10, then --even's 4 and 6 in turn
  EXPECT_EQ(g.evens, 2);
  EXPECT_EQ(g.operands, std::vector<std::string>{"--fast"});  // after "--", not an option

  Given lone;
  ASSERT_TRUE(Parse(Table(lone), {"-"}, error)) << error;
  EXPECT_EQ(lone.operands, std::vector<std::string>{"-"});  // "-" names standard input, as a file
}

TEST(ToolOptions, AStoppingOptionEndsTheParsingWhereItStands) {
  Given g;
  std::string error;
  // What follows "-h" would fail twice over, with an unknown option and a bad number, so success
  // shows it was never looked at. "--fast" came earlier and keeps its effect.
  ASSERT_TRUE(Parse(Table(g), {"--fast", "-h", "--bogus", "--scale", "x"}, error)) << error;
  EXPECT_TRUE(g.help);
  EXPECT_TRUE(g.fast);
  EXPECT_EQ(g.scale, 1);
}

TEST(ToolOptions, UnknownOptionsNamedBareWhereTheToolAsks) {
  Given g;
  CommandLine line = Table(g);
  line.quoteUnknown = false;
  std::string error;
  EXPECT_FALSE(Parse(line, {"--speed", "3"}, error));
  EXPECT_EQ(error, "unknown option --speed");
  // A null operand list means that none are accepted, even though maxOperands is still 1 from the
  // table.
  line.operands = nullptr;
  EXPECT_FALSE(Parse(line, {"x"}, error));
  EXPECT_EQ(error, "unexpected argument 'x'");
}

TEST(ToolOptions, HelpListsEachShownOptionInAColumn) {
  CommandLine line;
  bool flag = false;
  std::string text;
  line.options = {
      Flag("--help", &flag).Stops(),  // no help text: not listed
      Flag("--fast", &flag).Help("go fast"),
      Text("-o, --out", "FILE", &text).Help("where it goes,\nover two lines"),
      Text("--a-very-long-name", "VALUE", &text).Help("too long for the column"),
  };
  // Help starts in column 16: two spaces, a name field of 12, then two more. "--fast" is padded to
  // fit, but "-o, --out FILE" has 14 characters, so its help follows after two spaces, at column
  // 18, while its second line returns to 16.
  EXPECT_EQ(HelpLines(line, 12),
            "  --fast        go fast\n"
            "  -o, --out FILE  where it goes,\n"
            "                over two lines\n"
            "  --a-very-long-name VALUE  too long for the column\n");
}

}  // namespace
