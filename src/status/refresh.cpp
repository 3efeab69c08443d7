/*
 * Decides when the next usage request may go out. The wait is max-age after the last attempt, at
 * least one second, or the retry delay when the record is stale. A missing record, or one stamped
 * after now, makes a request due at once.
 */
#include "status/refresh.h"

#include <algorithm>
#include <limits>

namespace {

bool before(Instant a, Instant b) {
  return a.seconds < b.seconds || (a.seconds == b.seconds && a.nanos < b.nanos);
}

// Clamps to the int64 maximum when a positive b would overflow.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return a + b;
}

bool inFuture(const UsageRecord& r, Instant now) { return before(now, r.FetchedAtInstant); }

// The end of a rate limit's retry delay, or the attempt itself when none.
Instant retryDelayEnd(const UsageRecord& r) {
  return Instant{saturatingAdd(r.FetchedAtInstant.seconds, std::max<std::int64_t>(r.RetryAfter, 0)),
                 0};
}

}  // namespace

// Example: fetched at 1000, max-age 60, stale with RetryAfter 120 gives 1120; at now 1200 it gives
// 1200.
Instant nextRequestAt(const std::optional<UsageRecord>& latest, std::int64_t maxAgeSeconds,
                      Instant now) {
  if (!latest || inFuture(*latest, now)) return now;
  std::int64_t wait = std::max<std::int64_t>(maxAgeSeconds, 1);
  if (latest->Stale) wait = std::max(wait, latest->RetryAfter);
  Instant next{saturatingAdd(latest->FetchedAtInstant.seconds, wait), 0};
  return before(next, now) ? now : next;
}

bool requestDue(const std::optional<UsageRecord>& latest, const RefreshPolicy& policy,
                Instant now) {
  if (!latest || inFuture(*latest, now)) return true;
  // A forced refresh skips max-age but still waits out any RetryAfter.
  if (policy.forced) return !before(now, retryDelayEnd(*latest));
  return !before(now, nextRequestAt(latest, policy.maxAgeSeconds, now));
}
