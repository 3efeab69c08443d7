/*
 * Tests the flag parser and its usage listing through parseFlags and usageListing. Each test
 * builds a FlagSet, defines int, bool or string options bound to local targets, and then checks
 * the ParseOutcome: its status, its message, the arguments left in rest and, for ranges, its fault
 * and given fields. A fault message is expected to be one line followed by the whole listing, and
 * help gives the listing alone. Options gathers the program's two options so that each case starts
 * from their defaults.
 */
#include "core/flags.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// The exact listing for Options. The bool's "(default true)" is added even though its usage text
// already ends in "(default)", so the listing appends a non-zero default whatever the usage says.
const char kListing[] =
    "Usage of ./zentor-usage:\n"
    "  -json\n"
    "    \temit normalized usage as JSON (default) (default true)\n"
    "  -timeout int\n"
    "    \tHTTP timeout in milliseconds (default 8000)\n";

// The program's own two options, declared in the reverse of name order so
// the listing has to sort them.
struct Options {
  // The first argument is the name shown in the "Usage of" header.
  FlagSet set{"./zentor-usage", {}};
  std::int64_t timeout = 0;
  bool json = false;

  // Defining an option writes its default into the target at once, so a fresh Options holds
  // timeout 8000 and json true before any parse.
  Options() {
    defineInt(set, "timeout", 8000, "HTTP timeout in milliseconds", &timeout);
    defineBool(set, "json", true, "emit normalized usage as JSON (default)", &json);
  }
};

using Args = std::vector<std::string>;

// The whole string is compared, so any change of spacing, tab or order breaks this test.
TEST(FlagsListing, MatchesTheProgramsUsageByteForByte) {
  Options o;
  EXPECT_EQ(usageListing(o.set), kListing);
}

TEST(FlagsListing, FollowsTheGeneralLayoutRules) {
  FlagSet set{"prog", {}};
  bool verbose = true;
  bool all = false;
  std::int64_t count = 1;
  std::int64_t base = 0;
  defineBool(set, "v", false, "verbose", &verbose);
  // The backquoted word becomes the value name in the listing ("-n items") and loses its
  // backquotes; the newline continues the usage on a new line indented by four spaces and a tab.
  defineInt(set, "n", 0, "count of `items`\nsecond line", &count);
  defineBool(set, "all", true, "everything", &all);
  defineInt(set, "b", -3, "base", &base);

  // Defaults are stored in the targets at declaration.
  EXPECT_FALSE(verbose);
  EXPECT_TRUE(all);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(base, -3);

  // Options are sorted by name. A one-letter name with no value word keeps its usage on the same
  // line after a tab ("-v\tverbose"); every other option puts it on the next line. Zero and false
  // defaults are not shown, while -3 and true are.
  EXPECT_EQ(usageListing(set),
            "Usage of prog:\n"
            "  -all\n    \teverything (default true)\n"
            "  -b int\n    \tbase (default -3)\n"
            "  -n items\n    \tcount of items\n    \tsecond line\n"
            "  -v\tverbose\n");

  // A set built with no name gives the bare "Usage:" header.
  FlagSet unnamed;
  EXPECT_EQ(usageListing(unnamed), "Usage:\n");
}

// The expected json and timeout after parsing, and the arguments left unparsed.
struct OkCase {
  Args args;
  bool json;
  std::int64_t timeout;
  Args rest;
};

// An int option takes the next argument even when it starts with "-", so "-timeout -5" sets -5. An
// empty argument stops parsing and is kept in rest. Only the first "--" is consumed, so a second
// one stays in rest.
TEST(FlagsParse, SetsValuesAndStopsWhereGoDoes) {
  const OkCase cases[] = {
      {{}, true, 8000, {}},
      {{"-json"}, true, 8000, {}},
      {{"--json"}, true, 8000, {}},
      {{"-json=false"}, false, 8000, {}},
      {{"--json=false"}, false, 8000, {}},
      {{"-timeout", "5"}, true, 5, {}},
      {{"-timeout=5"}, true, 5, {}},
      {{"--timeout", "5"}, true, 5, {}},
      {{"--timeout=5"}, true, 5, {}},
      {{"-timeout", "-5"}, true, -5, {}},
      {{"-timeout=0", "-json=0"}, false, 0, {}},
      // The last of repeated options wins.
      {{"-timeout=1", "-timeout", "2"}, true, 2, {}},
      {{"-json=false", "-json"}, true, 8000, {}},
      // Parsing stops at a non-option, a lone "-" and after "--".
      {{"extra", "-timeout=5"}, true, 8000, {"extra", "-timeout=5"}},
      {{"-timeout", "7", "extra", "-json=false"}, true, 7, {"extra", "-json=false"}},
      {{"-", "-timeout=5"}, true, 8000, {"-", "-timeout=5"}},
      {{"--", "-timeout=5"}, true, 8000, {"-timeout=5"}},
      {{"-timeout=5", "--", "--", "x"}, true, 5, {"--", "x"}},
      {{""}, true, 8000, {""}},
      // A boolean takes its value only after "=".
      {{"-json", "false"}, true, 8000, {"false"}},
  };
  // A fresh Options for each case, so no case sees the values a previous one set.
  for (const OkCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Options o;
    ParseOutcome out = parseFlags(o.set, c.args);
    EXPECT_EQ(out.status, ParseStatus::Ok);
    EXPECT_EQ(out.message, "");
    EXPECT_EQ(o.json, c.json);
    EXPECT_EQ(o.timeout, c.timeout);
    EXPECT_EQ(out.rest, c.rest);
  }
}

// Bool values are matched against a fixed set of spellings: only the all-lower, all-upper and
// capitalised forms of true and false, plus 1, 0, t, T, f and F.
TEST(FlagsParse, ReadsEveryBooleanSpelling) {
  const std::pair<const char*, bool> cases[] = {
      {"1", true},    {"t", true},      {"T", true},      {"true", true},
      {"TRUE", true}, {"True", true},   {"0", false},     {"f", false},
      {"F", false},   {"false", false}, {"FALSE", false}, {"False", false},
  };
  for (const auto& [text, want] : cases) {
    Options o;
    // The target starts at the opposite value, so a parse that left it untouched would fail the
    // check.
    o.json = !want;
    ParseOutcome out = parseFlags(o.set, {std::string("-json=") + text});
    EXPECT_EQ(out.status, ParseStatus::Ok) << text;
    EXPECT_EQ(o.json, want) << text;
  }
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

struct IntCase {
  std::string text;
  std::int64_t value;  // when reason is empty
  std::string reason;  // empty when the literal is accepted
};

// Literals take at most one sign, an optional 0x, 0b or 0o prefix (a bare leading 0 means octal),
// and underscores only between digits or right after a prefix. "0x_1f" gives 31, but "0x_", "1_"
// and "1__0" are refused. Values beyond int64 report "value out of range"; anything malformed
// reports "parse error".
TEST(FlagsParse, ReadsIntegerLiteralsLikeParseIntWithBaseZero) {
  const IntCase cases[] = {
      {"0", 0, ""},
      {"-0", 0, ""},
      {"+5", 5, ""},
      {"-5", -5, ""},
      {"9223372036854775807", kMax, ""},
      {"-9223372036854775808", kMin, ""},
      {"0x7fffffffffffffff", kMax, ""},
      {"-0x8000000000000000", kMin, ""},
      {"0X1F", 31, ""},
      {"0xAbC", 0xABC, ""},
      {"0b101", 5, ""},
      {"0B101", 5, ""},
      {"0o17", 15, ""},
      {"0O17", 15, ""},
      {"017", 15, ""},
      {"-017", -15, ""},
      {"1_000", 1000, ""},
      {"0x_1f", 31, ""},
      {"0_17", 15, ""},
      {"-1_000_000", -1000000, ""},
      {"9223372036854775808", 0, "value out of range"},
      {"-9223372036854775809", 0, "value out of range"},
      {"18446744073709551615", 0, "value out of range"},
      {"18446744073709551616", 0, "value out of range"},
      {"0x8000000000000000", 0, "value out of range"},
      {"0b1" + std::string(64, '0'), 0, "value out of range"},
      {"9_223_372_036_854_775_808", 0, "value out of range"},
      // Overflow is noticed before a later bad digit or misplaced underscore.
      {"99999999999999999999x", 0, "value out of range"},
      {"1__" + std::string(20, '0'), 0, "value out of range"},
      {"x99999999999999999999", 0, "parse error"},
      {"", 0, "parse error"},
      {"+", 0, "parse error"},
      {"-", 0, "parse error"},
      {"abc", 0, "parse error"},
      {"12abc", 0, "parse error"},
      {" 1", 0, "parse error"},
      {"1 ", 0, "parse error"},
      {"1.5", 0, "parse error"},
      {"1e3", 0, "parse error"},
      {"--1", 0, "parse error"},
      {"+-1", 0, "parse error"},
      {"_1", 0, "parse error"},
      {"1_", 0, "parse error"},
      {"1__0", 0, "parse error"},
      {"0x_", 0, "parse error"},
      {"0x1_", 0, "parse error"},
      {"08", 0, "parse error"},
      {"09", 0, "parse error"},
      {"0b2", 0, "parse error"},
      {"0o8", 0, "parse error"},
      {"0xg", 0, "parse error"},
      {"0x", 0, "parse error"},
      {"0b", 0, "parse error"},
      {"0o", 0, "parse error"},
      {"\xd9\xa1", 0, "parse error"},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE("literal " + c.text);
    Options o;
    // The literal is a separate argument, and an int option takes the next argument even when it
    // starts with "-", so "-5" is read as a value and not as an option.
    ParseOutcome out = parseFlags(o.set, {"-timeout", c.text});
    if (c.reason.empty()) {
      EXPECT_EQ(out.status, ParseStatus::Ok);
      EXPECT_EQ(o.timeout, c.value);
    } else {
      EXPECT_EQ(out.status, ParseStatus::Error);
      // Only the first line is compared, because the message goes on with the listing.
      EXPECT_EQ(out.message.substr(0, out.message.find('\n')),
                "invalid value \"" + c.text + "\" for flag -timeout: " + c.reason);
    }
  }
}

// The expected fault line and the arguments left in rest.
struct ErrorCase {
  Args args;
  std::string line;
  Args rest;
};

// Undefined options are named with one dash however they were given ("--x=1" is reported as "-x"),
// and names are case-sensitive ("-JSON"). A bad-syntax argument stays in rest, while an undefined
// one is dropped. Invalid values are quoted with escapes, as in "\t\x01\xff".
TEST(FlagsParse, ReportsFaultsFollowedByTheListing) {
  const ErrorCase cases[] = {
      {{"-x"}, "flag provided but not defined: -x", {}},
      {{"--x=1", "more"}, "flag provided but not defined: -x", {"more"}},
      {{"-JSON"}, "flag provided but not defined: -JSON", {}},
      {{"-timeout=5", "-y"}, "flag provided but not defined: -y", {}},
      {{"-timeout"}, "flag needs an argument: -timeout", {}},
      {{"-json", "--timeout"}, "flag needs an argument: -timeout", {}},
      {{"-timeout=abc"}, R"(invalid value "abc" for flag -timeout: parse error)", {}},
      {{"-timeout", "abc", "x"}, R"(invalid value "abc" for flag -timeout: parse error)", {"x"}},
      {{"-timeout="}, R"(invalid value "" for flag -timeout: parse error)", {}},
      {{"-timeout", "-json"}, R"(invalid value "-json" for flag -timeout: parse error)", {}},
      {{"-timeout=\t\x01\xff"}, R"(invalid value "\t\x01\xff" for flag -timeout: parse error)", {}},
      {{"-timeout=99999999999999999999"},
       R"(invalid value "99999999999999999999" for flag -timeout: value out of range)",
       {}},
      {{"-json=yes"}, R"(invalid boolean value "yes" for -json: parse error)", {}},
      {{"--json="}, R"(invalid boolean value "" for -json: parse error)", {}},
      {{"-json=\"1\""}, R"(invalid boolean value "\"1\"" for -json: parse error)", {}},
      {{"---json"}, "bad flag syntax: ---json", {"---json"}},
      {{"-=x"}, "bad flag syntax: -=x", {"-=x"}},
      {{"--="}, "bad flag syntax: --=", {"--="}},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Options o;
    ParseOutcome out = parseFlags(o.set, c.args);
    EXPECT_EQ(out.status, ParseStatus::Error);
    // The fault line, one newline, then the full listing.
    EXPECT_EQ(out.message, c.line + "\n" + kListing);
    EXPECT_EQ(out.rest, c.rest);
  }
}

// -h and -help, with one or two dashes and with any value after "=", give Help even when an
// undefined option follows them.
TEST(FlagsParse, AsksForHelpWithTheListingAlone) {
  const Args cases[] = {
      {"-h"}, {"-help"}, {"--h"}, {"--help"}, {"-help=1"}, {"-h="}, {"-timeout=5", "-h", "-x"},
  };
  for (const Args& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Options o;
    ParseOutcome out = parseFlags(o.set, args);
    EXPECT_EQ(out.status, ParseStatus::Help);
    EXPECT_EQ(out.message, kListing);
  }

  // Help that follows the end of the options is just an argument.
  Options o;
  // After "--", "-h" is an ordinary argument left in rest.
  ParseOutcome out = parseFlags(o.set, {"--", "-h"});
  EXPECT_EQ(out.status, ParseStatus::Ok);
  EXPECT_EQ(out.rest, Args{"-h"});
}

// Once a set defines "help", -help only sets that target, and the status is Ok and not Help.
TEST(FlagsParse, DeclaredHelpOptionIsAnOrdinaryOption) {
  FlagSet set{"prog", {}};
  bool help = false;
  defineBool(set, "help", false, "show help", &help);
  ParseOutcome out = parseFlags(set, {"-help"});
  EXPECT_EQ(out.status, ParseStatus::Ok);
  EXPECT_TRUE(help);
}

// String options and checked values, as the companion program uses them.
TEST(FlagsString, ListsQuotedDefaultsAndParsesLikeInts) {
  FlagSet set{"prog", {}};
  std::string format;
  std::string dir = "x";
  std::int64_t age = 0;
  // A string default is listed quoted with escapes, an empty one not at all. A backquoted word in
  // its usage names the value, as with ints.
  defineString(set, "format", "plain", "output `form`", &format);
  defineString(set, "dir", "", "where", &dir);
  // This binds the same target as "dir", so dir holds this default until parsing.
  defineString(set, "quoted", "a \"b\"\n", "odd default", &dir);
  defineInt(set, "age", 60, "seconds", &age);
  EXPECT_EQ(format, "plain");
  EXPECT_EQ(usageListing(set),
            "Usage of prog:\n"
            "  -age int\n    \tseconds (default 60)\n"
            "  -dir string\n    \twhere\n"
            "  -format form\n    \toutput form (default \"plain\")\n"
            "  -quoted string\n    \todd default (default \"a \\\"b\\\"\\n\")\n");

  // A string option takes the next argument even when it looks like an option, so format becomes
  // "-dir". "--dir=" sets dir to empty, and "rest" ends parsing.
  ParseOutcome out = parseFlags(set, {"-format", "-dir", "--dir=", "rest"});
  EXPECT_EQ(out.status, ParseStatus::Ok);
  EXPECT_EQ(format, "-dir");
  EXPECT_EQ(dir, "");
  EXPECT_EQ(out.rest, Args{"rest"});

  // A string option with no following argument is an error, just as for ints.
  out = parseFlags(set, {"-dir"});
  EXPECT_EQ(out.status, ParseStatus::Error);
  EXPECT_EQ(out.message.substr(0, out.message.find('\n')), "flag needs an argument: -dir");
}

TEST(FlagsString, ChecksRefuseValuesWithGosInvalidValueLine) {
  FlagSet set{"prog", {}};
  std::string format;
  std::int64_t age = 0;
  defineString(set, "format", "plain", "form", &format);
  defineInt(set, "age", 60, "seconds", &age);
  // The check gets the value text. nullopt accepts it, and a returned string becomes the reason in
  // the invalid-value line.
  setFlagCheck(set, "format", [](const std::string& v) -> std::optional<std::string> {
    if (v == "plain" || v == "json") return std::nullopt;
    return "unknown form " + v;
  });
  // This check refuses everything, yet "-age=x" below still reports "parse error", which shows
  // that the check runs only on values that parse.
  setFlagCheck(set, "age", [](const std::string&) -> std::optional<std::string> {
    return "must be at least 1";
  });
  const ErrorCase cases[] = {
      {{"-format", "xml", "z"}, R"(invalid value "xml" for flag -format: unknown form xml)", {"z"}},
      {{"-age=0"}, R"(invalid value "0" for flag -age: must be at least 1)", {}},
      // A syntax fault is reported before the check is asked.
      {{"-age=x"}, R"(invalid value "x" for flag -age: parse error)", {}},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ParseOutcome out = parseFlags(set, c.args);
    EXPECT_EQ(out.status, ParseStatus::Error);
    // The set is shared by all cases, so its own listing is compared instead of a fixed string.
    EXPECT_EQ(out.message, c.line + "\n" + usageListing(set));
    EXPECT_EQ(out.rest, c.rest);
  }
  ParseOutcome out = parseFlags(set, {"-format=json"});
  EXPECT_EQ(out.status, ParseStatus::Ok);
  EXPECT_EQ(format, "json");
}

// A range says what was wrong and what is allowed; the options set are
// named as they came, whatever their spelling.
TEST(FlagsRange, RefusesWithTheAllowedRangeAndNamesWhatWasGiven) {
  FlagSet set{"prog", {}};
  std::int64_t level = 0;
  std::int64_t age = 0;
  bool quiet = false;
  defineInt(set, "level", 70, "percent", &level);
  defineInt(set, "age", 60, "seconds", &age);
  defineBool(set, "quiet", false, "say less", &quiet);
  // A range replaces the generic reasons with "not a whole number", "below 1" or "above 100", each
  // followed by "(allowed: 1 to 100)".
  setIntRange(set, "level", 1, 100);
  // With int64's maximum as the upper bound, the range reads "at least 1", and literals beyond
  // int64 report "too large" or "too small".
  setIntRange(set, "age", 1, std::numeric_limits<std::int64_t>::max());
  const ErrorCase cases[] = {
      {{"-level", "abc"},
       R"(invalid value "abc" for flag -level: not a whole number (allowed: 1 to 100))",
       {}},
      {{"-level=-5"}, R"(invalid value "-5" for flag -level: below 1 (allowed: 1 to 100))", {}},
      {{"-level", "0"}, R"(invalid value "0" for flag -level: below 1 (allowed: 1 to 100))", {}},
      {{"-level", "101"},
       R"(invalid value "101" for flag -level: above 100 (allowed: 1 to 100))",
       {}},
      {{"-level=1.5"},
       R"(invalid value "1.5" for flag -level: not a whole number (allowed: 1 to 100))",
       {}},
      {{"-age", "0"}, R"(invalid value "0" for flag -age: below 1 (allowed: at least 1))", {}},
      {{"-age", "99999999999999999999"},
       R"(invalid value "99999999999999999999" for flag -age: too large (allowed: at least 1))",
       {}},
      {{"-age", "-99999999999999999999"},
       R"(invalid value "-99999999999999999999" for flag -age: too small (allowed: at least 1))",
       {}},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ParseOutcome out = parseFlags(set, c.args);
    EXPECT_EQ(out.status, ParseStatus::Error);
    // fault holds the fault line alone, without the listing.
    EXPECT_EQ(out.fault, c.line);
    EXPECT_EQ(out.message, c.line + "\n" + usageListing(set));
  }

  ParseOutcome out =
      parseFlags(set, {"-level", "1", "--age=9223372036854775807", "-quiet=false", "-level=100"});
  EXPECT_EQ(out.status, ParseStatus::Ok);
  // given names each option set, in order and once per setting, as a bare name whatever its
  // dashes; the last -level wins, which is why level is 100.
  EXPECT_EQ(out.given, (Args{"level", "age", "quiet", "level"}));
  EXPECT_EQ(level, 100);
  EXPECT_EQ(age, std::numeric_limits<std::int64_t>::max());
}

}  // namespace
