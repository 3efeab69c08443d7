#ifndef ZENTOR_USAGE_STATUS_OPTIONS_H_
#define ZENTOR_USAGE_STATUS_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/flags.h"
#include "status/config_file.h"
#include "status/forms/form_table.h"
#include "status/forms/palette.h"

// The companion's command line: options only, each in its range and in a
// combination that means something. zentor-usage keeps its own parser.

struct StatusOptions {
  bool background = false;
  std::string cacheDir;  // as given; empty for the default
  Palette palette;       // -colors
  bool colorsGiven = false;
  std::int64_t crit = 90;
  std::int64_t days = 7;  // -history: how far back
  OutputForm form;
  bool history = false;
  std::int64_t maxAgeSeconds = 60;
  bool notify = false;
  std::vector<std::int64_t> notifyAt = {80, 95, 100};  // ascending
  std::string notifyCommand;                           // as given; empty for the desktop's
  bool pace = false;
  std::string program;  // as given; empty to look for it
  bool refresh = false;
  bool showRemaining = false;
  std::int64_t timeoutMs = 8000;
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

// When the config file cannot be read or holds a bad line: the program ends
// with `fault`, unless the command line asks for -h or -version, which
// answer all the same, so that a broken file can be looked into.
CommandLine refusedForConfigFile(const std::vector<std::string>& args, const std::string& fault);

// What zentor-usage-top shares with it, defined once so both programs take
// these options with the same meaning and checks: -cache-dir, -crit,
// -max-age, -notify, -notify-at, -notify-command, -program, -show, -timeout
// and -warn. `texts` holds the raw values of the options that are parsed
// into `o` by their checks, and must outlive the parse.
struct SharedFlagTexts {
  std::string colors;
  std::string notifyAt;
  std::string show;
};
void defineSharedFlags(FlagSet& flags, StatusOptions& o, SharedFlagTexts& texts);

// A refusal: exit status 2 and the fault's line.
CommandLine refused(std::string fault);

// How a parse of `program`'s arguments ends the program before any work:
// an error, -h (`synopsis` then the listing of `flags`), a word that is no
// option, or -version. Nothing when the program goes on.
std::optional<CommandLine> endedByParse(const FlagSet& flags, const ParseOutcome& parsed,
                                        std::string_view program, std::string_view synopsis,
                                        bool version);

// A config file that cannot be used: exit status 2 and the fault, which
// says where.
CommandLine configFileRefusal(const std::string& fault);

// Why -warn above -crit means nothing, naming a default as such; `given`
// lists the options set.
std::optional<std::string> warnAboveCrit(const StatusOptions& o,
                                         const std::vector<std::string>& given);

#endif  // ZENTOR_USAGE_STATUS_OPTIONS_H_
