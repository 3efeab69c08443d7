#include "top/command_line.h"

#include <gtest/gtest.h>

namespace {

ConfigFile fileOf(std::vector<std::vector<std::string>> lines) {
  ConfigFile file{"/home/me/.config/zentor-usage/config", {}};
  int n = 0;
  for (std::vector<std::string>& args : lines) file.entries.push_back({++n, std::move(args)});
  return file;
}

// The live view reads the companions' one file: what only the status line
// takes is passed over, what makes no sense at every start is refused, and
// the command line wins.
TEST(TopCommandLine, ReadsTheCompanionsConfigFile) {
  const ConfigFile file = fileOf({{"-warn", "50"},
                                  {"-format", "tmux"},
                                  {"-background"},
                                  {"-days", "30"},
                                  {"-wait-below", "90"},
                                  {"-wait-max", "600"}});
  CommandLine t = readTopCommandLine({"-crit", "60"}, file);
  ASSERT_FALSE(t.finished) << t.err;
  EXPECT_EQ(t.options.warn, 50);
  EXPECT_EQ(t.options.crit, 60);
  EXPECT_EQ(readTopCommandLine({"-warn", "55"}, file).options.warn, 55);

  CommandLine once = readTopCommandLine({}, fileOf({{"-warn", "50"}, {"-once"}}));
  EXPECT_EQ(once.exitStatus, 2);
  EXPECT_EQ(once.err,
            "/home/me/.config/zentor-usage/config:2: -once is for the command line, not the "
            "config file\n");
  CommandLine typo = readTopCommandLine({}, fileOf({{"-wran", "50"}}));
  EXPECT_EQ(typo.err, "/home/me/.config/zentor-usage/config:1: unknown option -wran\n");
  // -h still answers, so a broken file can be looked into.
  EXPECT_EQ(readTopCommandLine({"-h"}, fileOf({{"-wran", "50"}})).exitStatus, 0);
  // A -warn from the file above the command line's -crit names the file's
  // line, as zentor-usage-status does; both from the command line do not.
  CommandLine above = readTopCommandLine({"-crit", "40"}, fileOf({{"-warn", "50"}}));
  EXPECT_EQ(above.exitStatus, 2);
  EXPECT_EQ(above.err,
            "/home/me/.config/zentor-usage/config:1: -warn 50 is above -crit 40: a window "
            "reaches -warn before -crit\n");
  CommandLine given = readTopCommandLine({"-warn", "50", "-crit", "40"}, fileOf({}));
  EXPECT_EQ(given.err, "-warn 50 is above -crit 40: a window reaches -warn before -crit; see -h\n");
}

}  // namespace

// Each program's synopsis is made from its flag table: every option the
// listing shows is in it, with the value named as the listing names it.
TEST(TopCommandLine, SynopsesNameEveryOption) {
  for (CommandLineReader read : {readTopCommandLine, readCommandLine}) {
    const std::string help = read({"-h"}, {}).out;
    const std::size_t options = help.find("\nOptions:\n");
    ASSERT_NE(options, std::string::npos) << help;
    const std::string synopsis = help.substr(0, options);
    std::size_t listed = 0;
    for (std::size_t at = options; (at = help.find("\n  -", at)) != std::string::npos; ++at) {
      const std::size_t end = help.find('\n', at + 1);
      const std::string entry = help.substr(at + 4, end - at - 4);  // "name value" or "name"
      // -version and -history begin lines of their own.
      if (entry == "version" || entry == "history") continue;
      EXPECT_NE(synopsis.find("[-" + entry + "]"), std::string::npos) << entry << "\n" << synopsis;
      ++listed;
    }
    EXPECT_NE(listed, 0u) << help;
  }
}
