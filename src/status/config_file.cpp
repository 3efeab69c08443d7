/*
 * Finds, reads and parses the config file that the companions share, then applies its options to a
 * FlagSet. configFilePath picks the path from the environment. loadConfigFile opens it without
 * blocking, refuses anything that is not a regular file or is too large, and passes the text to
 * parseConfigText. parseConfigText turns each option line into an entry with its line number and
 * expands "~/" in path options. applyConfigFile then feeds the entries to parseFlags one line at a
 * time, and configLineOf maps option names back to a "PATH:N: " for messages.
 */
#include "status/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/read_all.h"
#include "core/text.h"

namespace {

// Far more than any list of options; past it the file is no config.
constexpr std::size_t kMaxConfigBytes = 64 * 1024;

// Newline is not among these because text is split into lines first; "\r" is, so CRLF files read
// the same.
constexpr std::string_view kBlanks = " \t\r\v\f";

// A line of blanks alone gives an empty view and counts as a blank line.
std::string_view trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

std::string where(std::string_view path, int line) {
  return std::string(path) + ":" + std::to_string(line) + ": ";
}

// The option's name as the parser reads it: after one or two minuses, up to
// an "=".
std::string optionName(const std::string& word) {
  // "--show=remaining" gives "show" and "-warn=70" gives "warn"; a word without "=" is kept whole
  // after its minuses.
  std::string name = word.substr(word.rfind("--", 0) == 0 ? 2 : 1);
  return name.substr(0, name.find('='));
}

// The options that name a file or directory.
constexpr std::string_view kPathOptions[] = {"cache-dir", "notify-command", "program"};

// The path option's value with a leading "~/" made the home's; a relative
// one is refused, since it would mean another place for each caller.
Result<std::vector<std::string>> withHomePath(std::vector<std::string> args,
                                              const std::string& name, const std::string& home) {
  // With one word, the value follows "=" in it; with two, it is the whole second word. When "=" is
  // missing, npos + 1 wraps to 0, which marks the case where there is no value to expand.
  const bool joined = args.size() == 1;
  std::string& word = joined ? args.front() : args.back();
  const std::size_t start = joined ? word.find('=') + 1 : 0;
  if (joined && start == 0) return args;  // no value: the parser says so
  const std::string_view value = std::string_view(word).substr(start);
  // An empty value passes unchanged, as in "-cache-dir=", and so does an absolute one.
  if (value.empty() || value[0] == '/') return args;
  // Only the "~" is replaced: "~/zu" with home "/home/u" becomes "/home/u/zu". "~zu/x" does not
  // begin with "~/", so it is refused as relative.
  if (value.rfind("~/", 0) == 0 && !home.empty()) {
    word = word.substr(0, start) + home + std::string(value.substr(1));
    return args;
  }
  const std::string why = value.rfind("~/", 0) == 0
                              ? "HOME is not set"
                              : "it would be relative to each caller's own directory";
  return Failure{"-" + name + " " + quote(value) +
                 " is no absolute path nor one beginning with ~/: " + why};
}

bool defined(const FlagSet& flags, const std::string& name) {
  return std::any_of(flags.flags.begin(), flags.flags.end(),
                     [&](const Flag& f) { return f.name == name; });
}

}  // namespace

// A set ZENTOR_USAGE_CONFIG wins even when empty, and an empty path means no file at all. A
// relative XDG_CONFIG_HOME is passed over.
std::string configFilePath(const char* configVariable, const char* xdgConfigHome,
                           const std::string& home) {
  if (configVariable != nullptr) return configVariable;
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
    return std::string(xdgConfigHome) + "/zentor-usage/config";
  }
  if (home.empty()) return {};
  return home + "/.config/zentor-usage/config";
}

Result<std::vector<ConfigEntry>> parseConfigText(std::string_view text, std::string_view path,
                                                 const std::string& home) {
  std::vector<ConfigEntry> entries;
  int number = 0;
  // number counts every line, blank and comment lines too, so messages name the line as an editor
  // shows it. A final "\n" adds no extra line, because text is empty afterwards.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (line.empty() || line[0] == '#') continue;
    // The option would take the value up to the NUL alone.
    if (line.find('\0') != std::string_view::npos) {
      return Failure{where(path, number) + "a NUL byte, which no option's value can hold"};
    }
    // A lone "-" is refused as well, so every entry's first word holds at least one character
    // after its minus.
    if (line[0] != '-' || line.size() == 1) {
      return Failure{where(path, number) + quote(line) +
                     " is no option: a line holds one option as on the command line"};
    }
    ConfigEntry entry{number, {}};
    // The split is at the first blank only, and the rest is trimmed but kept whole: "-format {5h}
    // x" gives {"-format", "{5h}  x"}.
    const std::size_t nameEnd = line.find_first_of(kBlanks);
    entry.args.emplace_back(line.substr(0, nameEnd));
    if (nameEnd != std::string_view::npos) entry.args.emplace_back(trimmed(line.substr(nameEnd)));
    // Path options are matched by name, so the joined form and the two-word form are both
    // expanded.
    const std::string name = optionName(entry.args.front());
    if (std::find(std::begin(kPathOptions), std::end(kPathOptions), name) !=
        std::end(kPathOptions)) {
      Result<std::vector<std::string>> expanded = withHomePath(entry.args, name, home);
      if (const Failure* f = failureOf(expanded)) return Failure{where(path, number) + f->text};
      entry.args = valueOf(expanded);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

Result<ConfigFile> loadConfigFile(const std::string& path, const std::string& home,
                                  std::string* warning) {
  ConfigFile file;
  if (path.empty()) return file;
  // Without blocking: a FIFO would hold every call until a writer came.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) return file;
  struct stat st {};
  // A directory above it that this user may not search (a program run as
  // another user with this HOME) keeps it out of reach, as if missing; a
  // file in reach that denies reading stays a fault.
  if (fd < 0 && errno == EACCES && stat(path.c_str(), &st) != 0 && errno == EACCES) {
    if (warning != nullptr) {
      *warning = "cannot reach the config file " + path +
                 ": permission denied on a directory above it; going on without it";
    }
    return file;
  }
  std::string text;
  // Each step runs only while err is still 0. A directory is given EISDIR, which appears as "is a
  // directory".
  int err = fd < 0 ? errno : 0;
  if (err == 0 && fstat(fd, &st) != 0) err = errno;
  if (err == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
  // regular is forced true once err is set, so "not a regular file" is reported only for an opened
  // non-directory such as a FIFO or a device.
  const bool regular = err != 0 || S_ISREG(st.st_mode);
  // The limit is one past kMaxConfigBytes, so that a longer file can be told apart below: 65,536
  // bytes pass, and 65,537 give EFBIG.
  if (err == 0 && regular) err = readAll(fd, text, kMaxConfigBytes + 1);
  // Closed before any return below, so each path after open releases the descriptor.
  if (fd >= 0) close(fd);
  if (!regular) return Failure{"cannot read the config file " + path + ": not a regular file"};
  if (err == 0 && text.size() > kMaxConfigBytes) err = EFBIG;
  if (err != 0) {
    return Failure{"cannot read the config file " + path + ": " + lowerFirst(std::strerror(err))};
  }
  Result<std::vector<ConfigEntry>> entries = parseConfigText(text, path, home);
  if (const Failure* f = failureOf(entries)) return *f;
  // path is set only after a successful parse, so an empty path keeps meaning that no file was
  // read.
  file.path = path;
  file.entries = valueOf(entries);
  return file;
}

Result<ConfigFile> loadUserConfigFile(const std::string& home, std::string* warning) {
  return loadConfigFile(
      configFilePath(std::getenv("ZENTOR_USAGE_CONFIG"), std::getenv("XDG_CONFIG_HOME"), home),
      home, warning);
}

// For each entry, -h and -help are always refused. Options in othersOnly are skipped before the
// defined check, so the other companion's options are not called unknown. The names set are
// gathered in file order and may repeat.
Result<std::vector<std::string>> applyConfigFile(FlagSet& flags, const ConfigFile& file,
                                                 std::span<const std::string_view> notInFile,
                                                 std::span<const std::string_view> othersOnly) {
  std::vector<std::string> given;
  for (const ConfigEntry& entry : file.entries) {
    const std::string at = where(file.path, entry.line);
    const std::string name = optionName(entry.args.front());
    if (name == "h" || name == "help" ||
        std::find(notInFile.begin(), notInFile.end(), name) != notInFile.end()) {
      return Failure{at + "-" + name + " is for the command line, not the config file"};
    }
    if (std::find(othersOnly.begin(), othersOnly.end(), name) != othersOnly.end()) continue;
    if (!defined(flags, name)) return Failure{at + "unknown option -" + visibleText(name)};
    ParseOutcome parsed = parseFlags(flags, entry.args);
    if (parsed.status == ParseStatus::Error) return Failure{at + parsed.fault};
    // A switch, or an option written with "=", leaves the rest of the line over.
    if (!parsed.rest.empty()) {
      return Failure{at + "unexpected " + quote(parsed.rest.front()) + " after -" + name};
    }
    given.insert(given.end(), parsed.given.begin(), parsed.given.end());
  }
  return given;
}

std::string configLineOf(const ConfigFile& file, std::span<const std::string_view> names) {
  for (auto entry = file.entries.rbegin(); entry != file.entries.rend(); ++entry) {
    const std::string name = optionName(entry->args.front());
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      return where(file.path, entry->line);
    }
  }
  return {};
}
