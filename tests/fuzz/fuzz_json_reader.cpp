// Hostile documents must give a record or a failure, never a crash, and
// reading the answer in place must agree with reading it from a copy.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "query/credentials.h"
#include "query/usage_client.h"

namespace {

// Utilization is compared by its bytes, so two NaNs with the same bit pattern match while 0.0 and
// -0.0 do not.
bool sameWindow(const std::optional<RawWindow>& a, const std::optional<RawWindow>& b) {
  // Two absent windows are equal, and a window present on only one side is a mismatch.
  if (!a || !b) return !a && !b;
  return a->ResetsAt == b->ResetsAt && a->Utilization.has_value() == b->Utilization.has_value() &&
         (!a->Utilization || std::memcmp(&*a->Utilization, &*b->Utilization, sizeof(double)) == 0);
}

bool sameUsage(const RawUsage& a, const RawUsage& b) {
  // Of the extra usage, only its presence and IsEnabled are compared.
  return sameWindow(a.FiveHour, b.FiveHour) && sameWindow(a.SevenDay, b.SevenDay) &&
         a.ExtraUsage.has_value() == b.ExtraUsage.has_value() &&
         (!a.ExtraUsage || a.ExtraUsage->IsEnabled == b.ExtraUsage->IsEnabled);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view doc(reinterpret_cast<const char*>(data), size);
  Result<Credentials> c = parseCredentials(doc);
  Result<RawUsage> u = parseUsageResponse(doc);
  // Either parser may refuse hostile input, but any failure must carry a non-empty text.
  if (const Failure* f = failureOf(c); f && f->text.empty()) __builtin_trap();
  if (const Failure* f = failureOf(u); f && f->text.empty()) __builtin_trap();

  // The in-place reader gets its own mutable copy of the bytes.
  std::string buffer(doc);
  Result<RawUsage> inPlace = parseUsageResponseInPlace(buffer);
  const Failure* f = failureOf(u);
  const Failure* g = failureOf(inPlace);
  // Both readers must agree on success or failure, and failures must have identical text.
  if ((f == nullptr) != (g == nullptr) || (f && f->text != g->text)) __builtin_trap();
  if (f == nullptr && !sameUsage(valueOf(u), valueOf(inPlace))) __builtin_trap();
  return 0;
}
