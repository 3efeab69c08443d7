#include "status/cache/request_timing.h"

#include <algorithm>
#include <limits>

namespace {

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return a + b;
}

Instant later(Instant t, std::int64_t seconds) {
  return Instant{saturatingAdd(t.seconds, seconds), t.nanos};
}

// The end of a rate limit's retry delay, or the attempt itself when none.
Instant retryDelayEnd(const LastAttempt& a) {
  return later(a.endedAt, a.stale ? honouredRetryDelay(a.retryAfter) : 0);
}

}  // namespace

Instant nextRequestAt(const std::optional<LastAttempt>& last, std::int64_t maxAgeSeconds,
                      Instant now) {
  if (!last || now < last->endedAt) return now;
  std::int64_t wait = std::max<std::int64_t>(maxAgeSeconds, 1);
  if (last->stale) wait = std::max(wait, honouredRetryDelay(last->retryAfter));
  Instant next = later(last->endedAt, wait);
  return next < now ? now : next;
}

Instant forcedRequestAt(const std::optional<LastAttempt>& last, Instant now) {
  if (!last || now < last->endedAt) return now;
  const Instant end = retryDelayEnd(*last);
  return end < now ? now : end;
}

bool requestDue(const std::optional<LastAttempt>& last, const RequestPolicy& policy, Instant now) {
  if (!last || now < last->endedAt) return true;
  if (policy.forced) return !(now < forcedRequestAt(last, now));
  return !(now < nextRequestAt(last, policy.maxAgeSeconds, now));
}
