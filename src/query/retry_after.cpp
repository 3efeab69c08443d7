/*
 * Turns a Retry-After header into whole seconds to wait. The trimmed text is read first as a
 * signed base-10 integer and only then as an HTTP date measured from a given instant. Zero or
 * negative counts, dates already past and unreadable text all give 0. parseRetryAfter only
 * supplies the current instant.
 */
#include "query/retry_after.h"

#include <algorithm>

#include <limits>
#include <optional>

#include "core/text.h"

namespace {

// A base-10 integer with an optional sign that fits 64 bits; no prefixes,
// no digit separators.
std::optional<std::int64_t> parseInt64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) {
    return std::nullopt;
  }
  // One more for a negative sign, since the smallest int64 has a magnitude one above the largest.
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  std::uint64_t magnitude = 0;
  for (char c : s) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, e.g. "9223372036854775808": at the final 8, 922337203685477580
    // exceeds (limit - 8) / 10 = 922337203685477579, so it is rejected; with a minus sign the
    // limit is one higher and it passes.
    if (magnitude > (limit - digit) / 10) {
      return std::nullopt;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (negative) {
    // Two's complement negation in unsigned arithmetic, so a magnitude of 2^63 becomes the
    // smallest int64 without signed overflow.
    return static_cast<std::int64_t>(~magnitude + 1);
  }
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace

std::int64_t parseRetryAfterAt(std::string_view header, Instant now) {
  const std::string_view text = trimSpace(header);
  if (text.empty()) {
    return 0;
  }
  if (const std::optional<std::int64_t> seconds = parseInt64(text)) {
    // An integer is final even when negative: "-5" gives 0 and is never tried as a date.
    return *seconds > 0 ? *seconds : 0;
  }
  const std::optional<Instant> date = parseHTTPDate(text);
  if (!date) {
    return 0;
  }
  // A date in the past gives a negative difference, clamped to 0.
  return std::max<std::int64_t>(0, secondsBetween(now, *date));
}

std::int64_t parseRetryAfter(std::string_view header) {
  return parseRetryAfterAt(header, currentInstant());
}
