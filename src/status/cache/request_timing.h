#ifndef ZENTOR_USAGE_STATUS_CACHE_REQUEST_TIMING_H_
#define ZENTOR_USAGE_STATUS_CACHE_REQUEST_TIMING_H_

#include <cstdint>
#include <optional>

#include "core/time_format.h"

// When the companion may ask the service again, from the newest attempt
// alone. Counted from the moment that attempt ended, to the nanosecond, so
// that no two requests come closer than max-age.

struct LastAttempt {
  Instant endedAt;
  bool stale = false;
  std::int64_t retryAfter = 0;  // seconds a rate limit asked us to wait
};

// The longest retry delay honoured: a service that asks for more (or a
// broken answer that asks for ever) would otherwise stop every request,
// -refresh included, until then. Six hours outlasts a five-hour window.
inline constexpr std::int64_t kLongestRetryDelay = 6 * 3600;

// A rate limit's retry delay as honoured: never negative, at most six hours.
constexpr std::int64_t honouredRetryDelay(std::int64_t retryAfter) {
  if (retryAfter < 0) return 0;
  return retryAfter < kLongestRetryDelay ? retryAfter : kLongestRetryDelay;
}

struct RequestPolicy {
  std::int64_t maxAgeSeconds = 60;  // at least 1
  bool forced = false;              // -refresh
};

// The earliest moment a request may be made without -refresh: max-age after
// the newest attempt, fresh or failed, and not before a rate limit's retry
// delay (as honoured) is over. Now when there is no attempt or the attempt lies in the
// future (the clock was set back).
Instant nextRequestAt(const std::optional<LastAttempt>& last, std::int64_t maxAgeSeconds,
                      Instant now);

// The earliest moment -refresh may ask: at once, unless a rate limit's
// retry delay (as honoured) still runs. Now when it may ask now.
Instant forcedRequestAt(const std::optional<LastAttempt>& last, Instant now);

// Whether this call should ask. -refresh skips max-age, never a retry delay.
bool requestDue(const std::optional<LastAttempt>& last, const RequestPolicy& policy, Instant now);

#endif  // ZENTOR_USAGE_STATUS_CACHE_REQUEST_TIMING_H_
