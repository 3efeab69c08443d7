/*
 * Builds zentor-usage-top's flag table, the shared flags plus -once, -pace and -version, and reads
 * the config file and then the arguments into one CommandLine, the arguments overriding the file.
 * Reading may end the run itself (help, version, an error); otherwise the -warn against -crit
 * check still may.
 */
#include "top/command_line.h"

#include <optional>
#include <string_view>

#include "core/flags.h"

namespace {

constexpr std::string_view kName = "zentor-usage-top";

constexpr std::string_view kAbout =
    "  zentor-usage-top -h | -version\n"
    "\n"
    "Shows the usage limits live in the terminal, from the cache zentor-usage-status\n"
    "shares, redrawn every second. See zentor-usage-top(1).\n"
    "\n"
    "Options:\n";

// What a config file cannot mean for every start.
constexpr std::string_view kNotInFile[] = {"once", "version"};

// The file's options that only zentor-usage-status takes.
constexpr std::string_view kStatusOnly[] = {"background", "days",       "format",
                                            "wait",       "wait-below", "wait-max"};

// Handed to flagNames for the synopsis, since kAbout already gives -version a line of its own.
constexpr std::string_view kOwnLine[] = {"version"};

}  // namespace

CommandLine readTopCommandLine(const std::vector<std::string>& args, const ConfigFile& config) {
  CommandLine c;
  StatusOptions& o = c.options;
  FlagSet flags;
  SharedFlagTexts texts;
  bool version = false;
  defineSharedFlags(flags, o, texts);
  defineBool(flags, "once", false, "print one frame as text and exit", &o.once);
  defineBool(
      flags, "pace", false,
      "start with the pace shown: each window's projection at its reset, drawn and coloured by",
      &o.pace);
  defineBool(flags, "version", false, "print the version and exit", &version);

  auto synopsis = [](const FlagSet& f) {
    return "Usage:\n" + synopsisLine(kName, f, flagNames(f, kOwnLine)) + std::string(kAbout);
  };
  FlagsRead read = readFileThenArguments(
      flags, config, args, ProgramFlags{kName, synopsis, kNotInFile, kStatusOnly}, version);
  if (read.ended) return *read.ended;
  // Run only once file and arguments are both read, as either -warn or -crit may come from the
  // file.
  if (std::optional<CommandLine> ended = warnAboveCritRefusal(o, read, config)) return *ended;
  return c;
}
