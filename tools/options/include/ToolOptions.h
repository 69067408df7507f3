// A tool's command line from one table of options. Each option is written
// once, with its names, what it takes, its help lines and where its value
// goes; the parsing, the option lines of --help and the one-line errors all
// come from that table.
#pragma once
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace tool_options {

enum class Arg {
  None,    // a flag
  Text,    // any text but an empty one
  Number,  // a finite number within the option's range
  Whole,   // a whole number within the option's range
  Choice,  // one of the option's words
};

struct Option {
  std::string names;  // "--posts", or with a short name: "-o, --out"
  Arg arg = Arg::None;
  std::string value;  // the value as --help names it ("N", "y|z"); each word is one value
  std::string help;   // --help's text, '\n' between its lines; empty: not listed
  double low = 0, high = std::numeric_limits<double>::infinity();  // Number and Whole
  bool lowOpen = false;                                            // the value must be above `low`, not from it
  std::vector<std::string> choices;                                // Choice
  std::string needs = "a value";                                   // what "--x needs ..." says is missing
  bool repeats = false;                                            // may be given again; else a second time is refused
  bool stops = false;                                              // ends the parsing when met (--help, --version)
  // Takes the option's values (one, or one a word of `value`), already
  // checked against its kind, or "" for a flag. Answers false with `error`
  // set when a value is wrong in a way the kind cannot tell.
  std::function<bool(const std::vector<std::string>& values, std::string& error)> take;

  Option& Help(std::string text) { return help = std::move(text), *this; }
  Option& Needs(std::string what) { return needs = std::move(what), *this; }
  Option& Repeats() { return repeats = true, *this; }
  Option& Stops() { return stops = true, *this; }
  Option& Above(double bound) { return low = bound, lowOpen = true, *this; }
  // Runs `check` on the value once it is stored (false with `error`: refused).
  Option& Then(std::function<bool(const std::string& value, std::string& error)> check);
};

// Where each kind's value goes.
Option Flag(std::string names, bool* to);
Option Flag(std::string names, std::function<void()> act);  // a flag that does more than set a bool
Option Text(std::string names, std::string value, std::string* to);
Option List(std::string names, std::string value, std::vector<std::string>* to);  // repeats, in order
Option Number(std::string names, std::string value, double low, double high, double* to);
Option Whole(std::string names, std::string value, int low, int high, int* to);
Option Choice(std::string names, std::vector<std::string> choices, std::string* to);
// Several values, or values a tool keeps its own way.
Option Values(std::string names, std::string value,
              std::function<bool(const std::vector<std::string>& values, std::string& error)> take);

struct CommandLine {
  std::vector<Option> options;
  std::vector<std::string>* operands = nullptr;  // the arguments that are no options; nullptr: none taken
  size_t maxOperands = std::numeric_limits<size_t>::max();
  // How an unknown option is named: quoted ('--x'), or bare (--x) as the
  // bundle and tour tools have always said it.
  bool quoteUnknown = true;
};

// Reads a finite number, all of `text`.
bool ToNumber(const std::string& text, double& out);

// Reads `args` (without the program's name) by the table: "--name value" and
// "--name=value", flags, "--" before operands that begin with '-'. Answers
// false with `error` set to one line without the tool's name.
bool Parse(const CommandLine& line, const std::vector<std::string>& args, std::string& error);

// The option lines of --help: each option's names and value in a column
// `width` wide, two spaces, then its help; longer help lines indented alike.
std::string HelpLines(const CommandLine& line, int width = 18);

}  // namespace tool_options
