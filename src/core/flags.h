#ifndef ZENTOR_USAGE_CORE_FLAGS_H_
#define ZENTOR_USAGE_CORE_FLAGS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A small command-line option parser with the rules and messages of Go's
// flag package, which the usage listing and error lines follow byte for byte.

enum class FlagKind { Bool, Int, String };

// Refuses a value the option's kind accepts but the program does not; the
// text is the reason at the end of the "invalid value" line.
using FlagCheck = std::function<std::optional<std::string>(const std::string& value)>;

struct Flag {
  std::string name;
  FlagKind kind;
  std::string usage;
  std::string defaultText;  // the default as the usage listing shows it
  bool* boolTarget = nullptr;
  std::int64_t* intTarget = nullptr;
  std::string* stringTarget = nullptr;
  FlagCheck check;  // may be empty
  // For an Int option given a range: the whole numbers it accepts.
  bool ranged = false;
  std::int64_t min = 0;
  std::int64_t max = 0;
};

struct FlagSet {
  std::string programName;  // argument zero, for "Usage of %s:"
  std::vector<Flag> flags;
};

// Declares an option and stores its default in *target.
void defineBool(FlagSet& set, const std::string& name, bool value, const std::string& usage,
                bool* target);
void defineInt(FlagSet& set, const std::string& name, std::int64_t value, const std::string& usage,
               std::int64_t* target);
void defineString(FlagSet& set, const std::string& name, const std::string& value,
                  const std::string& usage, std::string* target);

// Adds a check to an option declared before; the value is stored either way,
// as Go does.
void setFlagCheck(FlagSet& set, const std::string& name, FlagCheck check);

// Limits an Int option declared before to min..max. A value outside it, or
// no whole number at all, is refused with what was wrong and what is
// allowed ("not a whole number (allowed: 1 to 100)") instead of Go's terse
// reasons; the check, if any, runs on values inside it.
void setIntRange(FlagSet& set, const std::string& name, std::int64_t min, std::int64_t max);

enum class ParseStatus { Ok, Help, Error };

struct ParseOutcome {
  ParseStatus status = ParseStatus::Ok;
  // For Help: the usage listing. For Error: the fault's line, then the usage
  // listing. Empty for Ok. Meant for standard error as it stands.
  std::string message;
  std::string fault;               // for Error: its line alone, without the newline
  std::vector<std::string> given;  // the names of the options set, as they came
  std::vector<std::string> rest;   // the arguments after the options
};

// Parses the arguments that follow the program name, setting the targets.
ParseOutcome parseFlags(FlagSet& set, const std::vector<std::string>& args);

// "Usage of NAME:" followed by one entry per option in name order.
std::string usageListing(const FlagSet& set);

// The option as a synopsis shows it: "[-name]" for a Bool, else
// "[-name value]" with the value named as the usage listing names it.
std::string synopsisItem(const Flag& flag);

#endif  // ZENTOR_USAGE_CORE_FLAGS_H_
