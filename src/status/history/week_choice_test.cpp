#include "status/history/week_choice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::int64_t kMonday = 1'793'577'600;  // Mon 2 Nov 2026 00:00 UTC
constexpr std::int64_t kWeek = 7 * kDaySeconds;

int utc(std::int64_t t) { return hourOfWeekAt(t, 0); }

// `weeks` weeks from kMonday, a sample each half hour, the week's window
// resetting each Monday at 00:00: a point each half hour of work, on
// weekdays from 9 to 17 (`weekdaysOnly`) or on every day.
std::vector<HistorySample> user(int weeks, bool weekdaysOnly) {
  std::vector<HistorySample> samples;
  std::int64_t u = 0;
  for (std::int64_t t = kMonday; t < kMonday + weeks * kWeek; t += kHourSeconds / 2) {
    const std::int64_t sinceMonday = (t - kMonday) % kWeek;
    if (sinceMonday == 0) u = 0;
    const int h = utc(t);
    if ((!weekdaysOnly || h < 5 * 24) && h % 24 >= 9 && h % 24 < 17) ++u;
    HistorySample s;
    s.fetchedAt = t;
    s.sevenDay = SampleWindow{u, "", t - sinceMonday + kWeek};
    samples.push_back(s);
  }
  return samples;
}

TEST(WeekChoice, TheWeekIsChosenWhereItWasCloser) {
  const struct {
    const char* name;
    int weeks;
    bool weekdaysOnly;
    PaceSource want;
  } cases[] = {
      // Quiet weekends read as a coming shortfall by today's pace.
      {"weekday worker, eight weeks", 8, true, PaceSource::Week},
      // No profile before three weeks: the week's replay is today's.
      {"weekday worker, three weeks", 3, true, PaceSource::Recent},
  };
  for (const auto& c : cases) {
    const std::vector<HistorySample> samples = user(c.weeks, c.weekdaysOnly);
    const std::int64_t now = samples.back().fetchedAt + 60;
    PaceReplays replays = startPaceReplays(now, 400, utc);
    for (const HistorySample& s : samples) takeSample(replays, s);
    const Accuracy a = finishPaceReplays(std::move(replays));
    const KindAccuracy& seven = a.kinds[slotOf(WindowKind::SevenDay)];
    EXPECT_EQ(seven.paceFrom, c.want) << c.name;
    ASSERT_GT(seven.windows, 0) << c.name;
    for (const PointAccuracy& p : seven.points) {
      ASSERT_TRUE(p.meanError && p.weekMeanError) << c.name;
      if (c.want == PaceSource::Week) {
        EXPECT_LT(*p.weekMeanError, *p.meanError) << c.name << " at " << p.at;
      } else {
        EXPECT_DOUBLE_EQ(*p.weekMeanError, *p.meanError) << c.name << " at " << p.at;
      }
    }
  }
}

}  // namespace
