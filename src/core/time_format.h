#ifndef ZENTOR_USAGE_CORE_TIME_FORMAT_H_
#define ZENTOR_USAGE_CORE_TIME_FORMAT_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// An instant on the UTC time line, independent of the platform's clock range.
struct Instant {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  std::int32_t nanos = 0;    // 0..999999999, always added to seconds
};

inline bool operator==(const Instant& a, const Instant& b) {
  return a.seconds == b.seconds && a.nanos == b.nanos;
}
inline bool operator<(const Instant& a, const Instant& b) {
  return a.seconds < b.seconds || (a.seconds == b.seconds && a.nanos < b.nanos);
}
inline bool operator<=(const Instant& a, const Instant& b) { return !(b < a); }

// Whole seconds from `from` to `to`, rounded toward the past; saturates
// where the difference leaves the range.
std::int64_t secondsBetween(Instant from, Instant to);

Instant instantFromTimePoint(std::chrono::system_clock::time_point t);
Instant currentInstant();

// "YYYY-MM-DDTHH:MM:SSZ" in UTC; the fraction is dropped, not rounded.
std::string formatTimestamp(Instant t);
// The same with all nine digits of the fraction, for our own files.
std::string formatPreciseTimestamp(Instant t);

// An RFC 3339 date-time: upper-case T, Z or a +hh:mm/-hh:mm offset, an
// optional fraction of any length after a period or comma.
std::optional<Instant> parseRFC3339(std::string_view text);

// "YYYY-MM-DDTHH:MM:SSZ" exactly, the form formatTimestamp writes, as
// seconds since the epoch: a fast and strict read for files read on every
// call. Anything else (a leap second, a fraction, an offset) gives none and
// is left to parseRFC3339.
std::optional<std::int64_t> parseTimestampSeconds(std::string_view text);

// An HTTP date in the IMF-fixdate, RFC 850 or asctime form, tried in that
// order; the times are UTC.
std::optional<Instant> parseHTTPDate(std::string_view text);

#endif  // ZENTOR_USAGE_CORE_TIME_FORMAT_H_
