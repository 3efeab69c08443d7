#include "status/history/history_compaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "status/history/history.h"
#include "status/history/history_line.h"

namespace {

constexpr std::int64_t kHour = 1'800'000'000 - 1'800'000'000 % (4 * kHourSeconds);
// Off the hour and off the 5-minute grid, so a sample exactly at a tier's
// line shares its coarser bucket with a slightly older one.
constexpr std::int64_t kNow = kHour + 32 * 60 + 30;
constexpr std::int64_t kMinute = 60;

// Resets that are no dates: nothing in them tells the time, and they never
// change, so the steps alone decide.
HistorySample at(std::int64_t ago, std::int64_t fiveHour, std::int64_t sevenDay) {
  HistorySample s;
  s.fetchedAt = kNow - ago;
  s.fiveHour = SampleWindow{fiveHour, "in five hours", std::nullopt};
  s.sevenDay = SampleWindow{sevenDay, "in a week", std::nullopt};
  return s;
}

std::vector<std::int64_t> agesOf(const std::vector<HistorySample>& kept) {
  std::vector<std::int64_t> ages;
  for (const HistorySample& s : kept) ages.push_back(kNow - s.fetchedAt);
  return ages;
}

TEST(HistoryCompaction, ASampleAtATiersLineBelongsToTheFinerSide) {
  const struct {
    const char* name;
    std::vector<std::int64_t> ages;  // oldest first
    std::vector<std::int64_t> kept;
  } cases[] = {
      // The older one shares a step with the one at the line: the step stays
      // on the finer side whole.
      {"a day old is kept whole", {kDaySeconds + 90, kDaySeconds}, {kDaySeconds + 90, kDaySeconds}},
      {"8 days old keeps its 5 minutes",
       {8 * kDaySeconds + 10 * kMinute, 8 * kDaySeconds},
       {8 * kDaySeconds + 10 * kMinute, 8 * kDaySeconds}},
      {"32 days old shares its hour with the older one",
       {32 * kDaySeconds + 10 * kMinute, 32 * kDaySeconds},
       {32 * kDaySeconds + 10 * kMinute}},
      {"400 days old is kept", {400 * kDaySeconds + 1, 400 * kDaySeconds}, {400 * kDaySeconds}},
      {"a step the line runs through",
       {kDaySeconds + 90, kDaySeconds + 1},
       {kDaySeconds + 90, kDaySeconds + 1}},
      // A step wholly past a line is one sample, at the time its figures
      // were first seen (the same in both).
      {"past a day",
       {kDaySeconds + 10 * kMinute, kDaySeconds + 8 * kMinute},
       {kDaySeconds + 10 * kMinute}},
      {"past 8 days",
       {8 * kDaySeconds + 50 * kMinute, 8 * kDaySeconds + 35 * kMinute},
       {8 * kDaySeconds + 50 * kMinute}},
      {"past 32 days",
       {32 * kDaySeconds + 4 * kHourSeconds, 32 * kDaySeconds + 3 * kHourSeconds},
       {32 * kDaySeconds + 4 * kHourSeconds}},
      // Written under a clock that was ahead: kept as they are.
      {"from the future", {-kMinute, -2 * kMinute + 30}, {-kMinute, -2 * kMinute + 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HistorySample> samples;
    for (std::int64_t ago : c.ages) samples.push_back(at(ago, 1, 1));
    EXPECT_EQ(agesOf(compactSamples(samples, kNow, 1 << 20)), c.kept);
  }
}

TEST(HistoryCompaction, ABucketKeepsTheHighestFigureOfEachWindow) {
  constexpr std::int64_t kOld = 8 * kDaySeconds + 2 * kHourSeconds;  // in the hourly tier
  std::vector<HistorySample> samples = {
      at(kOld + 32 * kMinute, 10, 40),  // one hour, three samples
      at(kOld + 12 * kMinute, 30, 20),
      at(kOld - 8 * kMinute, 20, 30),
      at(kOld - 28 * kMinute, 5, 5),  // the next hour
      at(60, 52, 50),
  };
  samples[2].sevenDay.reset();  // a window missing from one sample
  std::vector<HistorySample> kept = compactSamples(samples, kNow, 1 << 20);
  ASSERT_EQ(kept.size(), 3u);
  // When the last window to get there first reached its highest: the
  // five-hour's 30.
  EXPECT_EQ(kept[0].fetchedAt, kNow - kOld - 12 * kMinute);
  EXPECT_EQ(kept[0].fiveHour->utilization, 30);
  EXPECT_EQ(kept[0].sevenDay->utilization, 40);
  EXPECT_EQ(kept[1].fiveHour->utilization, 5);
  EXPECT_EQ(kept[2].fiveHour->utilization, 52);

  // On a tie the later sample's reset stays: it is the newer word.
  const std::int64_t reset = kNow - kOld + kHourSeconds;
  auto dated = [&](std::int64_t ago, std::int64_t shift) {
    HistorySample s = at(ago, 30, 40);
    s.fiveHour->reset = reset + shift;
    s.fiveHour->resetsAt = formatTimestamp(Instant{reset + shift, 0});
    s.sevenDay->reset = reset + kDaySeconds + shift;
    s.sevenDay->resetsAt = formatTimestamp(Instant{reset + kDaySeconds + shift, 0});
    return s;
  };
  samples = {dated(kOld + 12 * kMinute, 0), dated(kOld + 2 * kMinute, 4)};
  kept = compactSamples(samples, kNow, 1 << 20);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].fetchedAt, kNow - kOld - 12 * kMinute);
  EXPECT_EQ(kept[0].fiveHour->reset, reset + 4);
  EXPECT_EQ(kept[0].sevenDay->reset, reset + kDaySeconds + 4);
}

TEST(HistoryCompaction, DropsTheOldestWhenOverBudget) {
  std::vector<HistorySample> samples;
  for (int i = 0; i < 10; ++i) samples.push_back(at(600 * (10 - i), i, i));
  const std::size_t line = encodeSampleLine(samples[0]).size();
  const std::size_t budget = historyHeaderLine().size() + 4 * line;
  std::vector<HistorySample> kept = compactSamples(samples, kNow, budget);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept.front().fiveHour->utilization, 6);
  EXPECT_EQ(kept.back().fiveHour->utilization, 9);
}

// 410 days with a new figure every minute, the most the default -max-age
// writes: the tiers fit the budget without the oldest having to go.
TEST(HistoryCompaction, TiersFitTheBudgetAtOneSampleAMinute) {
  std::vector<HistorySample> samples;
  for (std::int64_t ago = 410 * kDaySeconds; ago >= 0; ago -= kMinute) {
    HistorySample s = at(ago, ago / kMinute % 100, ago / kMinute % 91);
    // Reset texts as long as the record's.
    s.fiveHour->resetsAt = "2027-01-15T10:00:00.123456+00:00";
    s.sevenDay->resetsAt = "2027-01-20T10:00:00.123456+00:00";
    samples.push_back(std::move(s));
  }
  std::vector<HistorySample> kept = compactSamples(samples, kNow, kHistoryCompactedBytes);
  std::size_t bytes = historyHeaderLine().size();
  for (const HistorySample& s : kept) bytes += encodeSampleLine(s).size();
  EXPECT_LE(bytes, kHistoryCompactedBytes);
  ASSERT_FALSE(kept.empty());
  EXPECT_GT(kNow - kept.front().fetchedAt, 400 * kDaySeconds - 4 * kHourSeconds);
  // Per tier: how many samples it holds (each bucket's last, plus the one
  // that ends just inside the tier's line).
  std::size_t counts[std::size(kHistoryTiers)] = {};
  for (const HistorySample& s : kept) {
    for (std::size_t i = 0; i < std::size(kHistoryTiers); ++i) {
      if (kNow - s.fetchedAt <= kHistoryTiers[i].upToAge) {
        ++counts[i];
        break;
      }
    }
  }
  EXPECT_EQ(counts[0], 24u * 60 + 1);
  // The step a line runs through keeps the finer side's samples, up to 12.
  EXPECT_NEAR(static_cast<double>(counts[1]), 7 * 24 * 12, 12);
  EXPECT_NEAR(static_cast<double>(counts[2]), 24 * 24, 12);
  EXPECT_NEAR(static_cast<double>(counts[3]), 368 * 6, 12);
}

TEST(HistoryCompaction, CountsFromATimeNoWrongClockCanMove) {
  constexpr std::int64_t kT = 1'800'000'000;
  auto written = [](std::vector<std::int64_t> times) {
    std::vector<HistorySample> samples;
    for (std::int64_t t : times) samples.push_back(HistorySample{kT + t, {}, {}});
    return samples;
  };
  // Fetched with the clock `wrong` off, two hours into a five-hour window
  // and three days into a week.
  auto fresh = [](std::int64_t wrong, bool dated) {
    HistorySample s{kT + wrong, {}, {}};
    const std::int64_t five = kT + 3 * kHourSeconds, week = kT + 4 * kDaySeconds;
    s.fiveHour = SampleWindow{40, formatTimestamp(Instant{five, 0}),
                              dated ? std::optional<std::int64_t>(five) : std::nullopt};
    s.sevenDay = SampleWindow{20, formatTimestamp(Instant{week, 0}),
                              dated ? std::optional<std::int64_t>(week) : std::nullopt};
    return s;
  };
  // The earliest its resets allow: its five-hour window's start, less the
  // wobble allowed.
  constexpr std::int64_t kEarliest = -2 * kHourSeconds - kSameResetSeconds;
  const struct {
    const char* name;
    std::vector<std::int64_t> written;  // file order
    std::int64_t wrong;
    bool dated;
    std::int64_t now;
  } cases[] = {
      {"a right clock", {-240, -180, -120, -60}, 0, true, 0},
      {"an hour late by its clock: still right", {}, kHourSeconds, true, kHourSeconds},
      {"a clock ahead", {-240, -180, -120, -60}, 30 * kDaySeconds, true, kEarliest},
      {"a clock far ahead, and before", {800 * kDaySeconds}, 800 * kDaySeconds, true, kEarliest},
      {"a clock far behind", {-240, -180, -120, -60}, -800 * kDaySeconds, true, kEarliest},
      {"a clock ahead by a day", {-240}, kDaySeconds, true, kEarliest},
      // Nothing to tell the time by but the last samples written.
      {"no dates, a clock ahead now", {-240, -180, -120, -60}, 30 * kDaySeconds, false, -120},
      {"no dates, a clock behind now", {-240, -180, -120, -60}, -800 * kDaySeconds, false, -180},
      {"no dates, ahead for the last call", {-240, -180, -120, 800 * kDaySeconds}, 0, false, -120},
      {"no dates, ahead for the last two calls",
       {-240, -180, 30 * kDaySeconds, 30 * kDaySeconds + 60},
       0,
       false,
       0},
      {"no dates, behind for the last two calls",
       {-240, -180, -800 * kDaySeconds, -800 * kDaySeconds + 60},
       0,
       false,
       -240},
      {"no dates, none written", {}, 30 * kDaySeconds, false, 30 * kDaySeconds},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HistorySample> samples = written(c.written);
    EXPECT_EQ(compactionTime(fresh(c.wrong, c.dated), samples), kT + c.now);
  }
}

}  // namespace
