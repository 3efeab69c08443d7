/*
 * Builds a stale record carrying only a failure, and turns a record's stamp back into an instant.
 */
#include "record/usage.h"

Usage errorUsage(const Failure& failure, std::int64_t retryAfter, Instant start) {
  Usage u;
  u.FetchedAt = formatTimestamp(start);
  u.Stale = true;
  u.Error = failure.text;
  u.RetryAfter = retryAfter;
  return u;
}

Instant fetchedInstant(const Usage& usage) {
  return parseRFC3339(usage.FetchedAt).value_or(Instant{});
}
