// The option parser, and the companion's command line built on it, on
// arbitrary argument lists (NUL separates arguments).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/flags.h"
#include "status/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  FlagSet set;
  set.programName = "zentor-usage";
  bool json = true;
  std::int64_t timeout = 8000;
  defineBool(set, "json", true, "emit normalized usage as JSON (default)", &json);
  defineInt(set, "timeout", 8000, "HTTP timeout in milliseconds", &timeout);
  ParseOutcome out = parseFlags(set, args);
  if (out.status == ParseStatus::Error &&
      out.message.find("Usage of zentor-usage:") == std::string::npos) {
    __builtin_trap();
  }
  // The companion ends with output, or with one line that points to -h.
  CommandLine c = readCommandLine(args);
  if (c.finished) {
    const bool refused = c.exitStatus == 2 && c.out.empty() && c.err.ends_with("; see -h\n") &&
                         c.err.find('\n') == c.err.size() - 1;
    const bool answered = c.exitStatus == 0 && !c.out.empty() && c.err.empty();
    if (!refused && !answered) __builtin_trap();
  } else if (!c.err.empty() || !c.out.empty() || c.options.warn > c.options.crit) {
    __builtin_trap();
  }
  return 0;
}
