// What the companion reads back from disk or from its child may be torn,
// foreign or hostile: it must give contents or a failure, never a crash,
// and whatever it accepts must survive being written and read again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "record/failures.h"
#include "record/usage_json.h"
#include "status/cache/cache_file.h"
#include "status/history/history_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  Result<Usage> record = parseUsage(bytes);
  if (const Failure* f = failureOf(record)) {
    if (f->text.empty()) __builtin_trap();
  } else {
    const std::string written = usageJSON(valueOf(record));
    Result<Usage> again = parseUsage(written);
    if (failureOf(again) != nullptr || usageJSON(valueOf(again)) != written) __builtin_trap();
    (void)classifyFailure(valueOf(record).Error);
  }

  Result<CacheContents> cache = decodeCache(bytes);
  if (const Failure* f = failureOf(cache)) {
    if (f->text.empty()) __builtin_trap();
  } else {
    const std::string written = encodeCache(valueOf(cache));
    Result<CacheContents> again = decodeCache(written);
    if (failureOf(again) != nullptr || encodeCache(valueOf(again)) != written) __builtin_trap();
  }

  // A history line: our own layout is read without the general reader,
  // and both readers must agree on what the writer makes of it.
  if (std::optional<HistorySample> sample = decodeSampleLine(bytes)) {
    std::string written = encodeSampleLine(*sample);
    written.pop_back();
    std::optional<HistorySample> again = decodeSampleLine(written);
    if (!again || encodeSampleLine(*again) != written + "\n") __builtin_trap();
  }
  (void)isHistoryHeader(bytes);
  return 0;
}
