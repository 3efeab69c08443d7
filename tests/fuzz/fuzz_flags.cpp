// The option parser on arbitrary argument lists (NUL separates arguments).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/flags.h"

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
  return 0;
}
