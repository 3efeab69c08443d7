/*
 * Parses command-line options the way Go's flag package does, into targets the program owns. The
 * define functions store each default in its target and register a Flag through addFlag, which
 * aborts on a bad or repeated name. setFlagCheck and setIntRange then amend a flag by name, so
 * they must follow its definition. parseFlags calls parseOne once per option until it stops at the
 * first non-option, "--", the end, a help request or an error, recording each name given and the
 * arguments left. usageListing and synopsisItem format the set, sharing unquoteUsage for the
 * placeholder.
 */
#include "core/flags.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <utility>

#include "core/text.h"

namespace {

// Range means the literal was well formed but does not fit; the value then holds the nearest
// limit.
enum class NumStatus { Ok, Syntax, Range };

struct NumResult {
  std::int64_t value;
  NumStatus status;
};

// Underscores may only separate digits (a base prefix counts as a digit).
bool underscoreOK(std::string_view s) {
  // saw is the last kind of character: '^' at the start, '0' for a digit, '_' for an underscore,
  // '!' for anything else. So "1__2", "_1" and "1_" fail, while "0x_1" passes because the prefix
  // counts as a digit.
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (asciiLower(s[1]) == 'b' || asciiLower(s[1]) == 'o' || asciiLower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = asciiLower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && asciiLower(c) >= 'a' && asciiLower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// An unsigned literal with the base taken from its prefix. Overflow is
// reported as soon as it happens, so it wins over a bad digit further on,
// while misplaced underscores are only noticed at the end.
struct UintResult {
  std::uint64_t value;
  NumStatus status;
};

UintResult parseUint(std::string_view s) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (s.empty()) return {0, NumStatus::Syntax};
  const std::string_view whole = s;
  unsigned base = 10;
  // A lone 0 is octal with no digits left and gives 0. "0x" alone is too short for a prefix, so it
  // is read as octal with the digit x, a syntax error.
  if (s[0] == '0') {
    if (s.size() >= 3 && asciiLower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && asciiLower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && asciiLower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  // Once n reaches cutoff, n * base would pass 2^64 - 1; for base 10, cutoff is
  // 1844674407370955162. The addition is checked on its own below, since n * base + d can still
  // wrap.
  const std::uint64_t cutoff = kMax / base + 1;
  bool underscores = false;
  std::uint64_t n = 0;
  for (char c : s) {
    unsigned d = 0;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (asciiLower(c) >= 'a' && asciiLower(c) <= 'z') {
      d = static_cast<unsigned>(asciiLower(c) - 'a' + 10);
    } else {
      return {0, NumStatus::Syntax};
    }
    if (d >= base) return {0, NumStatus::Syntax};
    if (n >= cutoff) return {kMax, NumStatus::Range};
    n *= base;
    std::uint64_t n1 = n + d;
    if (n1 < n) return {kMax, NumStatus::Range};
    n = n1;
  }
  if (underscores && !underscoreOK(whole)) return {0, NumStatus::Syntax};
  return {n, NumStatus::Ok};
}

// A signed 64-bit literal: optional sign, then decimal, 0x, 0o, 0b or a
// leading 0 for octal, with underscores between digits.
NumResult parseInt(std::string_view s) {
  if (s.empty()) return {0, NumStatus::Syntax};
  bool neg = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  UintResult u = parseUint(s);
  if (u.status == NumStatus::Syntax) return {0, NumStatus::Syntax};
  // 2^63 is one past the largest int64 but exactly the magnitude of the smallest, so only a
  // negative literal may reach it. "-9223372036854775808" becomes INT64_MIN through ~value + 1,
  // while the same digits without a sign are out of range.
  constexpr std::uint64_t kCutoff = std::uint64_t{1} << 63;
  if (!neg && u.value >= kCutoff) {
    return {std::numeric_limits<std::int64_t>::max(), NumStatus::Range};
  }
  if (neg && u.value > kCutoff) {
    return {std::numeric_limits<std::int64_t>::min(), NumStatus::Range};
  }
  if (neg) return {static_cast<std::int64_t>(~u.value + 1), NumStatus::Ok};
  return {static_cast<std::int64_t>(u.value), NumStatus::Ok};
}

struct BoolResult {
  bool value;
  bool ok;
};

// Exactly these twelve spellings are accepted; anything else, such as "yes" or "tRUE", fails.
BoolResult parseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") {
    return {true, true};
  }
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") {
    return {false, true};
  }
  return {false, false};
}

const char* reason(NumStatus status) {
  return status == NumStatus::Range ? "value out of range" : "parse error";
}

Flag* findFlag(FlagSet& set, std::string_view name) {
  for (Flag& f : set.flags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Declaring an option twice or with an unusable name is a mistake in the
// program itself, not in its command line.
void addFlag(FlagSet& set, Flag flag) {
  const char* fault = nullptr;
  if (!flag.name.empty() && flag.name[0] == '-') {
    fault = "begins with -";
  } else if (flag.name.find('=') != std::string::npos) {
    fault = "contains =";
  } else if (findFlag(set, flag.name) != nullptr) {
    fault = "redefined";
  }
  if (fault != nullptr) {
    std::fprintf(stderr, "flag %s %s\n", quote(flag.name).c_str(), fault);
    std::abort();
  }
  set.flags.push_back(std::move(flag));
}

// The placeholder after the option name in the listing: a back-quoted word
// of the usage text, otherwise the kind of value.
struct UsageParts {
  std::string name;
  std::string usage;
};

// With usage "number of `N` tries" it gives name N and usage "number of N tries". With no
// back-quoted pair, an Int or String is named by its kind and a Bool gets an empty name.
UsageParts unquoteUsage(const Flag& flag) {
  const std::string& usage = flag.usage;
  std::size_t open = usage.find('`');
  if (open != std::string::npos) {
    std::size_t close = usage.find('`', open + 1);
    if (close != std::string::npos) {
      std::string name = usage.substr(open + 1, close - open - 1);
      return {name, usage.substr(0, open) + name + usage.substr(close + 1)};
    }
  }
  const char* kindName = flag.kind == FlagKind::Int      ? "int"
                         : flag.kind == FlagKind::String ? "string"
                                                         : "";
  return {kindName, usage};
}

// A default equal to the kind's zero value is left out of the listing.
bool isZeroValue(const Flag& flag) {
  switch (flag.kind) {
    case FlagKind::Bool:
      return flag.defaultText == "false";
    case FlagKind::Int:
      return flag.defaultText == "0";
    case FlagKind::String:
      return flag.defaultText.empty();
  }
  return false;
}

std::string defaultShown(const Flag& flag) {
  return flag.kind == FlagKind::String ? quote(flag.defaultText) : flag.defaultText;
}

// What is wrong with a number for a ranged option, and what is allowed.
std::optional<std::string> outsideRange(const Flag& flag, NumResult n) {
  // An open-ended range (max at the int64 limit) reads "at least 1". With min 1, max 100 and value
  // 250, the text is "above 100 (allowed: 1 to 100)".
  const std::string allowed = flag.max == std::numeric_limits<std::int64_t>::max()
                                  ? "at least " + std::to_string(flag.min)
                                  : std::to_string(flag.min) + " to " + std::to_string(flag.max);
  std::string wrong;
  if (n.status == NumStatus::Syntax) {
    wrong = "not a whole number";
  } else if (n.status == NumStatus::Range) {
    wrong = n.value < 0 ? "too small" : "too large";
  } else if (n.value < flag.min) {
    wrong = "below " + std::to_string(flag.min);
  } else if (n.value > flag.max) {
    wrong = "above " + std::to_string(flag.max);
  } else {
    return std::nullopt;
  }
  return wrong + " (allowed: " + allowed + ")";
}

// seen is true when parseOne consumed an option; false with Ok means parsing stopped normally.
struct Step {
  bool seen = false;
  ParseStatus status = ParseStatus::Ok;
  std::string fault;  // for Error
};

Step failure(std::string fault) { return {false, ParseStatus::Error, std::move(fault)}; }

Step parseOne(FlagSet& set, const std::vector<std::string>& args, std::size_t& next) {
  // Parsing stops without error at the end, at the first argument that is not an option (a lone
  // "-" included), and after "--", which alone is consumed.
  if (next == args.size()) return {};
  const std::string& s = args[next];
  if (s.size() < 2 || s[0] != '-') return {};
  std::size_t minuses = 1;
  if (s[1] == '-') {
    minuses = 2;
    if (s.size() == 2) {
      ++next;
      return {};
    }
  }
  std::string name = s.substr(minuses);
  // Three minuses, or a name starting with =, is bad syntax; next has not moved yet.
  if (name.empty() || name[0] == '-' || name[0] == '=') return failure("bad flag syntax: " + s);

  ++next;
  bool hasValue = false;
  std::string value;
  // The search starts at 1 because name[0] was checked not to be =. -n=5 splits into n and 5, and
  // -n= gives an empty value.
  if (std::size_t eq = name.find('=', 1); eq != std::string::npos) {
    value = name.substr(eq + 1);
    hasValue = true;
    name.resize(eq);
  }

  Flag* flag = findFlag(set, name);
  if (flag == nullptr) {
    // -h and -help ask for the listing only when the program defines no option of that name.
    if (name == "help" || name == "h") return {false, ParseStatus::Help, ""};
    return failure("flag provided but not defined: -" + name);
  }

  if (flag->kind == FlagKind::Bool) {
    // Only the "=" form carries a value, so "-json false" stops at "false".
    BoolResult b = parseBool(hasValue ? value : "true");
    *flag->boolTarget = b.value;
    if (!b.ok) {
      if (hasValue) {
        return failure("invalid boolean value " + quote(value) + " for -" + name + ": parse error");
      }
      return failure("invalid boolean flag " + name + ": parse error");
    }
    return {true, ParseStatus::Ok, ""};
  }

  // Int and String options take the next argument when there is no =, even one that starts with a
  // minus.
  if (!hasValue && next < args.size()) {
    hasValue = true;
    value = args[next++];
  }
  if (!hasValue) return failure("flag needs an argument: -" + name);
  auto invalid = [&](const std::string& why) {
    return failure("invalid value " + quote(value) + " for flag -" + name + ": " + why);
  };
  if (flag->kind == FlagKind::String) {
    *flag->stringTarget = value;
  } else {
    // The target is set before the checks, even to a clamped limit or 0, so a refused value is
    // still stored.
    NumResult n = parseInt(value);
    *flag->intTarget = n.value;
    // A ranged option replaces the parse reason with outsideRange's text; the check below runs
    // only on values that got through.
    if (flag->ranged) {
      if (std::optional<std::string> why = outsideRange(*flag, n)) return invalid(*why);
    } else if (n.status != NumStatus::Ok) {
      return invalid(reason(n.status));
    }
  }
  if (flag->check) {
    if (std::optional<std::string> why = flag->check(value)) return invalid(*why);
  }
  return {true, ParseStatus::Ok, ""};
}

}  // namespace

void defineBool(FlagSet& set, const std::string& name, bool value, const std::string& usage,
                bool* target) {
  *target = value;
  addFlag(
      set,
      Flag{name, FlagKind::Bool, usage, value ? "true" : "false", target, nullptr, nullptr, {}});
}

void defineInt(FlagSet& set, const std::string& name, std::int64_t value, const std::string& usage,
               std::int64_t* target) {
  *target = value;
  addFlag(set,
          Flag{name, FlagKind::Int, usage, std::to_string(value), nullptr, target, nullptr, {}});
}

void defineString(FlagSet& set, const std::string& name, const std::string& value,
                  const std::string& usage, std::string* target) {
  *target = value;
  addFlag(set, Flag{name, FlagKind::String, usage, value, nullptr, nullptr, target, {}});
}

void setFlagCheck(FlagSet& set, const std::string& name, FlagCheck check) {
  if (Flag* flag = findFlag(set, name)) flag->check = std::move(check);
}

void setIntRange(FlagSet& set, const std::string& name, std::int64_t min, std::int64_t max) {
  if (Flag* flag = findFlag(set, name); flag != nullptr && flag->kind == FlagKind::Int) {
    flag->ranged = true;
    flag->min = min;
    flag->max = max;
  }
}

ParseOutcome parseFlags(FlagSet& set, const std::vector<std::string>& args) {
  ParseOutcome outcome;
  std::size_t next = 0;
  for (;;) {
    const std::size_t at = next;
    Step step = parseOne(set, args, next);
    // The name is recorded as typed, with its minuses and any =value dropped; with no =, find
    // gives npos and the substring runs to the end.
    if (step.seen) {
      const std::string& arg = args[at];
      const std::size_t start = arg.find_first_not_of('-');
      outcome.given.push_back(arg.substr(start, arg.find('=') - start));
      continue;
    }
    outcome.status = step.status;
    if (step.status == ParseStatus::Help) {
      outcome.message = usageListing(set);
    } else if (step.status == ParseStatus::Error) {
      outcome.fault = step.fault;
      outcome.message = step.fault + "\n" + usageListing(set);
    }
    break;
  }
  // rest starts where parsing stopped: after a "--", or at the first argument not taken as an
  // option.
  outcome.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
  return outcome;
}

std::string usageListing(const FlagSet& set) {
  std::string out =
      set.programName.empty() ? std::string("Usage:\n") : "Usage of " + set.programName + ":\n";
  std::vector<const Flag*> sorted;
  sorted.reserve(set.flags.size());
  for (const Flag& f : set.flags) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });

  for (const Flag* flag : sorted) {
    std::string entry = "  -" + flag->name;
    UsageParts parts = unquoteUsage(*flag);
    if (!parts.name.empty()) entry += " " + parts.name;
    // A one-letter boolean keeps its text on the same line.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    for (char c : parts.usage) {
      entry += c;
      // A line break in the usage text is followed by the same indent, so every line stays under
      // the entry.
      if (c == '\n') entry += "    \t";
    }
    if (!isZeroValue(*flag)) entry += " (default " + defaultShown(*flag) + ")";
    out += entry;
    out += '\n';
  }
  return out;
}

std::string synopsisItem(const Flag& flag) {
  // Appended piece by piece: GCC 12 at -O3 takes "[-" + string for an
  // overlapping copy (-Wrestrict).
  std::string item = "[-";
  item += flag.name;
  if (flag.kind != FlagKind::Bool) {
    item += ' ';
    item += unquoteUsage(flag).name;
  }
  item += ']';
  return item;
}
