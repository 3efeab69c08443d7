#include "status/options.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/flags.h"
#include "core/text.h"
#include "status/alerts/alerts.h"

#ifndef ZENTOR_USAGE_VERSION
#define ZENTOR_USAGE_VERSION "unknown"
#endif

namespace {

constexpr std::string_view kName = "zentor-usage-status";

constexpr std::string_view kAbout =
    "  zentor-usage-status -h | -version\n"
    "\n"
    "Prints how much of the usage limits is used, for status lines, prompts and bars,\n"
    "asking zentor-usage only when the shared cache is due; -history prints the figures\n"
    "kept. Options are read from ~/.config/zentor-usage/config first.\n"
    "See zentor-usage-status(1).\n"
    "\n"
    "Options:\n";

// What the status uses and -history has no use for: it makes no request and
// shows no status line. -cache-dir and -program say where things are, and
// go with both, so one wrapper can pass them to every call.
constexpr std::string_view kStatusOnly[] = {
    "background", "colors",  "max-age", "notify",  "notify-at", "notify-command", "notify-unused",
    "pace",       "refresh", "show",    "timeout", "wait",      "wait-below",     "wait-max"};

// What a config file cannot mean for every call: -refresh would make each
// one ask, -wait each one wait.
constexpr std::string_view kNotInFile[] = {"history", "refresh", "version", "wait"};

// What goes with -wait alone.
constexpr std::string_view kWaitOnly[] = {"wait-below", "wait-max"};

// The options only -history takes, and those no synopsis line lists.
constexpr std::string_view kHistoryOnly[] = {"days"};
constexpr std::string_view kOwnLines[] = {"history", "version"};

bool listed(std::span<const std::string_view> list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The status's line, then -history's, whose forms are the table's.
std::string synopsis(const FlagSet& flags) {
  std::vector<std::string_view> status;
  std::vector<std::string_view> history;
  for (std::string_view name : flagNames(flags, kOwnLines)) {
    if (!listed(kHistoryOnly, name)) status.push_back(name);
    if (!listed(kStatusOnly, name)) history.push_back(name);
  }
  std::string text = "Usage:\n" + synopsisLine("zentor-usage-status", flags, status);
  text += synopsisLine("zentor-usage-status -history", flags, history,
                       {{"format", "[-format " + historyFormsChoice() + "]"}});
  return text + std::string(kAbout);
}

constexpr std::int64_t kMaxAgeLimitSeconds = 365LL * 24 * 3600;
// The longest a request's child is given anyway (see boundedMs).
constexpr std::int64_t kTimeoutLimitMs = 7LL * 24 * 3600 * 1000;

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Built piece by piece: GCC 12 at -O3 takes "-" + string for an
// overlapping copy (-Wrestrict).
std::string optionName(std::string_view name) {
  std::string text(1, '-');
  text += name;
  return text;
}

// The combinations that cannot mean what was asked; empty when they can.
// Only the command line's options count: those of the config file that do
// not go with -history go unused there.
std::optional<std::string> badCombination(const StatusOptions& o,
                                          const std::vector<std::string>& given) {
  const bool svg = o.form.name == "svg";
  if (o.history) {
    for (std::string_view name : kStatusOnly) {
      if (contains(given, name)) {
        return optionName(name) +
               " does not go with -history, which makes no request and shows no status";
      }
    }
    for (std::string_view name : {"warn", "crit"}) {
      if (!svg && contains(given, name)) {
        return optionName(name) + " goes with -history only for its chart, -format svg";
      }
    }
  } else if (contains(given, "days")) {
    return std::string("-days goes with -history");
  }
  if (!o.wait) {
    for (std::string_view name : kWaitOnly) {
      if (contains(given, name)) return optionName(name) + " goes with -wait";
    }
  } else if (contains(given, "background")) {
    return std::string("-background does not go with -wait, which makes its requests itself");
  }
  return std::nullopt;
}

}  // namespace

std::optional<ShownFigures> parseShow(std::string_view value) {
  ShownFigures shown;
  bool figureGiven = false;
  while (true) {
    const std::size_t comma = value.find(',');
    const std::string_view word = value.substr(0, comma);
    if (word == "binding" && !shown.binding) {
      shown.binding = true;
    } else if ((word == "used" || word == "remaining") && !figureGiven) {
      figureGiven = true;
      shown.remaining = word == "remaining";
    } else {
      return std::nullopt;
    }
    if (comma == std::string_view::npos) return shown;
    value.remove_prefix(comma + 1);
  }
}

CommandLine refused(std::string fault) {
  CommandLine c;
  c.finished = true;
  c.exitStatus = 2;
  // An unknown option is named as given, line breaks and all.
  c.err = visibleText(fault) + "; see -h\n";
  return c;
}

std::optional<std::string> warnAboveCrit(const StatusOptions& o,
                                         const std::vector<std::string>& given) {
  if (o.warn <= o.crit) return std::nullopt;
  auto shown = [&](std::string_view name, std::int64_t value) {
    std::string text = optionName(name);
    text += ' ';
    text += std::to_string(value);
    if (!contains(given, name)) text += " (the default)";
    return text;
  };
  return shown("warn", o.warn) + " is above " + shown("crit", o.crit) +
         ": a window reaches -warn before -crit";
}

std::optional<CommandLine> warnAboveCritRefusal(const StatusOptions& o, const FlagsRead& read,
                                                const ConfigFile& config) {
  std::optional<std::string> bad = warnAboveCrit(o, read.set);
  if (!bad) return std::nullopt;
  // Where one of the two is the file's, its line says where to look.
  std::vector<std::string_view> fromFileOnly;
  for (std::string_view name : {"warn", "crit"}) {
    if (!contains(read.given, name)) fromFileOnly.push_back(name);
  }
  const std::string at = configLineOf(config, fromFileOnly);
  if (at.empty()) return refused(*bad);
  CommandLine ended = configFileRefusal(at + *bad);
  ended.options = o;
  return ended;
}

void defineSharedFlags(FlagSet& flags, StatusOptions& o, SharedFlagTexts& texts) {
  defineString(flags, "cache-dir", "",
               "`dir`ectory of the shared cache (default: the user's cache directory)",
               &o.cacheDir);
  defineString(flags, "colors", "",
               "`colours` of the levels, any of ok=#rrggbb,warn=#rrggbb,crit=#rrggbb (default: "
               "warn=#904800,crit=#ac107c, ok in the bar's own)",
               &texts.colors);
  setFlagCheck(flags, "colors", [&o](const std::string& value) -> std::optional<std::string> {
    Result<Palette> parsed = parseColors(value, o.palette);
    if (const Failure* f = failureOf(parsed)) return f->text;
    o.palette = valueOf(parsed);
    o.colorsGiven = true;
    return std::nullopt;
  });
  defineInt(flags, "crit", 90,
            "`percent` from which a window is shown in the crit colour (1 to 100)", &o.crit);
  defineInt(flags, "max-age", 60,
            "`seconds` before cached figures are refreshed (1 to 31536000, a year)",
            &o.maxAgeSeconds);
  defineBool(flags, "notify", false,
             "send a desktop notification when a window newly reaches a level of -notify-at",
             &o.notify);
  defineString(flags, "notify-at", "80,95,100", "`levels` for -notify, in percent, comma-separated",
               &texts.notifyAt);
  defineString(
      flags, "notify-command", "",
      "`path` of the program run with the title and body of a notice (default: notify-send, or "
      "osascript on macOS)",
      &o.notifyCommand);
  defineInt(flags, "notify-unused", 0,
            "with -notify, a notice when the 7-day window resets within `hours` with 30% or more "
            "left (0 to 168; 0: never)",
            &o.notifyUnusedHours);
  defineString(flags, "program", "",
               "`path` of the zentor-usage to run (default: beside this program, else on PATH)",
               &o.program);
  defineString(flags, "show", "used",
               "each window's figure as `used|remaining` (what is left); with ,binding the window "
               "that stops you first at its pace leads the line",
               &texts.show);
  defineInt(flags, "timeout", 8000,
            "time limit of a request in `milliseconds` (1 to 604800000, a week)", &o.timeoutMs);
  defineInt(flags, "warn", 70,
            "`percent` from which a window is shown in the warn colour (1 to 100, at most -crit)",
            &o.warn);
  setFlagCheck(flags, "notify-at", [&o](const std::string& value) -> std::optional<std::string> {
    Result<std::vector<std::int64_t>> parsed = parseAlertLevels(value);
    if (const Failure* f = failureOf(parsed)) return f->text;
    o.notifyAt = valueOf(parsed);
    return std::nullopt;
  });
  setFlagCheck(flags, "show", [&o](const std::string& value) -> std::optional<std::string> {
    std::optional<ShownFigures> parsed = parseShow(value);
    if (!parsed) return "must be used, remaining, binding, used,binding or remaining,binding";
    o.showRemaining = parsed->remaining;
    o.showBinding = parsed->binding;
    return std::nullopt;
  });
  setIntRange(flags, "crit", 1, 100);
  // Up to the week's own length: a week away, every reset is within it.
  setIntRange(flags, "notify-unused", 0, windowLength(WindowKind::SevenDay) / kHourSeconds);
  setIntRange(flags, "warn", 1, 100);
  // Bounded so that the next request's time stays a date the cache, the
  // schema and every clock can hold.
  setIntRange(flags, "max-age", 1, kMaxAgeLimitSeconds);
  setIntRange(flags, "timeout", 1, kTimeoutLimitMs);
}

CommandLine readCommandLine(const std::vector<std::string>& args, const ConfigFile& config) {
  CommandLine c;
  StatusOptions& o = c.options;
  FlagSet flags;
  std::string formText;
  bool version = false;
  defineBool(flags, "background", false,
             "make a due request in a detached child and print from the cache at once",
             &o.background);
  SharedFlagTexts texts;
  defineSharedFlags(flags, o, texts);
  defineInt(flags, "days", 7,
            "with -history, how many days back to print, `n` from 1 to 400 (the accuracy "
            "forms: 400)",
            &o.days);
  defineString(flags, "format", "plain", "output `form`: " + formsHelp(), &formText);
  defineBool(flags, "history", false,
             "print the history of the figures instead of the status, from the cache alone",
             &o.history);
  defineBool(flags, "pace", false,
             "add each window's projected figure at its reset to the line, and colour by it",
             &o.pace);
  defineBool(flags, "refresh", false, "ask now, unless a rate limit's retry delay is running",
             &o.refresh);
  defineBool(flags, "version", false, "print the version and exit", &version);
  defineBool(flags, "wait", false,
             "wait until every window stands below -wait-below, then print the status", &o.wait);
  defineInt(flags, "wait-below", 100,
            "with -wait, the `percent` every window must stand below (1 to 100)", &o.waitBelow);
  defineInt(flags, "wait-max", 0,
            "with -wait, give up after so many `seconds` (1 to 31536000, a year; default: never)",
            &o.waitMaxSeconds);
  setIntRange(flags, "wait-below", 1, 100);
  setIntRange(flags, "wait-max", 1, kMaxAgeLimitSeconds);

  bool formGiven = false;
  bool inFile = true;
  setFlagCheck(flags, "format",
               [&o, &formGiven, &inFile](const std::string& value) -> std::optional<std::string> {
                 Result<OutputForm> parsed = parseForm(value);
                 if (const Failure* f = failureOf(parsed)) return f->text;
                 if (inFile && !isStatusForm(valueOf(parsed))) {
                   return formRefusal(false) + ", which a config file cannot set";
                 }
                 o.form = valueOf(parsed);
                 formGiven = true;
                 return std::nullopt;
               });
  // Past the 400 days the history file keeps, there is nothing to print.
  setIntRange(flags, "days", 1, 400);

  const ProgramFlags program{kName, synopsis, kNotInFile, {}};
  // The file's form is the status's; -history prints its own.
  FlagsRead read = readFileThenArguments(flags, config, args, program, version, [&] {
    formGiven = false;
    inFile = false;
  });
  if (read.ended) {
    // After a bad line of the file, the marker takes the command line's form.
    if (!read.ended->configFault.empty()) {
      return refusedForConfigFile(readCommandLine, args, read.ended->configFault);
    }
    return *read.ended;
  }
  // Which forms go with -history is known only once every option is read.
  const bool historyForm = isHistoryForm(o.form);
  const bool statusForm = isStatusForm(o.form);
  if (o.history && !formGiven) o.form = defaultHistoryForm();
  // The back-test's windows are weeks apart: without -days it replays all
  // the file keeps.
  if (isAccuracyForm(o.form) && !contains(read.set, "days")) o.days = kAccuracyDays;
  if ((o.history && formGiven && !historyForm) || (!o.history && !statusForm)) {
    return refused("invalid value " + quote(formText) +
                   " for flag -format: " + formRefusal(o.history));
  }
  if (std::optional<std::string> bad = badCombination(o, read.given)) return refused(*bad);
  if (std::optional<CommandLine> ended = warnAboveCritRefusal(o, read, config)) return *ended;
  return c;
}

CommandLine refusedForConfigFile(CommandLineReader read, const std::vector<std::string>& args,
                                 const std::string& fault) {
  CommandLine alone = read(args, {});
  if (alone.finished && alone.exitStatus == 0 && !alone.out.empty()) return alone;
  CommandLine ended = configFileRefusal(fault);
  if (!alone.finished) ended.options = alone.options;
  return ended;
}

CommandLine userCommandLine(CommandLineReader read, const std::vector<std::string>& args,
                            const std::string& home, std::string* warning) {
  Result<ConfigFile> config = loadUserConfigFile(home, warning);
  if (const Failure* f = failureOf(config)) return refusedForConfigFile(read, args, f->text);
  return read(args, valueOf(config));
}

namespace {

// How a parse of `program`'s arguments ends the program before any work:
// an error, -h (`synopsis` then the listing of `flags`), a word that is no
// option, or -version. Nothing when the program goes on.
std::optional<CommandLine> endedByParse(const FlagSet& flags, const ParseOutcome& parsed,
                                        std::string_view program,
                                        std::string (*synopsis)(const FlagSet&), bool version) {
  if (parsed.status == ParseStatus::Error) return refused(parsed.fault);
  CommandLine c;
  c.finished = true;
  if (parsed.status == ParseStatus::Help) {
    // The listing without its "Usage:" line, which the synopsis replaces.
    const std::string listing = usageListing(flags);
    c.out = synopsis(flags) + listing.substr(listing.find('\n') + 1);
    return c;
  }
  // The parser stops at the first word that is no option; every option
  // after it would be dropped without a word.
  if (!parsed.rest.empty()) {
    return refused("unexpected argument " + quote(parsed.rest.front()) + ": " +
                   std::string(program) + " takes options only");
  }
  if (version) {
    c.out = std::string(program) + " " + ZENTOR_USAGE_VERSION + "\n";
    return c;
  }
  return std::nullopt;
}

}  // namespace

FlagsRead readFileThenArguments(FlagSet& flags, const ConfigFile& config,
                                const std::vector<std::string>& args, const ProgramFlags& program,
                                const bool& version, const std::function<void()>& afterFile) {
  FlagsRead read;
  Result<std::vector<std::string>> fromFile =
      applyConfigFile(flags, config, program.notInFile, program.othersOnly);
  if (afterFile) afterFile();
  ParseOutcome parsed = parseFlags(flags, args);
  std::optional<CommandLine> ended =
      endedByParse(flags, parsed, program.name, program.synopsis, version);
  if (const Failure* f = failureOf(fromFile)) {
    // Only -h and -version answer; the rest ends with the file's fault.
    if (!(ended && ended->finished && ended->exitStatus == 0 && !ended->out.empty())) {
      ended = configFileRefusal(f->text);
    }
    read.ended = std::move(ended);
    return read;
  }
  read.ended = std::move(ended);
  read.set = valueOf(fromFile);
  read.set.insert(read.set.end(), parsed.given.begin(), parsed.given.end());
  read.given = std::move(parsed.given);
  return read;
}

std::vector<std::string_view> flagNames(const FlagSet& flags,
                                        std::span<const std::string_view> except) {
  std::vector<std::string_view> names;
  for (const Flag& f : flags.flags) {
    if (std::find(except.begin(), except.end(), f.name) == except.end()) names.push_back(f.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string synopsisLine(std::string_view head, const FlagSet& flags,
                         std::span<const std::string_view> names,
                         const std::vector<std::pair<std::string_view, std::string>>& items) {
  constexpr std::size_t kWidth = 90;
  const std::string indent = "      ";
  std::string text = "  " + std::string(head);
  std::size_t column = text.size();
  for (std::string_view name : names) {
    auto given = std::find_if(items.begin(), items.end(),
                              [&](const auto& item) { return item.first == name; });
    std::string item;
    if (given != items.end()) {
      item = given->second;
    } else {
      auto flag = std::find_if(flags.flags.begin(), flags.flags.end(),
                               [&](const Flag& f) { return f.name == name; });
      if (flag == flags.flags.end()) continue;
      item = synopsisItem(*flag);
    }
    if (column + 1 + item.size() > kWidth) {
      text += "\n" + indent;
      column = indent.size();
    } else {
      text += ' ';
      ++column;
    }
    text += item;
    column += item.size();
  }
  return text + "\n";
}

CommandLine configFileRefusal(const std::string& fault) {
  CommandLine c;
  c.finished = true;
  c.exitStatus = 2;
  // The file's line says where; -h does not list the file.
  c.err = visibleText(fault) + "\n";
  c.configFault = fault;
  return c;
}
