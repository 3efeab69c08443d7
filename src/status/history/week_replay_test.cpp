#include "status/history/week_replay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "status/history/week_pace.h"

namespace {

constexpr std::int64_t kMonday = 1'793'577'600;  // Mon 2 Nov 2026 00:00 UTC
constexpr std::int64_t kWeek = 7 * kDaySeconds;

int utc(std::int64_t t) { return hourOfWeekAt(t, 0); }

// Weekdays from 9 to 17 UTC, a point each half hour, the window resetting
// each Monday at 00:00; from `from` for `weeks` weeks.
std::vector<HistorySample> worker(std::int64_t from, int weeks) {
  std::vector<HistorySample> samples;
  std::int64_t u = 0;
  for (std::int64_t t = from; t < from + weeks * kWeek; t += kHourSeconds / 2) {
    const std::int64_t sinceMonday = (t - kMonday) % kWeek;
    if (sinceMonday == 0) u = 0;
    const int h = utc(t);
    if (h < 5 * 24 && h % 24 >= 9 && h % 24 < 17) ++u;
    HistorySample s;
    s.fetchedAt = t;
    s.sevenDay = SampleWindow{u, "", t - sinceMonday + kWeek};
    samples.push_back(s);
  }
  return samples;
}

TEST(WeekReplay, LearnsOnlyFromWhatCameBeforeEachDay) {
  const std::vector<HistorySample> samples = worker(kMonday, 6);
  auto replay = std::make_shared<WeekReplay>(WeekReplay{utc, {}, {}});
  // As a replay reads them: up to the Sunday after the window replayed.
  for (const HistorySample& s : samples) {
    if (s.fetchedAt < kMonday + 5 * kWeek - kHourSeconds) takeReplaySample(*replay, s);
  }
  const PaceProjection week = weekProjectionOf(replay);
  // Friday 18:00 of the fifth week, the window resetting on Monday.
  const std::int64_t friday = kMonday + 4 * kWeek + 4 * kDaySeconds + 18 * kHourSeconds;
  const Instant reset{kMonday + 5 * kWeek, 0};
  const Pace p = week(80, reset, Instant{friday, 0}, WindowKind::SevenDay, {});
  EXPECT_EQ(p.source, PaceSource::Week);
  EXPECT_EQ(p.projected, 80);  // no weekend use
  // What came after the day changes nothing.
  std::vector<HistorySample> past(samples.begin(), samples.begin() + (4 * 7 + 4) * 48);
  ASSERT_LT(past.back().fetchedAt, friday - 18 * kHourSeconds);
  const std::optional<WeekProfile> learned =
      learnWeekProfile(past, friday - 18 * kHourSeconds, utc);
  ASSERT_TRUE(learned);
  const Pace direct =
      weekPaceOf(80, reset, Instant{friday, 0}, WindowKind::SevenDay, {}, *learned, utc);
  EXPECT_EQ(p.projected, direct.projected);
  EXPECT_EQ(p.runsOutAt, direct.runsOutAt);
  // Five weeks and a day are all it keeps.
  EXPECT_LT(replay->kept.size(), samples.size());
  EXPECT_LE(replay->kept.back().fetchedAt - replay->kept.front().fetchedAt,
            (kProfileDays + 9) * kDaySeconds);
  // In the third week there are not yet three weeks before: today's pace.
  const std::int64_t early = kMonday + 2 * kWeek + 2 * kDaySeconds + 12 * kHourSeconds;
  const Pace first =
      week(40, Instant{kMonday + 3 * kWeek, 0}, Instant{early, 0}, WindowKind::SevenDay, {});
  EXPECT_EQ(first.source, PaceSource::Recent);
  EXPECT_EQ(first.projected,
            paceOf(40, Instant{kMonday + 3 * kWeek, 0}, Instant{early, 0}, WindowKind::SevenDay, {})
                .projected);
}

}  // namespace
