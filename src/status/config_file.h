#ifndef ZENTOR_USAGE_STATUS_CONFIG_FILE_H_
#define ZENTOR_USAGE_STATUS_CONFIG_FILE_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/flags.h"

// The options a user gives every call of the companions alike, one per line
// as on the command line. zentor-usage-status and zentor-usage-top read it
// before their command line, which wins.

struct ConfigEntry {
  int line = 0;
  // The option as written ("-warn" or "-warn=70"), then its value when the
  // line holds one: the rest of the line, spaces and all, without quoting.
  std::vector<std::string> args;
};

struct ConfigFile {
  std::string path;  // empty when no file is read
  std::vector<ConfigEntry> entries;
};

// Where the file is: ZENTOR_USAGE_CONFIG when set (empty for none), else
// zentor-usage/config in XDG_CONFIG_HOME when that is absolute, else in
// ~/.config. Empty when there is none to read.
std::string configFilePath(const char* configVariable, const char* xdgConfigHome,
                           const std::string& home);

// The lines that hold an option; blank lines and those beginning with "#"
// hold none. A line that does not begin with "-", or holds a NUL byte,
// fails with "PATH:N: " and why. The paths of -cache-dir, -program and
// -notify-command take `home` for a leading "~/" and must be absolute
// otherwise: the file serves callers in any directory.
Result<std::vector<ConfigEntry>> parseConfigText(std::string_view text, std::string_view path,
                                                 const std::string& home = {});

// Reads and parses the file at `path`; a missing file (or an empty path) is
// an empty one, and so is one that a directory above it keeps out of reach
// (then `warning`, when given, says so). A file that is there but cannot be
// read, or is no regular file (a FIFO would never end), is a failure.
Result<ConfigFile> loadConfigFile(const std::string& path, const std::string& home = {},
                                  std::string* warning = nullptr);

// The file the environment names, as configFilePath finds it, read: what
// every companion calls first.
Result<ConfigFile> loadUserConfigFile(const std::string& home, std::string* warning = nullptr);

// Sets the options of the file in `flags`, as parseFlags would, one line at
// a time. The options in `notInFile` (and -h) are refused there; those in
// `othersOnly`, which only the other companion takes, are passed over, so
// that both programs read the one file. Gives the names set, or the first
// bad line as "PATH:N: " and why.
Result<std::vector<std::string>> applyConfigFile(FlagSet& flags, const ConfigFile& file,
                                                 std::span<const std::string_view> notInFile,
                                                 std::span<const std::string_view> othersOnly = {});

// "PATH:N: " of the last line of the file that sets one of the options
// `names`; empty when none does.
std::string configLineOf(const ConfigFile& file, std::span<const std::string_view> names);

#endif  // ZENTOR_USAGE_STATUS_CONFIG_FILE_H_
