#include "status/cache/request_timing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "record/failures.h"

namespace {

constexpr std::int64_t kT = 1'800'000'000;  // the attempt's second

LastAttempt attempt(bool stale, std::int64_t retryAfter = 0, std::int32_t nanos = 0) {
  LastAttempt a;
  a.endedAt = Instant{kT, nanos};
  a.stale = stale;
  a.retryAfter = retryAfter;
  return a;
}

Instant at(std::int64_t offset, std::int32_t nanos = 0) { return Instant{kT + offset, nanos}; }

TEST(Refresh, DecidesWhenToAsk) {
  const struct {
    const char* name;
    std::optional<LastAttempt> latest;
    bool forced;
    Instant now;
    bool due;
    Instant next;
  } cases[] = {
      {"no cache", std::nullopt, false, at(0), true, at(0)},
      {"fresh, young", attempt(false), false, at(59, 999'999'999), false, at(60)},
      {"fresh, max-age reached", attempt(false), false, at(60), true, at(60)},
      {"fresh, long ago", attempt(false), false, at(500), true, at(500)},
      // Counted from the attempt's own fraction of a second, not its second.
      {"fresh, late in its second", attempt(false, 0, 700'000'000), false, at(60, 699'999'999),
       false, at(60, 700'000'000)},
      {"fresh, -refresh", attempt(false), true, at(1), true, at(60)},
      // A failed attempt waits max-age too, so a dead network is not hammered.
      {"failed, young", attempt(true), false, at(30), false, at(60)},
      {"failed, -refresh", attempt(true), true, at(0), true, at(60)},
      // A rate limit's delay holds off even -refresh, and max-age still counts.
      {"rate limited", attempt(true, 120), false, at(60), false, at(120)},
      {"rate limited, -refresh", attempt(true, 120), true, at(119), false, at(120)},
      {"rate limited, over", attempt(true, 120), true, at(120), true, at(120)},
      {"short delay, max-age rules", attempt(true, 2), false, at(2), false, at(60)},
      {"short delay, -refresh", attempt(true, 2), true, at(2), true, at(60)},
      // A clock set back puts the attempt in the future: ask.
      {"future attempt", attempt(false), false, at(-1), true, at(-1)},
      {"future rate limit", attempt(true, 120), true, at(-5), true, at(-5)},
      // At most six hours of a delay are honoured, however long it asks for.
      {"huge delay", attempt(true, std::numeric_limits<std::int64_t>::max()), true, at(1), false,
       at(6 * 3600)},
      {"huge delay, over", attempt(true, std::numeric_limits<std::int64_t>::max()), true,
       at(6 * 3600), true, at(6 * 3600)},
      {"day-long delay", attempt(true, 86400), false, at(6 * 3600 - 1), false, at(6 * 3600)},
      {"negative delay", attempt(true, -50), true, at(0), true, at(60)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(requestDue(c.latest, RequestPolicy{60, c.forced}, c.now), c.due);
    Instant next = nextRequestAt(c.latest, 60, c.now);
    EXPECT_EQ(next.seconds, c.next.seconds);
    EXPECT_EQ(next.nanos, c.next.nanos);
  }
}

// A failed attempt of `kind`, the `streak`th in a row, its wait falling at
// `permille` of the spread.
LastAttempt failed(AttemptKind kind, std::int64_t streak, std::int64_t retryAfter = 0,
                   std::int32_t permille = 0) {
  LastAttempt a = attempt(true, retryAfter);
  a.kind = kind;
  a.streak = streak;
  a.spreadPermille = permille;
  return a;
}

LastAttempt fresh(std::vector<Instant> resets, std::int32_t permille = 0) {
  LastAttempt a = attempt(false);
  a.kind = AttemptKind::Fresh;
  a.resets = std::move(resets);
  a.spreadPermille = permille;
  return a;
}

LastAttempt signedInAgain(std::int64_t streak) {
  LastAttempt a = failed(AttemptKind::SignIn, streak);
  a.signedInSince = true;
  return a;
}

using R = NextRequestReason;
using K = AttemptKind;

// The policy, kind by kind: each row is one attempt and the moment (and the
// reason) of the next request without -refresh, and whether -refresh may ask
// right after the attempt.
TEST(Backoff, WaitsByTheKindAndTheStreakOfTheFailures) {
  const struct {
    const char* name;
    LastAttempt last;
    std::int64_t maxAge;
    std::int64_t next;  // seconds after the attempt
    R reason;
    bool refreshAsks;
  } cases[] = {
      {"fresh: max-age", fresh({}), 60, 60, R::MaxAge, true},
      // No answer at all: max-age, doubling, up to five minutes.
      {"no answer, first", failed(K::NoAnswer, 1), 60, 60, R::Backoff, true},
      {"no answer, second", failed(K::NoAnswer, 2), 60, 120, R::Backoff, true},
      {"no answer, third", failed(K::NoAnswer, 3), 60, 240, R::Backoff, true},
      {"no answer, capped", failed(K::NoAnswer, 4), 60, 300, R::Backoff, true},
      {"no answer, many", failed(K::NoAnswer, 1'000'000), 60, 300, R::Backoff, true},
      {"no answer, max-age 1", failed(K::NoAnswer, 5), 1, 16, R::Backoff, true},
      {"no answer, max-age 1, capped", failed(K::NoAnswer, 40), 1, 300, R::Backoff, true},
      // Backing off never asks more often than max-age.
      {"no answer, long max-age", failed(K::NoAnswer, 9), 3600, 3600, R::Backoff, true},
      // A file of a build that kept no streak: one failure.
      {"no answer, no streak kept", failed(K::NoAnswer, 0), 60, 60, R::Backoff, true},
      // A 5xx, an unreadable answer, another status: up to a quarter hour.
      {"troubled, first", failed(K::Troubled, 1), 60, 60, R::Backoff, true},
      {"troubled, fifth", failed(K::Troubled, 5), 60, 900, R::Backoff, true},
      {"troubled, fourth, max-age 1", failed(K::Troubled, 4), 1, 8, R::Backoff, true},
      // A 429 without a usable Retry-After: five minutes at least, doubling
      // up to half an hour.
      {"429 bare, first", failed(K::RateLimited, 1), 60, 300, R::Backoff, true},
      {"429 bare, first, max-age 1", failed(K::RateLimited, 1), 1, 300, R::Backoff, true},
      {"429 bare, third", failed(K::RateLimited, 3), 60, 1200, R::Backoff, true},
      {"429 bare, capped", failed(K::RateLimited, 4), 60, 1800, R::Backoff, true},
      {"429 bare, long max-age", failed(K::RateLimited, 4), 7200, 7200, R::Backoff, true},
      // With one, the server's delay, whatever the streak; -refresh waits too.
      {"429 delay", failed(K::RateLimited, 3, 120), 60, 120, R::RetryAfter, false},
      {"429 short delay", failed(K::RateLimited, 3, 7), 60, 60, R::RetryAfter, false},
      {"429 huge delay", failed(K::RateLimited, 1, 86400), 60, 6 * 3600, R::RetryAfter, false},
      // Sign-in failures double up to half an hour, unless the user signs in.
      {"sign-in, first", failed(K::SignIn, 1), 60, 60, R::SignIn, true},
      {"sign-in, capped", failed(K::SignIn, 6), 60, 1800, R::SignIn, true},
      {"sign-in, signed in again", signedInAgain(6), 60, 0, R::SignIn, true},
      {"sign-in, signed in, long max-age", signedInAgain(1), 3600, 0, R::SignIn, true},
      // The spread lengthens a failure's wait by up to a tenth; a server's
      // delay stays as it asked.
      {"spread, none", failed(K::NoAnswer, 4, 0, 0), 60, 300, R::Backoff, true},
      {"spread, half", failed(K::NoAnswer, 4, 0, 500), 60, 315, R::Backoff, true},
      {"spread, not of a server's delay", failed(K::RateLimited, 1, 1000, 500), 60, 1000,
       R::RetryAfter, false},
      // Right after a reset, even under a long max-age; never sooner than
      // half a minute after the attempt, and max-age when it comes first.
      {"reset", fresh({at(600)}), 3600, 605, R::Reset, true},
      {"reset, the earlier", fresh({at(7200), at(600)}), 3600, 605, R::Reset, true},
      {"reset, spread", fresh({at(600)}, 800), 3600, 609, R::Reset, true},
      {"reset, soon after the attempt", fresh({at(2)}), 3600, 30, R::Reset, true},
      {"reset, after max-age", fresh({at(600)}), 60, 60, R::MaxAge, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Instant justAfter = at(0, 1);
    const NextRequest next = nextRequest(c.last, c.maxAge, justAfter);
    const Instant expected = c.next == 0 ? justAfter : at(c.next);
    EXPECT_EQ(next.at.seconds, expected.seconds);
    EXPECT_EQ(next.at.nanos, expected.nanos);
    EXPECT_EQ(next.reason, c.reason);
    EXPECT_EQ(requestDue(c.last, RequestPolicy{c.maxAge, true}, justAfter), c.refreshAsks);
    // Due at that moment and not a nanosecond before.
    EXPECT_TRUE(requestDue(c.last, RequestPolicy{c.maxAge, false}, next.at));
    if (justAfter < next.at) {
      Instant before = next.at;
      before.nanos == 0 ? (before.seconds -= 1, before.nanos = 999'999'999) : --before.nanos;
      EXPECT_FALSE(requestDue(c.last, RequestPolicy{c.maxAge, false}, before));
    }
  }
}

TEST(Backoff, KindsFollowTheRecordsFailureTexts) {
  const struct {
    bool stale;
    Failure error;
    AttemptKind kind;
  } cases[] = {
      {false, Failure{}, K::Fresh},
      {true, exchangeFailed("https://x/u", "Could not resolve host"), K::NoAnswer},
      {true, exchangeFailed("https://x/u", "timed out"), K::NoAnswer},
      {true, childTimedOut("/bin/zu", 8000), K::NoAnswer},
      {true, unexpectedStatus(503), K::Troubled},
      {true, answerUnparsable(Failure{"bad"}), K::Troubled},
      {true, childExited("/bin/zu", 3), K::Troubled},
      {true, programNotFound("zentor-usage"), K::Troubled},
      {true, Failure{"something new"}, K::Troubled},
      {true, rateLimited(), K::RateLimited},
      {true, unauthorized(), K::SignIn},
      {true, noAccessToken(), K::SignIn},
      {true, credentialsUnparsable(Failure{"eof"}), K::SignIn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.text);
    EXPECT_EQ(attemptKindOf(c.stale, c.error.text), c.kind);
  }
}

}  // namespace
