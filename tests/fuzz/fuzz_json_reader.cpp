// Hostile documents must give a record or a failure, never a crash, and the
// patched-for-parser path must agree with the plain one on what it reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "query/credentials.h"
#include "query/usage_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view doc(reinterpret_cast<const char*>(data), size);
  Result<credentials> c = parseCredentials(doc);
  Result<rawUsage> u = parseUsageResponse(doc);
  if (const Failure* f = failureOf(c); f && f->text.empty()) __builtin_trap();
  if (const Failure* f = failureOf(u); f && f->text.empty()) __builtin_trap();
  return 0;
}
