/*
 * Tests the config file from each side. They cover finding it from the environment, parsing lines
 * into entries, and refusing bad lines with "PATH:N:". They also check that -h and -version answer
 * despite a broken file, that the command line overrides the file, how paths are expanded, how
 * -history treats file options, and how missing, directory, FIFO and oversized files load. Many
 * cases go through readCommandLine, so they also pin down how the command line combines with the
 * file's entries.
 */
#include "status/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "status/options.h"

namespace {

using Args = std::vector<std::string>;

// Each row checks one step of the lookup order; an empty XDG_CONFIG_HOME is not absolute, so home
// is used instead.
TEST(ConfigFile, IsFoundWhereTheEnvironmentSays) {
  struct Case {
    const char* variable;
    const char* xdg;
    std::string home;
    std::string want;
  };
  const Case cases[] = {
      {nullptr, nullptr, "/home/u", "/home/u/.config/zentor-usage/config"},
      {nullptr, "/x/conf", "/home/u", "/x/conf/zentor-usage/config"},
      // A relative XDG_CONFIG_HOME is ignored, as the base directories say.
      {nullptr, "conf", "/home/u", "/home/u/.config/zentor-usage/config"},
      {nullptr, "", "/home/u", "/home/u/.config/zentor-usage/config"},
      {"/etc/z.conf", "/x/conf", "/home/u", "/etc/z.conf"},
      {"", "/x/conf", "/home/u", ""},  // empty: no file at all
      {nullptr, nullptr, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(configFilePath(c.variable, c.xdg, c.home), c.want)
        << (c.variable ? c.variable : "(unset)") << " " << (c.xdg ? c.xdg : "(unset)");
  }
}

TEST(ConfigFile, ReadsOneOptionALine) {
  const std::string text =
      "# shared by tmux and waybar\n"
      "\n"
      "-warn 60\n"
      "  -crit\t80  \r\n"
      "-pace\n"
      "-format {5h} \u00b7 {7d}  # no comment, the rest is the value\n"
      "--show=remaining\n"
      "-colors warn=#112233";  // no newline at the end
  Result<std::vector<ConfigEntry>> got = parseConfigText(text, "f");
  ASSERT_EQ(failureOf(got), nullptr);
  const std::vector<ConfigEntry>& entries = valueOf(got);
  ASSERT_EQ(entries.size(), 6u);
  const std::pair<int, Args> want[] = {
      {3, {"-warn", "60"}},
      {4, {"-crit", "80"}},
      {5, {"-pace"}},
      {6, {"-format", "{5h} \u00b7 {7d}  # no comment, the rest is the value"}},
      {7, {"--show=remaining"}},
      {8, {"-colors", "warn=#112233"}},
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].line, want[i].first);
    EXPECT_EQ(entries[i].args, want[i].second);
  }
}

// error is compared as a prefix of the message, so a case such as "{nope}" checks only up to its
// ": ".
struct BadFile {
  std::string text;
  std::string error;  // after "f:"
};

// Every kind of bad line stops the program and says where.
TEST(ConfigFile, RefusesABadLineWithItsPlace) {
  // Some cases fail in parseConfigText and the rest only later in readCommandLine. The NUL case
  // needs the explicit length of 44, or the string would end at the NUL.
  const BadFile cases[] = {
      {"-warn 70\nwarn 70\n",
       R"(2: "warn 70" is no option: a line holds one option as on the command line)"},
      {"-\n", R"(1: "-" is no option: a line holds one option as on the command line)"},
      {"\n\n-wran 70\n", "3: unknown option -wran"},
      {"-warn 170\n", R"(1: invalid value "170" for flag -warn: above 100 (allowed: 1 to 100))"},
      {"-warn\n", "1: flag needs an argument: -warn"},
      {"-pace yes\n", R"(1: unexpected "yes" after -pace)"},
      {"-warn=70 80\n", R"(1: unexpected "80" after -warn)"},
      {"-pace=maybe\n", R"(1: invalid boolean value "maybe" for -pace: parse error)"},
      {"-format {nope}\n", R"(1: invalid value "{nope}" for flag -format: )"},
      {"-format svg\n",
       R"(1: invalid value "svg" for flag -format: csv, svg, heatmap, accuracy and accuracy-json are forms of -history, which a config file cannot set)"},
      {"-colors warn=red\n",
       R"(1: invalid value "warn=red" for flag -colors: a colour is written #rrggbb)"},
      {"-h\n", "1: -h is for the command line, not the config file"},
      {"--help\n", "1: -help is for the command line, not the config file"},
      {"-version\n", "1: -version is for the command line, not the config file"},
      {"-history\n", "1: -history is for the command line, not the config file"},
      {"-refresh=false\n", "1: -refresh is for the command line, not the config file"},
      // The option would take what comes before the NUL alone.
      {std::string("-warn 70\n-colors warn=#112233\0,crit=#445566\n", 44),
       "2: a NUL byte, which no option's value can hold"},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.text);
    Result<std::vector<ConfigEntry>> entries = parseConfigText(c.text, "f");
    std::string err;
    if (const Failure* f = failureOf(entries)) {
      err = f->text + "\n";
    } else {
      const CommandLine got = readCommandLine({}, ConfigFile{"f", valueOf(entries)});
      EXPECT_TRUE(got.finished);
      EXPECT_EQ(got.exitStatus, 2);
      err = got.err;
    }
    EXPECT_EQ(err.rfind("f:" + c.error, 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
    // Both routes give a single line ending in a newline, with no "see -h", which only
    // command-line errors carry.
    EXPECT_EQ(err.find("see -h"), std::string::npos) << err;
  }
}

// -h, -version and --help all answer with exit 0 and nothing on standard error, even after other
// options and despite an unknown option in the file.
TEST(ConfigFile, HelpAndVersionAnswerDespiteABadFile) {
  const ConfigFile bad{"f", {{1, {"-wran", "70"}}}};
  for (const Args& args : {Args{"-h"}, Args{"-version"}, Args{"-warn", "60", "--help"}}) {
    const CommandLine c = readCommandLine(args, bad);
    EXPECT_TRUE(c.finished);
    EXPECT_EQ(c.exitStatus, 0);
    EXPECT_NE(c.out, "");
    EXPECT_EQ(c.err, "");
  }
  // Anything else ends with the file's fault, a bad command line too.
  for (const Args& args : {Args{}, Args{"-warn", "60"}, Args{"-wran"}}) {
    const CommandLine c = readCommandLine(args, bad);
    EXPECT_EQ(c.exitStatus, 2);
    EXPECT_EQ(c.err, "f:1: unknown option -wran\n");
  }
  EXPECT_EQ(refusedForConfigFile(readCommandLine, {"-version"}, "cannot read").exitStatus, 0);
  EXPECT_EQ(refusedForConfigFile(readCommandLine, {}, "cannot read").err, "cannot read\n");
}

// The text must parse, with no home given, before the command line is read over it.
CommandLine readWith(const std::string& text, const Args& args) {
  Result<std::vector<ConfigEntry>> entries = parseConfigText(text, "f");
  EXPECT_EQ(failureOf(entries), nullptr);
  return readCommandLine(args, ConfigFile{"f", valueOf(entries)});
}

// File values stay unless the command line gives them again; colours are merged key by key.
TEST(ConfigFile, TheCommandLineWins) {
  const std::string file =
      "-warn 50\n-crit 60\n-format tmux\n-notify-at 50,60\n-colors warn=#111111,crit=#222222\n";
  CommandLine c = readWith(file, {});
  EXPECT_FALSE(c.finished) << c.err;
  EXPECT_EQ(c.options.warn, 50);
  EXPECT_EQ(c.options.crit, 60);
  EXPECT_EQ(c.options.form.name, "tmux");
  EXPECT_EQ(c.options.notifyAt, (std::vector<std::int64_t>{50, 60}));

  c = readWith(file, {"-crit", "95", "-format", "waybar", "-colors", "crit=#333333"});
  EXPECT_FALSE(c.finished) << c.err;
  EXPECT_EQ(c.options.warn, 50);
  EXPECT_EQ(c.options.crit, 95);
  EXPECT_EQ(c.options.form.name, "waybar");
  // Colours merge: the command line's over the file's over the defaults.
  EXPECT_EQ(c.options.palette.warn, "#111111");
  EXPECT_EQ(c.options.palette.crit, "#333333");

  // The whole outcome weighed: a -warn of the file above the command
  // line's -crit is named as set, not as the default, and by its line.
  struct Clash {
    std::string file;
    Args args;
    std::string err;
  };
  // Each clash names the line that set the losing value. An unset -crit is called "(the default)"
  // 90, and the last -crit line is the one named. A clash on the command line alone has no place
  // and ends in "; see -h".
  const Clash clashes[] = {
      {file,
       {"-crit", "40"},
       "f:1: -warn 50 is above -crit 40: a window reaches -warn before -crit\n"},
      {"-pace\n-warn 95\n",
       {},
       "f:2: -warn 95 is above -crit 90 (the default): a window reaches -warn before -crit\n"},
      {"-crit 60\n-warn 95\n-crit 50\n",
       {},
       "f:3: -warn 95 is above -crit 50: a window reaches -warn before -crit\n"},
      {"-crit 60\n",
       {"-warn", "95", "-crit", "80"},
       "-warn 95 is above -crit 80: a window reaches -warn before -crit; see -h\n"},
  };
  for (const Clash& clash : clashes) {
    c = readWith(clash.file, clash.args);
    EXPECT_EQ(c.exitStatus, 2) << clash.file;
    EXPECT_EQ(c.err, clash.err) << clash.file;
    // What the bars show: the file is what ended it.
    EXPECT_EQ(c.configFault.empty(), clash.err.find("f:") != 0) << clash.file;
  }
}

// Covers expansion in both the joined and the two-word forms, an empty value kept as written,
// "~zu/x" taken as relative, and an empty home giving "HOME is not set".
TEST(ConfigFile, PathsAreAbsoluteOrTheHomes) {
  const std::string text =
      "-cache-dir ~/zu\n-program=~/bin/zentor-usage\n-notify-command /usr/bin/n\n"
      "-cache-dir=\n-warn 70\n";
  Result<std::vector<ConfigEntry>> got = parseConfigText(text, "f", "/home/u");
  ASSERT_EQ(failureOf(got), nullptr) << failureOf(got)->text;
  const std::vector<ConfigEntry>& entries = valueOf(got);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].args, (Args{"-cache-dir", "/home/u/zu"}));
  EXPECT_EQ(entries[1].args, (Args{"-program=/home/u/bin/zentor-usage"}));
  EXPECT_EQ(entries[2].args, (Args{"-notify-command", "/usr/bin/n"}));
  EXPECT_EQ(entries[3].args, (Args{"-cache-dir="}));

  const std::string relative = "is no absolute path nor one beginning with ~/: ";
  const BadFile cases[] = {
      {"-cache-dir zu\n",
       "1: -cache-dir \"zu\" " + relative + "it would be relative to each caller's own directory"},
      {"\n--program=bin/zu\n", "2: -program \"bin/zu\" " + relative +
                                   "it would be relative to each caller's own directory"},
      {"-notify-command notify-send\n", "1: -notify-command \"notify-send\" " + relative +
                                            "it would be relative to each caller's own directory"},
      {"-cache-dir ~zu/x\n", "1: -cache-dir \"~zu/x\" " + relative +
                                 "it would be relative to each caller's own directory"},
  };
  for (const BadFile& c : cases) {
    Result<std::vector<ConfigEntry>> bad = parseConfigText(c.text, "f", "/home/u");
    ASSERT_NE(failureOf(bad), nullptr) << c.text;
    EXPECT_EQ(failureOf(bad)->text, "f:" + c.error);
  }
  Result<std::vector<ConfigEntry>> noHome = parseConfigText("-cache-dir ~/zu\n", "f", "");
  ASSERT_NE(failureOf(noHome), nullptr);
  EXPECT_EQ(failureOf(noHome)->text, "f:1: -cache-dir \"~/zu\" " + relative + "HOME is not set");
}

// Status options in the file are ignored under -history rather than refused; -days in the file is
// accepted without -history.
TEST(ConfigFile, WhatDoesNotGoWithHistoryIsLeftUnusedThere) {
  // The options of the status are not refused under -history when the file
  // gives them, and its form is the status's: -history prints csv.
  CommandLine c = readWith("-pace\n-format json\n-notify\n-warn 50\n-days 30\n", {"-history"});
  EXPECT_FALSE(c.finished) << c.err;
  EXPECT_EQ(c.options.form.name, "csv");
  EXPECT_EQ(c.options.days, 30);
  // Given on the command line, they still are.
  c = readWith("-warn 50\n", {"-history", "-pace"});
  EXPECT_EQ(c.exitStatus, 2);
  // And -days in the file waits for -history.
  c = readWith("-days 30\n", {});
  EXPECT_FALSE(c.finished) << c.err;
}

// One path is reused in turn. A missing file gives an empty config, and a directory gives "is a
// directory". A FIFO is refused at once, since it is opened without blocking. A file with a bad
// option line loads, but readCommandLine refuses it. Exactly 64 KiB loads, and one byte more is
// "file too large".
TEST(ConfigFile, AMissingFileIsNoneAndAnUnreadableOneAFailure) {
  char dir[] = "/tmp/config_file_test.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/config";

  Result<ConfigFile> missing = loadConfigFile(path);
  ASSERT_EQ(failureOf(missing), nullptr);
  EXPECT_TRUE(valueOf(missing).entries.empty());

  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  Result<ConfigFile> directory = loadConfigFile(path);
  ASSERT_NE(failureOf(directory), nullptr);
  EXPECT_EQ(failureOf(directory)->text, "cannot read the config file " + path + ": is a directory");
  rmdir(path.c_str());

  // A FIFO is no config: it is refused at once, with no writer to wait for.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  Result<ConfigFile> fifo = loadConfigFile(path);
  ASSERT_NE(failureOf(fifo), nullptr);
  EXPECT_EQ(failureOf(fifo)->text, "cannot read the config file " + path + ": not a regular file");
  unlink(path.c_str());

  std::ofstream(path) << "-warn 1\n-wran 2\n";
  Result<ConfigFile> bad = loadConfigFile(path);
  ASSERT_EQ(failureOf(bad), nullptr);
  EXPECT_EQ(readCommandLine({}, valueOf(bad)).err, path + ":2: unknown option -wran\n");

  std::ofstream(path) << std::string(64 * 1024, '#');
  EXPECT_EQ(failureOf(loadConfigFile(path)), nullptr);
  std::ofstream(path, std::ios::app) << "#";
  ASSERT_NE(failureOf(loadConfigFile(path)), nullptr);
  EXPECT_EQ(failureOf(loadConfigFile(path))->text,
            "cannot read the config file " + path + ": file too large");
  unlink(path.c_str());
  rmdir(dir);
}

}  // namespace
