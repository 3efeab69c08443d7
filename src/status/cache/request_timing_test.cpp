#include "status/cache/request_timing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

constexpr std::int64_t kT = 1'800'000'000;  // the attempt's second

LastAttempt attempt(bool stale, std::int64_t retryAfter = 0, std::int32_t nanos = 0) {
  return LastAttempt{Instant{kT, nanos}, stale, retryAfter};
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

}  // namespace
