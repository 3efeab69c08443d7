#include "status/cache/request_timing.h"

#include <algorithm>
#include <limits>

#include "record/failures.h"

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return a + b;
}

Instant later(Instant t, std::int64_t seconds) {
  return Instant{saturatingAdd(t.seconds, seconds), t.nanos};
}

// `t` plus `nanos` (at least 0, less than the thousands of seconds of a
// spread), keeping the fraction in range.
Instant laterByNanos(Instant t, std::int64_t nanos) {
  const std::int64_t total = t.nanos + nanos;
  return Instant{saturatingAdd(t.seconds, total / kNanosPerSecond),
                 static_cast<std::int32_t>(total % kNanosPerSecond)};
}

std::int64_t permilleOf(const LastAttempt& a) {
  return std::clamp<std::int64_t>(a.spreadPermille, 0, 999);
}

// `base` doubled for each failure in a row after the first, at most `cap`,
// and never below max-age: backing off never asks more often than asked to.
std::int64_t doubled(std::int64_t base, std::int64_t cap, std::int64_t streak,
                     std::int64_t maxAge) {
  std::int64_t wait = std::min(base, cap);
  for (std::int64_t n = 1; n < streak && wait < cap; ++n) wait = std::min(wait * 2, cap);
  return std::max(wait, maxAge);
}

// The wait after a failed attempt, before its spread.
NextRequest failedWait(const LastAttempt& a, std::int64_t maxAge) {
  const Instant end = a.endedAt;
  // A server's own delay, as it asked (only a rate limit's record has one).
  if (a.retryAfter > 0) {
    return {later(end, std::max(maxAge, honouredRetryDelay(a.retryAfter))),
            NextRequestReason::RetryAfter};
  }
  switch (a.kind) {
    case AttemptKind::RateLimited:
      return {
          later(end, doubled(std::max(maxAge, kRateLimitFloor), kRateLimitCap, a.streak, maxAge)),
          NextRequestReason::Backoff};
    case AttemptKind::SignIn:
      return {later(end, doubled(maxAge, kSignInCap, a.streak, maxAge)), NextRequestReason::SignIn};
    case AttemptKind::NoAnswer:
      return {later(end, doubled(maxAge, kNoAnswerCap, a.streak, maxAge)),
              NextRequestReason::Backoff};
    case AttemptKind::Fresh:
    case AttemptKind::Troubled:
      break;
  }
  return {later(end, doubled(maxAge, kTroubledCap, a.streak, maxAge)), NextRequestReason::Backoff};
}

// A wait lengthened by up to a tenth of itself, by where the attempt falls
// in the spread.
Instant spread(Instant from, Instant to, std::int64_t permille) {
  if (!(from < to)) return to;
  const std::int64_t wait = std::min<std::int64_t>(to.seconds - from.seconds, kLongestRetryDelay);
  return laterByNanos(to, wait * permille * (kNanosPerSecond / 10'000));
}

// After a fresh answer: max-age, or soon after a reset that comes first.
NextRequest freshWait(const LastAttempt& a, std::int64_t maxAge) {
  NextRequest next{later(a.endedAt, maxAge), NextRequestReason::MaxAge};
  const Instant floor = later(a.endedAt, kResetFloor);
  for (const Instant& reset : a.resets) {
    Instant due = laterByNanos(later(reset, kAfterReset),
                               permilleOf(a) * kAfterReset * (kNanosPerSecond / 1000));
    if (due < floor) due = floor;
    if (due < next.at) next = {due, NextRequestReason::Reset};
  }
  return next;
}

}  // namespace

AttemptKind attemptKindOf(bool stale, std::string_view error) {
  if (!stale) return AttemptKind::Fresh;
  switch (classifyFailure(error)) {
    case FailureKind::SignIn:
    case FailureKind::TokenExpired:
      return AttemptKind::SignIn;
    case FailureKind::RateLimited:
      return AttemptKind::RateLimited;
    case FailureKind::Offline:
    case FailureKind::TimedOut:
      return AttemptKind::NoAnswer;
    case FailureKind::BadAnswer:
    case FailureKind::HttpStatus:
    case FailureKind::CannotRun:
    case FailureKind::ChildFailed:
    case FailureKind::Unknown:
      break;
  }
  return AttemptKind::Troubled;
}

std::string_view reasonName(NextRequestReason reason) {
  switch (reason) {
    case NextRequestReason::Now:
      return "now";
    case NextRequestReason::MaxAge:
      return "max_age";
    case NextRequestReason::Reset:
      return "reset";
    case NextRequestReason::RetryAfter:
      return "retry_after";
    case NextRequestReason::Backoff:
      return "backoff";
    case NextRequestReason::SignIn:
      return "sign_in";
  }
  return "now";
}

NextRequest nextRequest(const std::optional<LastAttempt>& last, std::int64_t maxAgeSeconds,
                        Instant now) {
  if (!last || now < last->endedAt) return {now, NextRequestReason::Now};
  const std::int64_t maxAge = std::max<std::int64_t>(maxAgeSeconds, 1);
  NextRequest next;
  if (!last->stale) {
    next = freshWait(*last, maxAge);
  } else if (last->kind == AttemptKind::SignIn && last->signedInSince) {
    next = {now, NextRequestReason::SignIn};
  } else {
    next = failedWait(*last, maxAge);
    // A server's own delay is kept as it asked: -refresh, the short status
    // and the live view count it so.
    if (next.reason != NextRequestReason::RetryAfter) {
      next.at = spread(last->endedAt, next.at, permilleOf(*last));
    }
  }
  if (next.at < now) next.at = now;
  return next;
}

Instant nextRequestAt(const std::optional<LastAttempt>& last, std::int64_t maxAgeSeconds,
                      Instant now) {
  return nextRequest(last, maxAgeSeconds, now).at;
}

bool requestDue(const std::optional<LastAttempt>& last, const RequestPolicy& policy, Instant now) {
  if (!last || now < last->endedAt) return true;
  if (policy.forced) {
    // A fresh answer's max-age and a failure's backoff are ours to skip; a
    // server's retry delay is not.
    if (!last->stale) return true;
    return !(now < later(last->endedAt, honouredRetryDelay(last->retryAfter)));
  }
  return !(now < nextRequestAt(last, policy.maxAgeSeconds, now));
}
