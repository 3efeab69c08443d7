#ifndef ZENTOR_USAGE_STATUS_CACHE_REQUEST_TIMING_H_
#define ZENTOR_USAGE_STATUS_CACHE_REQUEST_TIMING_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/time_format.h"

// When the companion may ask the service again: a pure function of the
// newest attempt (what it was, how many like it came in a row), the
// command line's policy and `now`. Counted from the moment that attempt
// ended, to the nanosecond, so that no two requests come closer than
// max-age (but right after a reset, which changes the figures).

// What the newest attempt says about asking again.
enum class AttemptKind {
  Fresh,        // figures came: -max-age rules
  NoAnswer,     // no answer at all: the network, a time limit
  Troubled,     // a 5xx, an unreadable answer, another status, a child that failed
  RateLimited,  // HTTP 429
  SignIn,       // no usable sign-in, or the service refused it (HTTP 401)
};

// The kind of an attempt from its record: its error text as
// record/failures sorts it.
AttemptKind attemptKindOf(bool stale, std::string_view error);

struct LastAttempt {
  Instant endedAt;
  bool stale = false;
  std::int64_t retryAfter = 0;  // seconds a rate limit asked us to wait
  AttemptKind kind = AttemptKind::Fresh;
  // Failed attempts of this kind in a row, this one included (1 for the
  // first); each one doubles the wait up to its kind's cap.
  std::int64_t streak = 0;
  // The known resets of the figures it brought (a fresh attempt's windows
  // whose reset falls after it was fetched).
  std::vector<Instant> resets;
  // A sign-in failure: the credentials file changed since, so the user
  // has signed in again.
  bool signedInSince = false;
  // Where in the spread its wait falls, 0 to 999: drawn once an attempt,
  // so that machines of one user that failed together do not ask together.
  // A failure's wait grows by up to a tenth by it (a server's retry delay
  // stays as asked), a reset's by up to kAfterReset.
  std::int32_t spreadPermille = 0;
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

// The caps of the doubling waits, in seconds.
inline constexpr std::int64_t kNoAnswerCap = 5 * 60;
inline constexpr std::int64_t kTroubledCap = 15 * 60;
inline constexpr std::int64_t kRateLimitFloor = 5 * 60;  // a 429 without a usable Retry-After
inline constexpr std::int64_t kRateLimitCap = 30 * 60;
inline constexpr std::int64_t kSignInCap = 30 * 60;
// A reset makes a request due this long after it (and up to as much again
// by the spread), when the service has begun the new window, but never
// sooner than kResetFloor after the attempt before: a service whose reset
// times keep falling due cannot make the companion ask every few seconds.
inline constexpr std::int64_t kAfterReset = 5;
inline constexpr std::int64_t kResetFloor = 30;

struct RequestPolicy {
  std::int64_t maxAgeSeconds = 60;  // at least 1
  bool forced = false;              // -refresh
};

// Why the next request waits as long as it does.
enum class NextRequestReason {
  Now,         // no attempt yet, or one in the future (the clock was set back)
  MaxAge,      // -max-age after a fresh answer
  Reset,       // right after a window's reset
  RetryAfter,  // the delay a rate limit asked for
  Backoff,     // failures in a row: the wait doubles up to its kind's cap
  SignIn,      // the backoff of a sign-in failure, or at once on a new sign-in
};

// The reason's name in the json form ("max_age", "retry_after", ...).
std::string_view reasonName(NextRequestReason reason);

struct NextRequest {
  Instant at;  // never before now
  NextRequestReason reason = NextRequestReason::Now;
};

// The earliest moment a request may be made without -refresh, and why.
NextRequest nextRequest(const std::optional<LastAttempt>& last, std::int64_t maxAgeSeconds,
                        Instant now);

// Its moment alone.
Instant nextRequestAt(const std::optional<LastAttempt>& last, std::int64_t maxAgeSeconds,
                      Instant now);

// Whether this call should ask. -refresh skips max-age and the backoff,
// never a server's retry delay.
bool requestDue(const std::optional<LastAttempt>& last, const RequestPolicy& policy, Instant now);

#endif  // ZENTOR_USAGE_STATUS_CACHE_REQUEST_TIMING_H_
