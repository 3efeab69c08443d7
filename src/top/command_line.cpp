#include "top/command_line.h"

#include <optional>
#include <string_view>
#include <utility>

#include "core/flags.h"
#include "status/options.h"

namespace {

constexpr std::string_view kName = "zentor-usage-top";

constexpr std::string_view kSynopsis =
    "Usage:\n"
    "  zentor-usage-top [-cache-dir dir] [-colors colours] [-crit percent]\n"
    "      [-max-age seconds] [-notify] [-notify-at levels] [-notify-command path] [-once]\n"
    "      [-pace] [-program path] [-show used|remaining] [-timeout milliseconds]\n"
    "      [-warn percent]\n"
    "  zentor-usage-top -h | -version\n"
    "\n"
    "Shows the usage limits live in the terminal, from the cache zentor-usage-status\n"
    "shares, redrawn every second. See zentor-usage-top(1).\n"
    "\n"
    "Options:\n";

// What a config file cannot mean for every start.
constexpr std::string_view kNotInFile[] = {"once", "version"};

// The file's options that only zentor-usage-status takes.
constexpr std::string_view kStatusOnly[] = {"background", "days", "format"};

TopCommandLine fromStatus(CommandLine c) {
  TopCommandLine t;
  t.finished = c.finished;
  t.exitStatus = c.exitStatus;
  t.out = std::move(c.out);
  t.err = std::move(c.err);
  return t;
}

}  // namespace

TopCommandLine readTopCommandLine(const std::vector<std::string>& args, const ConfigFile& config) {
  TopCommandLine t;
  StatusOptions& o = t.options.data;
  FlagSet flags;
  SharedFlagTexts texts;
  bool version = false;
  defineSharedFlags(flags, o, texts);
  defineBool(flags, "once", false, "print one frame as text and exit", &t.options.once);
  defineBool(
      flags, "pace", false,
      "start with the pace shown: each window's projection at its reset, drawn and coloured by",
      &o.pace);
  defineBool(flags, "version", false, "print the version and exit", &version);

  Result<std::vector<std::string>> fromFile =
      applyConfigFile(flags, config, kNotInFile, kStatusOnly);
  if (const Failure* f = failureOf(fromFile)) return refusedTopConfigFile(args, f->text);
  ParseOutcome parsed = parseFlags(flags, args);
  if (std::optional<CommandLine> ended = endedByParse(flags, parsed, kName, kSynopsis, version)) {
    return fromStatus(std::move(*ended));
  }
  std::vector<std::string> set = valueOf(fromFile);
  set.insert(set.end(), parsed.given.begin(), parsed.given.end());
  if (auto bad = warnAboveCrit(o, set)) return fromStatus(refused(*bad));
  return t;
}

TopCommandLine refusedTopConfigFile(const std::vector<std::string>& args,
                                    const std::string& fault) {
  TopCommandLine alone = readTopCommandLine(args);
  if (alone.finished && alone.exitStatus == 0 && !alone.out.empty()) return alone;
  return fromStatus(configFileRefusal(fault));
}
