// Date readers on arbitrary text: no crash, and a date that reads formats to
// a timestamp that reads back as the same second.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/time_format.h"
#include "query/retry_after.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (std::optional<Instant> t = parseRFC3339(text)) {
    std::string formatted = formatTimestamp(*t);
    if (formatted.size() == 20) {  // years 0000-9999 read back
      std::optional<Instant> again = parseRFC3339(formatted);
      if (!again || again->seconds != t->seconds) __builtin_trap();
    }
  }
  (void)parseHTTPDate(text);
  if (parseRetryAfterAt(text, Instant{1'700'000'000, 0}) < 0) __builtin_trap();
  return 0;
}
