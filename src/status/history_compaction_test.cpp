/*
 * Checks compactSamples' age rules and byte budget against samples placed at fixed offsets before
 * a fixed now.
 */
#include "status/history_compaction.h"

#include <gtest/gtest.h>

#include <vector>

#include "status/history_line.h"

namespace {

// Rounded down to the hour, so kNow - kOld lands on an hour boundary and the samples 0, 1200 and
// 2400 s after it share one hour.
constexpr std::int64_t kNow = 1'800'000'000 - 1'800'000'000 % kHourSeconds;  // on the hour

HistorySample at(std::int64_t ago, std::int64_t fiveHour, std::int64_t sevenDay) {
  HistorySample s;
  s.fetchedAt = kNow - ago;
  s.fiveHour = SampleWindow{fiveHour, "2027-01-15T10:00:00Z", kNow};
  s.sevenDay = SampleWindow{sevenDay, "2027-01-20T10:00:00Z", kNow};
  return s;
}

TEST(HistoryCompaction, KeepsRecentDaysWholeAndOlderHoursAtTheirHighest) {
  constexpr std::int64_t kOld = kKeepEverySampleSeconds + 5 * kHourSeconds;
  std::vector<HistorySample> samples = {
      at(kKeepAnySampleSeconds + 1, 1, 1),  // too old for anything
      at(kOld, 10, 40),                     // one hour, three samples
      at(kOld - 1200, 30, 20),
      at(kOld - 2400, 20, 30),
      at(kOld - 3600, 5, 5),                     // the next hour
      at(kKeepEverySampleSeconds - 60, 50, 50),  // kept whole from here
      at(kKeepEverySampleSeconds - 120, 51, 50),
      at(60, 52, 50),
  };
  samples[3].sevenDay.reset();  // a window missing from one sample
  std::vector<HistorySample> kept = compactSamples(samples, kNow, 1 << 20);
  ASSERT_EQ(kept.size(), 5u);
  EXPECT_EQ(kept[0].fetchedAt, kNow - kOld + 2400);  // the hour's last sample
  // The five-hour 30 and the seven-day 40 come from different samples of the hour; the sample
  // without a seven-day window leaves 40 in place.
  EXPECT_EQ(kept[0].fiveHour->utilization, 30);
  EXPECT_EQ(kept[0].sevenDay->utilization, 40);
  EXPECT_EQ(kept[1].fiveHour->utilization, 5);
  // The last three samples, 50, 51 and 52, are kept whole at indices 2 to 4.
  for (std::size_t i = 2; i < kept.size(); ++i)
    EXPECT_EQ(kept[i].fiveHour->utilization, static_cast<std::int64_t>(48 + i));
}

TEST(HistoryCompaction, DropsTheOldestWhenOverBudget) {
  std::vector<HistorySample> samples;
  for (int i = 0; i < 10; ++i) samples.push_back(at(600 * (10 - i), i, i));
  const std::size_t line = encodeSampleLine(samples[0]).size();
  // Room for the header and four lines of the first line's length; compaction keeps the four
  // newest, figures 6 to 9.
  const std::size_t budget = historyHeaderLine().size() + 4 * line;
  std::vector<HistorySample> kept = compactSamples(samples, kNow, budget);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept.front().fiveHour->utilization, 6);
  EXPECT_EQ(kept.back().fiveHour->utilization, 9);
}

}  // namespace
