#ifndef ZENTOR_USAGE_STATUS_OPTIONS_H_
#define ZENTOR_USAGE_STATUS_OPTIONS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/flags.h"
#include "status/config_file.h"
#include "status/forms/form_table.h"
#include "status/forms/palette.h"

// The companion's command line: options only, each in its range and in a
// combination that means something. zentor-usage keeps its own parser.

// What -days is for -history's accuracy forms when not given.
inline constexpr std::int64_t kAccuracyDays = 400;

struct StatusOptions {
  bool background = false;
  std::string cacheDir;  // as given; empty for the default
  Palette palette;       // -colors
  bool colorsGiven = false;
  std::int64_t crit = 90;
  std::int64_t days = 7;  // -history: how far back (kAccuracyDays for the back-test)
  OutputForm form;
  bool history = false;
  std::int64_t maxAgeSeconds = 60;
  bool notify = false;
  bool once = false;                                   // zentor-usage-top: one frame as text
  std::vector<std::int64_t> notifyAt = {80, 95, 100};  // ascending
  std::string notifyCommand;                           // as given; empty for the desktop's
  std::int64_t notifyUnusedHours = 0;                  // 0: off
  bool pace = false;
  std::string program;  // as given; empty to look for it
  bool refresh = false;
  bool showRemaining = false;
  bool showBinding = false;  // -show ...,binding
  std::int64_t timeoutMs = 8000;
  bool wait = false;                // -wait: until every window stands below waitBelow
  std::int64_t waitBelow = 100;     // percent
  std::int64_t waitMaxSeconds = 0;  // -wait-max; 0 for no limit
  std::int64_t warn = 70;
};

struct CommandLine {
  StatusOptions options;
  // Set when the program ends here: after -h or -version, or a refusal.
  bool finished = false;
  int exitStatus = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error: one line ending in "see -h"
  // Set when the config file is what ended it: the fault, which says where
  // ("PATH:N: why"), for the bars' marker. `options` then holds the command
  // line's alone, as far as it could be read.
  std::string configFault;
};

// Reads the arguments that follow the program name, after the options of
// the config file, which they override.
CommandLine readCommandLine(const std::vector<std::string>& args, const ConfigFile& config = {});

// A program's reader of its command line: readCommandLine, or that of
// zentor-usage-top.
using CommandLineReader = CommandLine (*)(const std::vector<std::string>& args,
                                          const ConfigFile& config);

// When the config file cannot be read: the program ends with `fault`,
// unless the command line asks for -h or -version, which answer all the
// same, so that a broken file can be looked into.
CommandLine refusedForConfigFile(CommandLineReader read, const std::vector<std::string>& args,
                                 const std::string& fault);

// What each program's main reads first: the config file the environment
// names, then the arguments, as `read` reads them. What the file's reading
// warns of, when `warning` is given, goes there.
CommandLine userCommandLine(CommandLineReader read, const std::vector<std::string>& args,
                            const std::string& home, std::string* warning = nullptr);

// What both programs take alike, defined once so that both take these
// options with the same meaning and checks (the synopses and listings name
// them from here). `texts` holds the raw values of the options that are
// parsed into `o` by their checks, and must outlive the parse.
struct SharedFlagTexts {
  std::string colors;
  std::string notifyAt;
  std::string show;
};
void defineSharedFlags(FlagSet& flags, StatusOptions& o, SharedFlagTexts& texts);

// How a program reads its flags from the config file and the command line.
struct ProgramFlags {
  std::string_view name;
  // What -h prints before the listing; made only then, as most calls never
  // print it.
  std::string (*synopsis)(const FlagSet& flags) = nullptr;
  // What a config file cannot mean for every start; refused there.
  std::span<const std::string_view> notInFile;
  // The file's options that only the other program takes; passed over.
  std::span<const std::string_view> othersOnly;
};

struct FlagsRead {
  std::optional<CommandLine> ended;  // the program ends here: -h, -version, a refusal
  std::vector<std::string> set;      // the options the file or the command line set
  std::vector<std::string> given;    // those of the command line
};

// The one way both programs read their flags: the config file's lines, then
// the arguments, which win; `afterFile` runs between the two. With a bad
// line in the file, -h and -version still answer; anything else ends with
// the line's fault. `version` is the target of -version.
FlagsRead readFileThenArguments(FlagSet& flags, const ConfigFile& config,
                                const std::vector<std::string>& args, const ProgramFlags& program,
                                const bool& version, const std::function<void()>& afterFile = {});

// "  PROGRAM [-a value] [-b] ...", wrapped under 90 columns, with the
// options named as in `flags`, in name order; `items` replace or add some.
std::string synopsisLine(std::string_view head, const FlagSet& flags,
                         std::span<const std::string_view> names,
                         const std::vector<std::pair<std::string_view, std::string>>& items = {});

// Every option of `flags` but those in `except`, in name order.
std::vector<std::string_view> flagNames(const FlagSet& flags,
                                        std::span<const std::string_view> except = {});

// A refusal: exit status 2 and the fault's line.
// -show's value: used or remaining, and binding, comma-separated in any
// order, each at most once ("remaining,binding"; "binding" alone shows the
// figures used). None for any other.
struct ShownFigures {
  bool remaining = false;
  bool binding = false;
};
std::optional<ShownFigures> parseShow(std::string_view value);

CommandLine refused(std::string fault);

// A config file that cannot be used: exit status 2 and the fault, which
// says where.
CommandLine configFileRefusal(const std::string& fault);

// Why -warn above -crit means nothing, naming a default as such; `given`
// lists the options set.
std::optional<std::string> warnAboveCrit(const StatusOptions& o,
                                         const std::vector<std::string>& given);

// The refusal of -warn above -crit; where one of the two comes from the
// config file alone, it names the file's line as a config file's fault.
std::optional<CommandLine> warnAboveCritRefusal(const StatusOptions& o, const FlagsRead& read,
                                                const ConfigFile& config);

#endif  // ZENTOR_USAGE_STATUS_OPTIONS_H_
