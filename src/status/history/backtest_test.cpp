#include "status/history/backtest.h"
#include "status/history/sample_testing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr std::int64_t kStart = 1'800'000'000;
constexpr std::int64_t kFiveHours = 5 * kHourSeconds;

// A projection easy to check by hand: the window's average rate so far
// carried to its reset, "limit at" said above 100.
Pace averagePace(std::int64_t utilization, std::optional<Instant> reset, Instant fetchedAt,
                 WindowKind kind, std::span<const HistorySample>) {
  Pace pace;
  const std::int64_t length = windowLength(kind);
  const std::int64_t passed = length - (reset->seconds - fetchedAt.seconds);
  pace.projected = utilization * length / passed;
  if (*pace.projected > 100) pace.runsOutAt = Instant{fetchedAt.seconds + 1, 0};
  return pace;
}

// One window of `kind` starting at `start`: its figures at a quarter, half
// and three quarters of it, then the one it ends with, shortly before its
// reset.
struct Figures {
  std::int64_t q25, q50, q75, last;
};
void addWindow(std::vector<HistorySample>& out, WindowKind kind, std::int64_t start, Figures f) {
  const std::int64_t length = windowLength(kind);
  const std::int64_t reset = start + length;
  out.push_back(oneWindowSample(kind, start + length / 4, f.q25, reset));
  out.push_back(oneWindowSample(kind, start + length / 2, f.q50, reset));
  out.push_back(oneWindowSample(kind, start + length * 3 / 4, f.q75, reset));
  out.push_back(oneWindowSample(kind, reset - 60, f.last, reset));
}

std::vector<HistorySample> fiveHourWindows(const std::vector<Figures>& windows) {
  std::vector<HistorySample> out;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    addWindow(out, WindowKind::FiveHour, kStart + static_cast<std::int64_t>(i) * kFiveHours,
              windows[i]);
  }
  return out;
}

const KindAccuracy& fiveHour(const Accuracy& a) { return a.kinds[slotOf(WindowKind::FiveHour)]; }
const KindAccuracy& sevenDay(const Accuracy& a) { return a.kinds[slotOf(WindowKind::SevenDay)]; }

// Long after every window, with every window inside the days asked for.
constexpr std::int64_t kLater = kStart + 400 * kDaySeconds;
Accuracy replayed(const std::vector<HistorySample>& samples, std::int64_t now = kLater,
                  std::int64_t days = 400) {
  return backtest(samples, now, days, averagePace);
}

TEST(Backtest, ErrorsAndRunOutWarningsOfEachWindow) {
  const struct {
    const char* name;
    std::vector<Figures> windows;
    std::array<double, 3> mean;
    std::array<double, 3> p90;
    RunOutCount runOut;
  } cases[] = {
      // Projected 40 at every point.
      {"on pace throughout", {{10, 20, 30, 40}}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      // Projected 100, 80, 60; ends at 45.
      {"slows down", {{25, 40, 45, 45}}, {55, 35, 15}, {55, 35, 15}, {0, 0, 0}},
      // Projected 120 throughout, said, and it reached the limit: a window
      // stops there, so that is no error.
      {"runs out as said", {{30, 60, 90, 100}}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}},
      // Projected 120 (so 100), 80, 60.
      {"said, never reached", {{30, 40, 45, 50}}, {50, 30, 10}, {50, 30, 10}, {0, 0, 1}},
      {"reached, never said", {{10, 20, 30, 100}}, {60, 60, 60}, {60, 60, 60}, {0, 1, 0}},
      // Absolute errors at each point 0, 10 and 20: the 90th percentile
      // lies between the two largest.
      {"three windows",
       {{10, 20, 30, 40}, {10, 20, 30, 50}, {10, 20, 30, 60}},
       {10, 10, 10},
       {18, 18, 18},
       {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const KindAccuracy k = fiveHour(replayed(fiveHourWindows(c.windows)));
    EXPECT_EQ(k.windows, static_cast<std::int64_t>(c.windows.size()));
    for (std::size_t p = 0; p < 3; ++p) {
      EXPECT_EQ(k.points[p].at, kReplayPercents[p]);
      EXPECT_EQ(k.points[p].windows, static_cast<std::int64_t>(c.windows.size()));
      ASSERT_TRUE(k.points[p].meanError);
      EXPECT_DOUBLE_EQ(*k.points[p].meanError, c.mean[p]);
      EXPECT_DOUBLE_EQ(*k.points[p].p90Error, c.p90[p]);
      EXPECT_FALSE(k.points[p].rangeCoverage);  // too few windows for a range
      EXPECT_FALSE(k.points[p].range);
    }
    EXPECT_EQ(k.runOut.hits, c.runOut.hits);
    EXPECT_EQ(k.runOut.misses, c.runOut.misses);
    EXPECT_EQ(k.runOut.falseAlarms, c.runOut.falseAlarms);
  }
}

TEST(Backtest, OnlyCompleteWindowsOfTheDaysAsked) {
  std::vector<HistorySample> samples = fiveHourWindows({{10, 20, 30, 40}, {10, 20, 30, 40}});
  const std::int64_t secondReset = kStart + 2 * kFiveHours;
  // The last window is complete once its reset has passed, not before.
  EXPECT_EQ(fiveHour(replayed(samples, secondReset - 1)).windows, 1);
  EXPECT_EQ(fiveHour(replayed(samples, secondReset)).windows, 2);
  // A window that reset before the days asked for is left out.
  EXPECT_EQ(fiveHour(replayed(samples, kStart + kFiveHours + kDaySeconds + 1, 1)).windows, 1);
  // Samples from a clock that was ahead are not taken.
  EXPECT_EQ(fiveHour(replayed(samples, kStart + kFiveHours + 60)).windows, 1);

  // A history that began late in a window replays what it saw.
  std::vector<HistorySample> late(samples.begin() + 2, samples.begin() + 4);
  const KindAccuracy k = fiveHour(replayed(late));
  EXPECT_EQ(k.windows, 1);
  EXPECT_EQ(k.points[0].windows, 0);
  EXPECT_EQ(k.points[1].windows, 0);
  EXPECT_EQ(k.points[2].windows, 1);
  EXPECT_FALSE(k.points[0].meanError);
}

TEST(Backtest, WindowsEndWhereTheirPeriodEnds) {
  std::vector<HistorySample> samples;
  const std::int64_t reset = kStart + kFiveHours;
  // The reset wobbles by seconds: one window. A reset that moves earlier
  // as the figure falls (the window began again) ends the window at its
  // last sample before.
  samples.push_back(oneWindowSample(WindowKind::FiveHour, kStart + kFiveHours / 4, 10, reset));
  samples.push_back(oneWindowSample(WindowKind::FiveHour, kStart + kFiveHours / 2, 20, reset + 30));
  samples.push_back(
      oneWindowSample(WindowKind::FiveHour, kStart + kFiveHours / 2 + 600, 0, reset - 3600));
  const KindAccuracy k = fiveHour(replayed(samples));
  EXPECT_EQ(k.windows, 2);
  // The first: projected 40 and 40, ended at 20.
  EXPECT_EQ(k.points[0].windows, 1);
  EXPECT_DOUBLE_EQ(*k.points[0].meanError, 20);

  // A reset the service moved later within the period, the figure still
  // rising, is the same window: it ends at its last sample, 45.
  std::vector<HistorySample> moved(samples.begin(), samples.begin() + 2);
  moved.push_back(
      oneWindowSample(WindowKind::FiveHour, kStart + kFiveHours / 2 + 600, 30, reset + 1800));
  moved.push_back(oneWindowSample(WindowKind::FiveHour, reset + 1700, 45, reset + 1800));
  const KindAccuracy once = fiveHour(replayed(moved));
  EXPECT_EQ(once.windows, 1);
  EXPECT_DOUBLE_EQ(*once.points[0].meanError, 5);
  // The figures of one kind never make a window of the other.
  EXPECT_EQ(sevenDay(replayed(samples)).windows, 0);
}

TEST(Backtest, KindsAreReplayedApart) {
  std::vector<HistorySample> samples = fiveHourWindows({{10, 20, 30, 40}});
  std::vector<HistorySample> week;
  addWindow(week, WindowKind::SevenDay, kStart - kDaySeconds, {5, 10, 20, 40});
  samples.insert(samples.end(), week.begin(), week.end());
  sortByFetch(samples);
  const Accuracy a = replayed(samples);
  EXPECT_EQ(fiveHour(a).windows, 1);
  EXPECT_DOUBLE_EQ(*fiveHour(a).points[0].meanError, 0);
  EXPECT_EQ(sevenDay(a).windows, 1);
  // Projected 20, 20, 26 (rounded down), ended at 40.
  EXPECT_DOUBLE_EQ(*sevenDay(a).points[0].meanError, 20);
  EXPECT_DOUBLE_EQ(*sevenDay(a).points[2].meanError, 14);
}

TEST(Backtest, RangeCoverageLearnsFromEarlierWindowsOnly) {
  // Ten windows that end 5 above the projection make a range of +5 to +5;
  // each window is checked with the range of those before it.
  std::vector<Figures> windows(kRangeWindowsNeeded, Figures{10, 20, 30, 45});
  windows.push_back({10, 20, 30, 45});  // held
  windows.push_back({10, 20, 30, 60});  // outside
  const KindAccuracy k = fiveHour(replayed(fiveHourWindows(windows)));
  for (const PointAccuracy& p : k.points) {
    EXPECT_EQ(p.rangeWindows, 2);
    ASSERT_TRUE(p.rangeCoverage);
    EXPECT_DOUBLE_EQ(*p.rangeCoverage, 0.5);
    ASSERT_TRUE(p.range);
    EXPECT_DOUBLE_EQ(p.range->low, 5);
    // Eleven at +5 and one at +20: the 90th percentile falls among the +5s.
    EXPECT_DOUBLE_EQ(p.range->high, 5);
  }

  // Windows before the days asked for are learned from, not reported.
  const std::int64_t lastReset = kStart + static_cast<std::int64_t>(windows.size()) * kFiveHours;
  const KindAccuracy recent = fiveHour(replayed(fiveHourWindows(windows), lastReset, 1));
  EXPECT_EQ(recent.windows, 5);  // those that reset in the last day
  EXPECT_EQ(recent.points[0].rangeWindows, 2);
}

TEST(Backtest, AReplayTakesTheRangeOfThePointNearestItsSample) {
  // The three quarters' call shows a sample of three fifths in: the range
  // a call then took is the half's, nearest to it, which holds its final
  // figure (both project 50 and end at 45).
  std::vector<HistorySample> samples;
  for (std::size_t i = 0; i <= kRangeWindowsNeeded; ++i) {
    const std::int64_t start = kStart + static_cast<std::int64_t>(i) * kFiveHours;
    const std::int64_t reset = start + kFiveHours;
    for (auto [at, figure] :
         {std::pair{kFiveHours / 2, 25}, {kFiveHours * 3 / 5, 30}, {kFiveHours - 60, 45}}) {
      samples.push_back(oneWindowSample(WindowKind::FiveHour, start + at, figure, reset));
    }
  }
  const PointAccuracy last = fiveHour(replayed(samples)).points[2];
  EXPECT_EQ(last.rangeWindows, 1);
  EXPECT_DOUBLE_EQ(*last.rangeCoverage, 1);
}

TEST(Backtest, RangeAroundTheProjection) {
  PaceErrors errors;
  for (auto& point : errors.ranges[slotOf(WindowKind::FiveHour)]) point = ErrorRange{-12.4, 8.6};
  const std::int64_t reset = kStart + kFiveHours;
  const Instant halfway{kStart + kFiveHours / 2, 0};
  const struct {
    const char* name;
    std::optional<std::int64_t> projected;
    std::int64_t utilization;
    WindowKind kind;
    std::optional<std::int64_t> low, high;
  } cases[] = {
      {"rounded", 76, 30, WindowKind::FiveHour, 64, 85},
      {"never below the figure now", 36, 30, WindowKind::FiveHour, 30, 45},
      {"never above the limit", 96, 60, WindowKind::FiveHour, 84, 100},
      {"a figure above the limit", 120, 104, WindowKind::FiveHour, 104, 104},
      {"no projection", std::nullopt, 30, WindowKind::FiveHour, std::nullopt, std::nullopt},
      {"no errors for the kind", 76, 30, WindowKind::SevenDay, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pace pace;
    pace.projected = c.projected;
    const Pace ranged = withRange(pace, c.utilization, Instant{reset, 0}, halfway, c.kind, errors);
    EXPECT_EQ(ranged.projected, c.projected);
    EXPECT_EQ(ranged.projectedLow, c.low);
    EXPECT_EQ(ranged.projectedHigh, c.high);
  }
}

TEST(Backtest, NearestPointAndQuantiles) {
  const struct {
    std::int64_t passed;
    std::size_t point;
  } points[] = {{0, 0},
                {kFiveHours * 37 / 100, 0},
                {kFiveHours * 38 / 100, 1},
                {kFiveHours * 62 / 100, 1},
                {kFiveHours * 63 / 100, 2},
                {kFiveHours, 2}};
  for (const auto& c : points) {
    EXPECT_EQ(nearestPoint(WindowKind::FiveHour, c.passed), c.point) << c.passed;
  }
  std::vector<double> none;
  EXPECT_FALSE(quantile(none, 0.5));
  std::vector<double> one{7};
  EXPECT_DOUBLE_EQ(*quantile(one, 0.9), 7);
  std::vector<double> values{40, 0, 30, 10, 20};
  EXPECT_DOUBLE_EQ(*quantile(values, 0.1), 4);
  EXPECT_DOUBLE_EQ(*quantile(values, 0.9), 36);
  EXPECT_DOUBLE_EQ(*quantile(values, 1), 40);
}

// The real pace on a window used at a steady rate is right at every point.
TEST(Backtest, TheRealPaceOnASteadyWindow) {
  std::vector<HistorySample> samples;
  const std::int64_t reset = kStart + kFiveHours;
  for (std::int64_t minute = 15; minute < 300; minute += 15) {
    samples.push_back(
        oneWindowSample(WindowKind::FiveHour, kStart + minute * 60, minute / 5, reset));
  }
  samples.push_back(oneWindowSample(WindowKind::FiveHour, reset - 1, 60, reset));
  const KindAccuracy k = fiveHour(backtest(samples, kLater, 400, paceOf));
  EXPECT_EQ(k.windows, 1);
  for (const PointAccuracy& p : k.points) EXPECT_DOUBLE_EQ(*p.meanError, 0) << p.at;
}

}  // namespace
