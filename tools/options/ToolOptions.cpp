/*
 * Turns a table of options into a parsed command line and into help text. The maker functions
 * build Option records whose take closure writes into the caller's variables, so those must
 * outlive the table. Parse finds each argument's option, gathers its values, checks them against
 * the option's kind and only then calls take, so the closures can rely on checked text. Values are
 * stored as parsing goes: after a failure, those taken earlier stay set. HelpLines formats the
 * same records.
 */
#include "ToolOptions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tool_options {

namespace {

// A bound as people write it: whole numbers in full, others short.
std::string Shown(double v) {
  char text[64];
  // 1 << 30 shows as 1073741824, where %g would give 1.07374e+09; 0.25 goes to %g. The limit of
  // 1e15 keeps very large values in the short form.
  if (std::fabs(v) < 1e15 && v == std::floor(v)) std::snprintf(text, sizeof text, "%.0f", v);
  else std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Worded to follow "takes a number": "above 0", "above 0 and at most 8", "from 1 to 8" or "of at
// least 1".
std::string Range(const Option& o) {
  const bool capped = std::isfinite(o.high);
  if (o.lowOpen) return "above " + Shown(o.low) + (capped ? " and at most " + Shown(o.high) : "");
  return capped ? "from " + Shown(o.low) + " to " + Shown(o.high) : "of at least " + Shown(o.low);
}

// "y or z", "a, b or c".
std::string Either(const std::vector<std::string>& words) {
  std::string text;
  for (size_t k = 0; k < words.size(); ++k) text += (k == 0 ? "" : k + 1 == words.size() ? " or " : ", ") + words[k];
  return text;
}

// Counts the places where a word starts, which is how many values an option takes: "" gives 0,
// "y|z" 1 and "X Y" 2.
size_t Words(const std::string& text) {
  size_t count = 0;
  for (size_t k = 0; k < text.size(); ++k) count += text[k] != ' ' && (k == 0 || text[k - 1] == ' ');
  return count;
}

bool ReadWhole(const std::string& text, long& out) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old error would spoil a good
  // number. out is written even on failure; go by the answer.
  errno = 0;
  out = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && errno == 0;
}

bool InRange(const Option& o, double v) { return (o.lowOpen ? v > o.low : v >= o.low) && v <= o.high; }

// Checks one value against the option's kind.
bool CheckValue(const Option& o, const std::string& name, const std::string& v, std::string& error) {
  switch (o.arg) {
    case Arg::None:
      return true;
    case Arg::Text:
      if (v.empty()) error = name + " needs " + o.needs;
      break;
    case Arg::Number: {
      double number = 0;
      // InRange runs only when the text was a number, as the || stops at the first failure.
      if (!ToNumber(v, number) || !InRange(o, number))
        error = name + " takes a number " + Range(o) + ", not '" + v + "'";
      break;
    }
    case Arg::Whole: {
      long whole = 0;
      if (!ReadWhole(v, whole) || !InRange(o, double(whole)))
        error = name + " takes a whole number " + Range(o) + ", not '" + v + "'";
      break;
    }
    case Arg::Choice: {
      bool known = false;
      for (const std::string& c : o.choices) known |= c == v;
      if (!known) error = name + " takes " + Either(o.choices) + ", not '" + v + "'";
      break;
    }
  }
  // A good value leaves error alone, so error must arrive empty: leftover text would make this
  // refuse it.
  return error.empty();
}

// The option one of whose names is `name`, or -1.
int Find(const CommandLine& line, const std::string& name) {
  for (size_t k = 0; k < line.options.size(); ++k) {
    const std::string& names = line.options[k].names;
    // Walks the names between ", " marks and compares whole names, so "--he" does not find
    // "--help". For "--help, -h" the pieces start at 0 and 8; then at becomes 12, past the end,
    // and the loop stops.
    for (size_t at = 0; at < names.size();) {
      size_t end = names.find(", ", at);
      if (end == std::string::npos) end = names.size();
      if (names.compare(at, end - at, name) == 0) return int(k);
      at = end + 2;
    }
  }
  return -1;
}

// Always false, so that a caller can set the error and return in one statement.
bool Fail(std::string& error, std::string text) {
  error = std::move(text);
  return false;
}

}  // namespace

bool ToNumber(const std::string& text, double& out) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // strtod accepts "inf" and "nan", which isfinite refuses; "1e999" sets errno. out keeps its old
  // value on failure.
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v)) return false;
  out = v;
  return true;
}

Option& Option::Then(std::function<bool(const std::string& value, std::string& error)> check) {
  // The old take is moved into the new one and runs first, so check sees the value already stored;
  // several Then calls run in the order they were added. Only the first value is passed on.
  take = [first = std::move(take), check = std::move(check)](const std::vector<std::string>& values,
                                                             std::string& error) {
    return (!first || first(values, error)) && check(values.empty() ? std::string() : values[0], error);
  };
  return *this;
}

Option Flag(std::string names, bool* to) {
  Option o;
  o.names = std::move(names);
  // The assignment stores true and is also the answer that accepts the flag.
  o.take = [to](const std::vector<std::string>&, std::string&) { return *to = true; };
  return o;
}

Option Flag(std::string names, std::function<void()> act) {
  Option o;
  o.names = std::move(names);
  o.take = [act = std::move(act)](const std::vector<std::string>&, std::string&) {
    act();
    return true;
  };
  return o;
}

Option Text(std::string names, std::string value, std::string* to) {
  // `value` must name at least one word, since Parse gathers one value a word and v[0] is read
  // without a test.
  return Values(std::move(names), std::move(value), [to](const std::vector<std::string>& v, std::string&) {
    *to = v[0];
    return true;
  });
}

Option List(std::string names, std::string value, std::vector<std::string>* to) {
  return Values(std::move(names), std::move(value),
                [to](const std::vector<std::string>& v, std::string&) {
                  to->push_back(v[0]);
                  return true;
                })
      .Repeats();
}

Option Number(std::string names, std::string value, double low, double high, double* to) {
  // Parse has already checked text and range through CheckValue, so this second conversion only
  // stores the number.
  Option o = Values(std::move(names), std::move(value),
                    [to](const std::vector<std::string>& v, std::string&) { return ToNumber(v[0], *to); });
  o.arg = Arg::Number, o.low = low, o.high = high;
  return o;
}

Option Whole(std::string names, std::string value, int low, int high, int* to) {
  Option o = Values(std::move(names), std::move(value), [to](const std::vector<std::string>& v, std::string&) {
    long whole = 0;
    // The answer can be ignored: CheckValue has read the same text, and bounds given as int make
    // the narrowing below lossless.
    ReadWhole(v[0], whole);
    *to = int(whole);
    return true;
  });
  o.arg = Arg::Whole, o.low = low, o.high = high;
  return o;
}

Option Choice(std::string names, std::vector<std::string> choices, std::string* to) {
  std::string shown;
  // Joined with '|' and no space, so that Words counts "y|z" as one value.
  for (const std::string& c : choices) shown += (shown.empty() ? "" : "|") + c;
  Option o = Text(std::move(names), shown, to);
  o.arg = Arg::Choice;
  // Must come before choices is moved from on the next line.
  o.needs = Either(choices);
  o.choices = std::move(choices);
  return o;
}

Option Values(std::string names, std::string value,
              std::function<bool(const std::vector<std::string>& values, std::string& error)> take) {
  Option o;
  o.names = std::move(names);
  // Text is the starting kind, so each value must at least be non-empty; Number, Whole and Choice
  // change it afterwards.
  o.arg = Arg::Text;
  o.value = std::move(value);
  o.take = std::move(take);
  return o;
}

bool Parse(const CommandLine& line, const std::vector<std::string>& args, std::string& error) {
  // Kept by option, not by name, so a short and a long name of one option count as the same when a
  // second use is refused.
  std::vector<bool> given(line.options.size());
  bool operandsOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!operandsOnly && arg == "--") {
      operandsOnly = true;
      continue;
    }
    // A lone "-" and an empty argument are operands too.
    if (operandsOnly || arg.size() < 2 || arg[0] != '-') {
      if (line.operands == nullptr || line.operands->size() >= line.maxOperands)
        return Fail(error, "unexpected argument '" + arg + "'");
      line.operands->push_back(arg);
      continue;
    }
    // "--name=value": the value joined to a long name.
    const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    // Without '=' the length is npos and the whole argument is the name. Only the first '='
    // divides: "--a=b=c" is "--a" with "b=c".
    const std::string name = arg.substr(0, equals);
    const int k = Find(line, name);
    if (k < 0) return Fail(error, "unknown option " + (line.quoteUnknown ? "'" + name + "'" : name));
    const Option& o = line.options[size_t(k)];
    if (given[size_t(k)] && !o.repeats) return Fail(error, name + " is given twice");
    given[size_t(k)] = true;
    const size_t count = o.arg == Arg::None ? 0 : Words(o.value);
    std::vector<std::string> values;
    if (equals != std::string::npos) {
      if (count != 1)
        return Fail(error, name + (count == 0 ? " takes no value" : " needs " + o.value + " as separate arguments"));
      values.push_back(arg.substr(equals + 1));
    } else {
      // Arguments left after this one: with 3 arguments and i = 1, one. Values are taken whatever
      // they look like, so "--scale -5" reaches the range check instead of being read as an
      // option.
      if (args.size() - 1 - i < count) return Fail(error, name + " needs " + (count > 1 ? o.value : o.needs));
      values.assign(args.begin() + std::ptrdiff_t(i) + 1, args.begin() + std::ptrdiff_t(i + 1 + count));
      i += count;
    }
    for (const std::string& v : values)
      if (!CheckValue(o, name, v, error)) return false;
    if (o.take && !o.take(values, error)) return false;
    // Success at once: later arguments are not looked at, even wrong ones.
    if (o.stops) return true;
  }
  return true;
}

std::string HelpLines(const CommandLine& line, int width) {
  std::string text;
  // Two spaces before the names, the column, two after: width 13 puts the help at column 17,
  // counted from 0.
  const std::string indent(size_t(width) + 4, ' ');
  for (const Option& o : line.options) {
    if (o.help.empty()) continue;
    std::string head = "  " + o.names + (o.value.empty() ? "" : " " + o.value);
    // Only ever pads; a head longer than the column is kept whole and pushes its first help line
    // to the right.
    head.resize(std::max(head.size(), size_t(width) + 2), ' ');
    text += head + "  ";
    for (size_t at = 0; at < o.help.size();) {
      size_t end = o.help.find('\n', at);
      if (end == std::string::npos) end = o.help.size();
      text += (at == 0 ? "" : indent) + o.help.substr(at, end - at) + "\n";
      at = end + 1;
    }
  }
  return text;
}

}  // namespace tool_options
