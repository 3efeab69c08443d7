/*
 * Tests readCommandLine of zentor-usage-status through what it returns: each case passes an
 * argument list, sometimes with a ConfigFile, and checks the CommandLine that comes back. A
 * refusal must finish with status 2, nothing on standard output and one fault line on standard
 * error. An accepted list must leave finished unset, and some of its StatusOptions are then
 * checked. Help and version finish with status 0 on standard output, and the help text is read
 * back to check that the -history synopsis names exactly the options -history accepts.
 */
#include "status/options.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// A refused argument list and the fault line it must produce.
struct Refusal {
  Args args;
  // The loop below appends "; see -h" and the newline, so each case states only the fault itself.
  std::string line;  // without "; see -h"
};

TEST(StatusCommandLine, RefusesWithOneLineThatPointsToHelp) {
  // The cases cover three kinds of refusal: stray words, values out of range (with the range in
  // parentheses), and combinations that mean nothing. In a -warn above -crit refusal, a value the
  // user did not give is named with "(the default)".
  const Refusal cases[] = {
      // A word that is no option would drop every option after it.
      {{"tmux"}, R"(unexpected argument "tmux": zentor-usage-status takes options only)"},
      {{"-format", "tmux", "pace", "-crit", "99", "-warn", "98"},
       R"(unexpected argument "pace": zentor-usage-status takes options only)"},
      {{"--", "-pace"}, R"(unexpected argument "-pace": zentor-usage-status takes options only)"},
      {{"-"}, R"(unexpected argument "-": zentor-usage-status takes options only)"},
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"-no\npe\x1b[2J"}, "flag provided but not defined: -no\xef\xbf\xbdpe\xef\xbf\xbd[2J"},
      {{"-warn", "abc"},
       R"(invalid value "abc" for flag -warn: not a whole number (allowed: 1 to 100))"},
      {{"-warn", "-5"}, R"(invalid value "-5" for flag -warn: below 1 (allowed: 1 to 100))"},
      {{"-crit=101"}, R"(invalid value "101" for flag -crit: above 100 (allowed: 1 to 100))"},
      {{"-crit", "50", "-warn", "80"},
       "-warn 80 is above -crit 50: a window reaches -warn before -crit"},
      {{"-crit", "50"},
       "-warn 70 (the default) is above -crit 50: a window reaches -warn before -crit"},
      {{"-warn", "95"},
       "-warn 95 is above -crit 90 (the default): a window reaches -warn before -crit"},
      {{"-history", "-days", "401"},
       R"(invalid value "401" for flag -days: above 400 (allowed: 1 to 400))"},
      {{"-days", "3"}, "-days goes with -history"},
      {{"-history", "-pace"},
       "-pace does not go with -history, which makes no request and shows no status"},
      {{"-history", "-refresh=false"},
       "-refresh does not go with -history, which makes no request and shows no status"},
      {{"-history", "-timeout", "5"},
       "-timeout does not go with -history, which makes no request and shows no status"},
      {{"-history", "-warn", "50"}, "-warn goes with -history only for its chart, -format svg"},
      {{"-max-age", "0"},
       R"(invalid value "0" for flag -max-age: below 1 (allowed: 1 to 31536000))"},
      // The next request's time must stay a date.
      {{"-max-age", "9223372036854775807"},
       R"(invalid value "9223372036854775807" for flag -max-age: above 31536000 (allowed: 1 to 31536000))"},
      {{"-timeout", "604800001"},
       R"(invalid value "604800001" for flag -timeout: above 604800000 (allowed: 1 to 604800000))"},
      {{"-history", "-format", "plain"},
       R"(invalid value "plain" for flag -format: -history prints csv, json, svg, heatmap, accuracy or accuracy-json)"},
      // Further than a week ahead, every reset is within it.
      {{"-notify-unused", "169"},
       R"(invalid value "169" for flag -notify-unused: above 168 (allowed: 0 to 168))"},
      {{"-history", "-notify-unused", "12"},
       "-notify-unused does not go with -history, which makes no request and shows no status"},
      {{"-history", "-wait"},
       "-wait does not go with -history, which makes no request and shows no status"},
      {{"-wait-below", "90"}, "-wait-below goes with -wait"},
      {{"-wait-max", "60"}, "-wait-max goes with -wait"},
      {{"-wait", "-background"},
       "-background does not go with -wait, which makes its requests itself"},
      {{"-wait", "-wait-below", "0"},
       R"(invalid value "0" for flag -wait-below: below 1 (allowed: 1 to 100))"},
      {{"-wait", "-wait-below", "101"},
       R"(invalid value "101" for flag -wait-below: above 100 (allowed: 1 to 100))"},
      {{"-wait", "-wait-max", "0"},
       R"(invalid value "0" for flag -wait-max: below 1 (allowed: 1 to 31536000))"},
  };
  for (const Refusal& c : cases) {
    // Prints the arguments of a failing case, since the expectation's message alone does not say
    // which case it was.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CommandLine got = readCommandLine(c.args);
    // A refusal ends the program: finished is set, the status is 2 and standard output stays
    // empty.
    EXPECT_TRUE(got.finished);
    EXPECT_EQ(got.exitStatus, 2);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, c.line + "; see -h\n");
  }
}

// Each list must be read without ending the program. Several sit on the edge of a range: -warn
// equal to -crit, -days 400, and -notify-unused 0 and 168.
TEST(StatusCommandLine, TakesWhatMeansSomething) {
  const Args cases[] = {
      {},
      {"--"},
      {"-warn", "90", "-crit", "90"},
      {"-warn=1", "-crit=1"},
      {"-crit", "100", "-warn", "100"},
      {"-history", "-days", "400", "-cache-dir", "x", "-format", "json"},
      {"-history", "-format", "svg", "-warn", "50", "-crit", "60"},
      {"-history", "-program", "zu", "-cache-dir", "d"},
      {"-format", "tmux", "-pace", "-crit", "99", "-warn", "98"},
      {"-wait", "-wait-below", "90", "-wait-max", "31536000", "-format", "none", "-refresh"},
      {"-notify", "-notify-unused", "0"},
      {"-notify", "-notify-unused", "168"},
  };
  for (const Args& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    CommandLine got = readCommandLine(args);
    EXPECT_FALSE(got.finished) << got.err;
  }
  // cases[8] is the -format tmux -pace list, accepted here but refused in the first test where
  // "pace" lacks its dash; its parsed values are checked.
  const StatusOptions o = readCommandLine(cases[8]).options;
  EXPECT_EQ(o.form.name, "tmux");
  EXPECT_TRUE(o.pace);
  EXPECT_EQ(o.crit, 99);
  EXPECT_EQ(o.warn, 98);
  // cases[11] sets -notify-unused to 168, the top of its range; an empty list keeps the default 0,
  // which means off.
  EXPECT_EQ(readCommandLine(cases[11]).options.notifyUnusedHours, 168);
  EXPECT_EQ(readCommandLine({}).options.notifyUnusedHours, 0);
  // cases[9] sets all three -wait options, and 31536000 is the highest -wait-max allows.
  const StatusOptions waiting = readCommandLine(cases[9]).options;
  EXPECT_TRUE(waiting.wait);
  EXPECT_EQ(waiting.waitBelow, 90);
  EXPECT_EQ(waiting.waitMaxSeconds, 31536000);
  // Without -wait-max it waits for as long as it takes.
  EXPECT_EQ(readCommandLine({"-wait"}).options.waitMaxSeconds, 0);
}

// A config file may set the level and the limit of -wait, never -wait
// itself: every call of a status line would wait.
TEST(StatusCommandLine, ConfigFileSetsHowToWaitNotWhether) {
  // The file's one line is numbered 1 and sets -wait-below; the path and that number make the
  // prefix of any fault the file causes.
  ConfigFile file{"/home/me/.config/zentor-usage/config", {{1, {"-wait-below", "80"}}}};
  CommandLine got = readCommandLine({"-wait"}, file);
  ASSERT_FALSE(got.finished) << got.err;
  EXPECT_EQ(got.options.waitBelow, 80);
  // A -wait-below from the file alone is not refused as "goes with -wait", unlike the same option
  // given on the command line without -wait.
  EXPECT_FALSE(readCommandLine({}, file).finished) << "unused without -wait";
  // -wait in the file is refused with the file's path and line number before the reason, in the
  // "PATH:N: why" form.
  CommandLine refused = readCommandLine({}, ConfigFile{file.path, {{1, {"-wait"}}}});
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_EQ(refused.err,
            "/home/me/.config/zentor-usage/config:1: -wait is for the command line, not the "
            "config file\n");
}

// The -history line of the synopsis names each option -history takes, and
// only those.
TEST(StatusCommandLine, HistorySynopsisNamesWhatHistoryTakes) {
  // The -history synopsis is cut out of the help text, from its own start to the start of the -h
  // line that follows it.
  const std::string help = readCommandLine({"-h"}).out;
  const std::size_t from = help.find("zentor-usage-status -history");
  ASSERT_NE(from, std::string::npos) << help;
  // If the -h line were absent, find gives npos and substr takes the rest of the text.
  const std::string synopsis = help.substr(from, help.find("zentor-usage-status -h |") - from);
  // Each option is paired with whether -history -format svg takes it; -crit and -warn are taken
  // only because the format is svg.
  const struct {
    Args option;
    bool taken;
  } cases[] = {
      {{"-cache-dir", "/c"}, true},
      {{"-days", "3"}, true},
      {{"-format", "svg"}, true},
      {{"-crit", "95"}, true},
      {{"-warn", "80"}, true},
      {{"-program", "/p"}, true},
      {{"-max-age", "5"}, false},
      {{"-max-age", "31536000"}, false},
      {{"-timeout", "604800000"}, false},
      {{"-pace"}, false},
      {{"-timeout", "5"}, false},
  };
  // Both checks must agree: an option is accepted with -history exactly when the synopsis lists it
  // as "[-name".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option[0]);
    Args args{"-history", "-format", "svg"};
    args.insert(args.end(), c.option.begin(), c.option.end());
    // An accepted list leaves exitStatus at its default 0, so a status of 0 stands for accepted
    // here.
    EXPECT_EQ(readCommandLine(args).exitStatus == 0, c.taken);
    EXPECT_EQ(synopsis.find("[" + c.option[0]) != std::string::npos, c.taken) << synopsis;
  }
}

TEST(StatusCommandLine, HelpAndVersionGoToStandardOutput) {
  // Help is asked for three ways, the last after a valid option and before a stray word; -h still
  // answers with status 0 instead of a refusal.
  for (const Args& args : {Args{"-h"}, Args{"--help"}, Args{"-warn", "5", "-h", "stray"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    CommandLine got = readCommandLine(args);
    EXPECT_TRUE(got.finished);
    EXPECT_EQ(got.exitStatus, 0);
    EXPECT_EQ(got.err, "");
    // rfind from position 0 only matches at the start, so the text must begin with the usage line.
    EXPECT_EQ(got.out.rfind("Usage:\n  zentor-usage-status [-background]", 0), 0u) << got.out;
    EXPECT_NE(got.out.find("\nOptions:\n  -background\n"), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("\n  -version\n"), std::string::npos) << got.out;
    EXPECT_EQ(got.out.find("Usage of"), std::string::npos) << got.out;
  }
  CommandLine got = readCommandLine({"-version"});
  EXPECT_TRUE(got.finished);
  EXPECT_EQ(got.exitStatus, 0);
  EXPECT_EQ(got.err, "");
  // The version line must be the program name, three dot-separated numbers and a newline, and
  // nothing else.
  EXPECT_TRUE(
      std::regex_match(got.out, std::regex("zentor-usage-status [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << got.out;
}

TEST(StatusCommandLine, ShowTakesTheFigureAndTheBindingWindow) {
  // Each -show value comes with whether it is accepted and the two flags it sets. "binding" alone
  // keeps the used figure; repeats, empty parts, both figures together or another letter case are
  // refused.
  const struct {
    const char* value;
    bool ok, remaining, binding;
  } cases[] = {
      {"used", true, false, false},
      {"remaining", true, true, false},
      {"binding", true, false, true},
      {"used,binding", true, false, true},
      {"binding,remaining", true, true, true},
      {"used,remaining", false, false, false},
      {"binding,binding", false, false, false},
      {"remaining,", false, false, false},
      {"", false, false, false},
      {"Binding", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const CommandLine line = readCommandLine({"-show", c.value});
    EXPECT_EQ(!line.finished, c.ok) << line.err;
    if (!c.ok) {
      // Every refused value gets the same list of the five accepted spellings, whatever was wrong
      // with it.
      EXPECT_NE(
          line.err.find("must be used, remaining, binding, used,binding or remaining,binding"),
          std::string::npos)
          << line.err;
      continue;
    }
    // Only accepted values reach here, so the parsed flags are compared for those alone.
    EXPECT_EQ(line.options.showRemaining, c.remaining);
    EXPECT_EQ(line.options.showBinding, c.binding);
  }
}

}  // namespace
