#include "status/config_file.h"

#include <fcntl.h>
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

constexpr std::string_view kBlanks = " \t\r\v\f";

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
  std::string name = word.substr(word.rfind("--", 0) == 0 ? 2 : 1);
  return name.substr(0, name.find('='));
}

bool defined(const FlagSet& flags, const std::string& name) {
  return std::any_of(flags.flags.begin(), flags.flags.end(),
                     [&](const Flag& f) { return f.name == name; });
}

}  // namespace

std::string configFilePath(const char* configVariable, const char* xdgConfigHome,
                           const std::string& home) {
  if (configVariable != nullptr) return configVariable;
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
    return std::string(xdgConfigHome) + "/zentor-usage/config";
  }
  if (home.empty()) return {};
  return home + "/.config/zentor-usage/config";
}

Result<std::vector<ConfigEntry>> parseConfigText(std::string_view text, std::string_view path) {
  std::vector<ConfigEntry> entries;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] != '-' || line.size() == 1) {
      return Failure{where(path, number) + quote(line) +
                     " is no option: a line holds one option as on the command line"};
    }
    ConfigEntry entry{number, {}};
    const std::size_t nameEnd = line.find_first_of(kBlanks);
    entry.args.emplace_back(line.substr(0, nameEnd));
    if (nameEnd != std::string_view::npos) entry.args.emplace_back(trimmed(line.substr(nameEnd)));
    entries.push_back(std::move(entry));
  }
  return entries;
}

Result<ConfigFile> loadConfigFile(const std::string& path) {
  ConfigFile file;
  if (path.empty()) return file;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return file;
  std::string text;
  int err = fd < 0 ? errno : readAll(fd, text, kMaxConfigBytes + 1);
  if (fd >= 0) close(fd);
  if (err == 0 && text.size() > kMaxConfigBytes) err = EFBIG;
  if (err != 0) {
    return Failure{"cannot read the config file " + path + ": " + lowerFirst(std::strerror(err))};
  }
  Result<std::vector<ConfigEntry>> entries = parseConfigText(text, path);
  if (const Failure* f = failureOf(entries)) return *f;
  file.path = path;
  file.entries = valueOf(entries);
  return file;
}

Result<ConfigFile> loadUserConfigFile(const std::string& home) {
  return loadConfigFile(
      configFilePath(std::getenv("ZENTOR_USAGE_CONFIG"), std::getenv("XDG_CONFIG_HOME"), home));
}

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
