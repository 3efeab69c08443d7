/*
 * Checks paceOf, which takes a window's figure, its reset, the fetch time and the sample history,
 * and returns a projected figure at the reset, when the figure would reach 100 before the reset,
 * and the two hourly rates it chooses between. Each table row goes through paceOf for the
 * five-hour window. Separate tests cover the seven-day window's day-long look-back and the rates
 * it exposes. The helpers build samples that hold just one window, so a sample of the other kind
 * stands for a window the pace must pass over.
 */
#include "status/history/pace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

constexpr std::int64_t kStart = 1'800'000'000;  // the window's start
constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kFiveHours = 5 * kHour;
constexpr std::int64_t kWeek = 7 * kDay;

// The reset goes in both as formatted text and as seconds, both taken from one instant so the two
// forms agree.
HistorySample sample(WindowKind kind, std::int64_t at, std::int64_t utilization,
                     std::int64_t reset) {
  HistorySample s;
  s.fetchedAt = at;
  SampleWindow w{utilization, formatTimestamp(Instant{reset, 0}), reset};
  (kind == WindowKind::FiveHour ? s.fiveHour : s.sevenDay) = w;
  return s;
}

HistorySample five(std::int64_t at, std::int64_t utilization, std::int64_t reset) {
  return sample(WindowKind::FiveHour, at, utilization, reset);
}

// Most rows fetch 2 h into a window that resets at 5 h. 40 points in 2 h is 20 an hour, and 40 +
// 20 x 3 h left gives 100. At 50 the rate is 25, which gives 125, and the 50 left run out 2 h on.
// At 70, 35 an hour projects 175, and the 30 left last 30/35 h, or 3085.7 s, which rounds up to
// 3086.
TEST(Pace, FollowsEveryRule) {
  const std::int64_t reset = kStart + kFiveHours;
  const std::int64_t fetched = kStart + 2 * kHour;  // 3 h left
  // A sample an hour back sets the recent rate. At 35 it is 5 an hour, projecting 40 + 5 x 3 = 55.
  // At 10 it is 30, above the average 20, so the average's 100 stands. A falling figure gives 0,
  // projecting 40. The sample used is the latest one fetched at or before an hour back, of the
  // same window kind, with a reset no more than five minutes from the current one.
  const struct {
    const char* name;
    std::int64_t utilization;
    std::optional<std::int64_t> reset;
    std::int64_t fetched;
    std::vector<HistorySample> history;
    std::optional<std::int64_t> projected;
    std::optional<std::int64_t> runsOutAt;
  } cases[] = {
      // No pace.
      {"reset not a date", 40, std::nullopt, fetched, {}, std::nullopt, std::nullopt},
      {"reset at the fetch", 40, fetched, fetched, {}, std::nullopt, std::nullopt},
      {"reset before the fetch", 40, fetched - 1, fetched, {}, std::nullopt, std::nullopt},
      {"reset further than a window",
       0,
       fetched + kFiveHours + 1,
       fetched,
       {},
       std::nullopt,
       std::nullopt},
      {"window just begun", 1, fetched + kFiveHours, fetched, {}, std::nullopt, std::nullopt},
      {"under 15 minutes in",
       5,
       kStart + kFiveHours,
       kStart + 15 * kMinute - 1,
       {},
       std::nullopt,
       std::nullopt},
      {"15 minutes in", 5, kStart + kFiveHours, kStart + 15 * kMinute, {}, 100, std::nullopt},
      // Without a sample an hour back the average rate is all there is.
      {"average, runs out exactly at the reset", 40, reset, fetched, {}, 100, std::nullopt},
      {"average, runs out before", 50, reset, fetched, {}, 125, fetched + 2 * kHour},
      {"runs out rounded up to the second", 70, reset, fetched, {}, 175, fetched + 3086},
      {"no usage at all", 0, reset, fetched, {}, 0, std::nullopt},
      // A burst in the last hour is capped at the window's average.
      {"burst capped", 40, reset, fetched, {five(fetched - kHour, 10, reset)}, 100, std::nullopt},
      {"slower lately", 40, reset, fetched, {five(fetched - kHour, 35, reset)}, 55, std::nullopt},
      {"falling figure", 40, reset, fetched, {five(fetched - kHour, 50, reset)}, 40, std::nullopt},
      {"flat lately", 40, reset, fetched, {five(fetched - kHour, 40, reset)}, 40, std::nullopt},
      // Which sample gives the figure an hour back.
      {"latest before an hour back",
       40,
       reset,
       fetched,
       {five(fetched - kHour - 5, 35, reset), five(fetched - kHour - 600, 5, reset)},
       55,
       std::nullopt},
      {"too recent to count",
       40,
       reset,
       fetched,
       {five(fetched - kHour + 1, 35, reset)},
       100,
       std::nullopt},
      {"reset a few minutes off: same window",
       40,
       reset,
       fetched,
       {five(fetched - kHour, 35, reset + 5 * kMinute)},
       55,
       std::nullopt},
      {"other reset: another window",
       40,
       reset,
       fetched,
       {five(fetched - kHour, 35, reset + 5 * kMinute + 1)},
       100,
       std::nullopt},
      {"other kind of window",
       40,
       reset,
       fetched,
       {sample(WindowKind::SevenDay, fetched - kHour, 35, reset)},
       100,
       std::nullopt},
      // At or past the limit there is nowhere to head for until the reset.
      {"at the limit", 100, reset, fetched, {}, std::nullopt, std::nullopt},
      {"past the limit",
       120,
       reset,
       fetched,
       {five(fetched - kHour, 120, reset)},
       std::nullopt,
       std::nullopt},
      {"figure out of all proportion",
       INT64_MAX / 2,
       reset,
       fetched,
       {},
       std::nullopt,
       std::nullopt},
      {"negative figure out of all proportion",
       INT64_MIN / 2,
       reset,
       fetched,
       {},
       std::nullopt,
       std::nullopt},
  };
  // A pace needs at least 15 minutes of the window gone and a reset no further than one window
  // ahead. 15 minutes is a twentieth of five hours, just as 8 h 24 min is a twentieth of a week.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An absent reset stands for a reset that is no date.
    std::optional<Instant> resetInstant;
    if (c.reset) resetInstant = Instant{*c.reset, 0};
    Pace p =
        paceOf(c.utilization, resetInstant, Instant{c.fetched, 0}, WindowKind::FiveHour, c.history);
    EXPECT_EQ(p.projected, c.projected);
    // ASSERT ends the test on a mismatch, so the dereference below only reads a present run-out.
    ASSERT_EQ(p.runsOutAt.has_value(), c.runsOutAt.has_value());
    if (c.runsOutAt) {
      EXPECT_EQ(p.runsOutAt->seconds, *c.runsOutAt);
    }
  }
}

// Only the sample a day back shapes the week's recent rate; the one an hour back would give
// another figure.
TEST(Pace, WeekLooksBackADay) {
  const std::int64_t reset = kStart + kWeek;
  const std::int64_t fetched = kStart + 3 * kDay + 12 * kHour;  // half way
  auto seven = [&](std::int64_t at, std::int64_t utilization) {
    return sample(WindowKind::SevenDay, at, utilization, reset);
  };
  // 5 points in the last day against 10 a day on average: 35 + 5 * 3.5 =
  // 52.5, rounded half away from zero.
  std::vector<HistorySample> history = {seven(fetched - kDay, 30), seven(fetched - kHour, 34)};
  Pace p = paceOf(35, Instant{reset, 0}, Instant{fetched, 0}, WindowKind::SevenDay, history);
  EXPECT_EQ(p.projected, 53);
  EXPECT_FALSE(p.runsOutAt);

  // The first 8 h 24 min of a week are too early.
  EXPECT_FALSE(paceOf(10, Instant{reset, 0}, Instant{kStart + 8 * kHour + 24 * kMinute - 1, 0},
                      WindowKind::SevenDay, {})
                   .projected);
  // A burst in the last day: capped at the average, which runs out at day 7 less 12 h.
  history = {seven(fetched - kDay, 5)};
  // With 5 a day back, the last day rose 45, above the average of 50 / 3.5 days. So the average
  // holds and projects 50 + 50 = 100, which reaches the limit only at the reset and is no run-out.
  p = paceOf(50, Instant{reset, 0}, Instant{fetched, 0}, WindowKind::SevenDay, history);
  EXPECT_EQ(p.projected, 100);
  EXPECT_FALSE(p.runsOutAt);
  // At 60 the average is 60 / 3.5 a day. The 40 left take 40 x 3.5 / 60 = 2 1/3 days, which is 2 d
  // 8 h.
  p = paceOf(60, Instant{reset, 0}, Instant{fetched, 0}, WindowKind::SevenDay, history);
  EXPECT_EQ(p.projected, 120);
  ASSERT_TRUE(p.runsOutAt);
  EXPECT_EQ(p.runsOutAt->seconds, fetched + 2 * kDay + 8 * kHour);
}

TEST(Pace, ExposesTheRatesItChoosesFrom) {
  // Both rates in points an hour, whichever the projection took: the live
  // view shows them beside it.
  const std::int64_t reset = kStart + kFiveHours;
  const std::int64_t fetched = kStart + 2 * kHour;  // 40 points in 2 h: 20 an hour
  const struct {
    const char* name;
    std::int64_t utilization;
    std::vector<HistorySample> history;
    std::optional<double> average, recent;
  } cases[] = {
      {"no sample an hour back", 40, {}, 20, std::nullopt},
      {"slower lately", 40, {five(fetched - kHour, 35, reset)}, 20, 5},
      {"burst: shown, though capped", 40, {five(fetched - kHour, 10, reset)}, 20, 30},
      {"falling figure: no negative rate", 40, {five(fetched - kHour, 50, reset)}, 20, 0},
      {"at the limit: no pace, no rates",
       100,
       {five(fetched - kHour, 50, reset)},
       std::nullopt,
       std::nullopt},
  };
  // For the burst, 10 an hour back gives a recent 30 an hour, reported though the projection used
  // 20. For the falling figure, 50 to 40 gives 0 rather than -10.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Pace p = paceOf(c.utilization, Instant{reset, 0}, Instant{fetched, 0},
                          WindowKind::FiveHour, c.history);
    EXPECT_EQ(p.averagePerHour, c.average);
    EXPECT_EQ(p.recentPerHour, c.recent);
  }
  // Too early for a pace: no rates either.
  const Pace early =
      paceOf(1, Instant{reset, 0}, Instant{kStart + 60, 0}, WindowKind::FiveHour, {});
  // One minute in is under the 15-minute minimum.
  EXPECT_FALSE(early.averagePerHour);
}

}  // namespace
