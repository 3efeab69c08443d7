/*
 * Tests the planning functions against hand-worked figures: affordableRate over rests and resets,
 * bindingWindow over pairs of five-hour and seven-day windows, and sessionCostOf with sessionsLeft
 * over histories built by generated. generated lays five-hour windows end to end up to a given
 * time and runs a seven-day figure across them. Each case's expected sessions therefore follow
 * from its window count, steps and rises.
 */
#include "status/history/plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kFiveHours = 5 * kHour;

TEST(Plan, AffordableRateUsesWhatIsLeftByTheReset) {
  const struct {
    const char* name;
    std::int64_t utilization;
    std::optional<std::int64_t> resetIn;
    std::optional<double> rate;
  } cases[] = {
      {"46 left over 5 hours", 54, kFiveHours, 9.2},
      {"nothing used, 10 hours", 0, 10 * kHour, 10.0},
      {"one left in half an hour", 99, 30 * kMinute, 2.0},
      {"a week's rest", 40, 6 * 24 * kHour, 60.0 / 144},
      {"at the limit", 100, kHour, std::nullopt},
      {"beyond the limit", 130, kHour, std::nullopt},
      {"the reset is now", 10, 0, std::nullopt},
      {"the reset has passed", 10, -kMinute, std::nullopt},
      {"no reset", 10, std::nullopt, std::nullopt},
  };
  // Each rate is (100 - used) / hours left. For example, 54 used over 5 h gives 46 / 5 = 9.2, and
  // 40 used over 6 days gives 60 / 144.
  for (const auto& c : cases) {
    std::optional<Instant> reset;
    if (c.resetIn) reset = Instant{kNow + *c.resetIn, 0};
    std::optional<double> got = affordableRate(c.utilization, reset, Instant{kNow, 0});
    ASSERT_EQ(got.has_value(), c.rate.has_value()) << c.name;
    if (c.rate) {
      EXPECT_NEAR(*got, *c.rate, 1e-9) << c.name;
    }
  }
}

// The five-hour window resets in 3 h and the week in 3 days, so the week wins any tie. A five-hour
// run-out at 3 h falls on its reset and does not bind.
TEST(Plan, BindingWindowIsTheOneThatStopsFirst) {
  const Instant reset5{kNow + 3 * kHour, 0};
  const Instant reset7{kNow + 3 * 24 * kHour, 0};
  auto five = [&](std::int64_t used, std::optional<std::int64_t> outIn) {
    PlanWindow w{WindowKind::FiveHour, used, reset5, std::nullopt};
    if (outIn) w.runsOutAt = Instant{kNow + *outIn, 0};
    return w;
  };
  auto seven = [&](std::int64_t used, std::optional<std::int64_t> outIn) {
    PlanWindow w{WindowKind::SevenDay, used, reset7, std::nullopt};
    if (outIn) w.runsOutAt = Instant{kNow + *outIn, 0};
    return w;
  };
  // Empty means no run-out: the window lasts to its reset.
  const std::optional<std::int64_t> lasts;
  const std::optional<WindowKind> none;
  const struct {
    const char* name;
    std::vector<PlanWindow> windows;
    std::optional<WindowKind> binding;
  } cases[] = {
      {"no window", {}, none},
      {"both last to their resets", {five(40, lasts), seven(60, lasts)}, none},
      {"the five-hour runs out", {five(70, kHour), seven(60, lasts)}, WindowKind::FiveHour},
      {"the week runs out", {five(40, lasts), seven(90, 2 * kHour)}, WindowKind::SevenDay},
      {"both, the five-hour first", {five(70, kHour), seven(90, 2 * kHour)}, WindowKind::FiveHour},
      {"both, the week first", {five(70, 2 * kHour), seven(90, kHour)}, WindowKind::SevenDay},
      {"at the same moment, the later reset",
       {five(70, kHour), seven(90, kHour)},
       WindowKind::SevenDay},
      {"at the limit binds now", {five(100, lasts), seven(95, 60)}, WindowKind::FiveHour},
      {"the week at its limit", {five(20, kHour), seven(100, lasts)}, WindowKind::SevenDay},
      {"both at the limit: the later reset",
       {five(100, lasts), seven(104, lasts)},
       WindowKind::SevenDay},
      {"a run-out at the reset is no run-out", {five(70, 3 * kHour), seven(10, lasts)}, none},
      {"the week alone", {seven(90, kHour)}, WindowKind::SevenDay},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bindingWindow(c.windows), c.binding) << c.name;
  }
}

// A generated history: five-hour windows one after the other, each rising
// `fivePerStep` every ten minutes for `steps` samples while the week rises
// `sevenPerStep`; between two windows the week rises `between` more (use
// in no sample's five-hour period), and it resets once at `weekResetAt`
// (a window's index and step) to `weekAfter`.
struct Generated {
  int windows = 5;
  int steps = 6;
  std::int64_t fivePerStep = 10;
  std::int64_t sevenPerStep = 1;
  std::int64_t between = 0;
  int weekResetWindow = -1;
  int weekResetStep = 0;
  std::int64_t weekStart = 30;
};

std::vector<HistorySample> generated(const Generated& g, std::int64_t end) {
  std::vector<HistorySample> out;
  // The last window's reset falls exactly at end.
  const std::int64_t start = end - g.windows * kFiveHours;
  std::int64_t week = g.weekStart;
  // The week resets 3 days after end, and a week later still once the loop resets it.
  std::int64_t weekReset = end + 3 * 24 * kHour;
  for (int k = 0; k < g.windows; ++k) {
    const std::int64_t reset = start + (k + 1) * kFiveHours;
    if (k > 0) week += g.between;
    for (int step = 0; step < g.steps; ++step) {
      if (k == g.weekResetWindow && step == g.weekResetStep) {
        week = 0;
        weekReset += 7 * 24 * kHour;
      }
      HistorySample s;
      // Samples fall 10, 20, and so on minutes into their window, all before its reset.
      s.fetchedAt = reset - kFiveHours + 10 * kMinute * (step + 1);
      // Each window's figure starts at 0, so a window with `steps` samples rises (steps - 1) x
      // fivePerStep, which is 50 with the defaults.
      s.fiveHour = SampleWindow{g.fivePerStep * step, "", reset};
      s.sevenDay = SampleWindow{week, "", weekReset};
      out.push_back(s);
      week += g.sevenPerStep;
    }
    // Undoing the last increment makes the next window's first sample repeat the previous window's
    // last week figure, plus between. The week therefore rises (steps - 1) x sevenPerStep within
    // each window.
    week -= g.sevenPerStep;  // the last step's rise is the next window's first figure
  }
  return out;
}

// The defaults teach 250 five-hour and 25 week points, so 55 used gives 45 x 250 / 2500 = 4.5.
// With the week reset at window 2, step 3, the pair crossing it is dropped, leaving 240 and 24, so
// 80 x 240 / 2400 = 8. Three windows of 100 points fall short on windows, and five of 20 fall
// short on points.
TEST(Plan, SessionsLeftAreLearnedFromTheHistory) {
  const std::int64_t end = kNow;
  const std::optional<double> none;
  const struct {
    const char* name;
    Generated g;
    std::int64_t sevenUsed;
    std::optional<double> sessions;
  } cases[] = {
      // A week point for every ten five-hour points: a full window is 10
      // of the week.
      {"a known ratio", {}, 55, 4.5},
      {"the week used up", {}, 100, 0.0},
      {"beyond the week's limit", {}, 120, 0.0},
      {"a fifth of a week point each", {.fivePerStep = 10, .sevenPerStep = 2}, 40, 3.0},
      // Use between the windows is in neither period of a pair.
      {"the five-hour resets do not mix periods", {.between = 20}, 55, 4.5},
      {"the week's reset does not mix periods",
       {.weekResetWindow = 2, .weekResetStep = 3, .weekStart = 90},
       20,
       8.0},
      {"too few windows", {.windows = 3, .steps = 11}, 50, none},
      {"too few points", {.windows = 5, .steps = 3}, 50, none},  // 5 x 20 points
      {"the week never rose", {.sevenPerStep = 0}, 50, none},
  };
  for (const auto& c : cases) {
    const std::vector<HistorySample> history = generated(c.g, end);
    const SessionCost cost = sessionCostOf(history, sessionsHistorySince(end));
    std::optional<double> got = sessionsLeft(c.sevenUsed, cost);
    ASSERT_EQ(got.has_value(), c.sessions.has_value()) << c.name;
    if (c.sessions) {
      EXPECT_NEAR(*got, *c.sessions, 1e-9) << c.name;
    }
  }
}

TEST(Plan, SessionCostCountsTheMinimumExactly) {
  // 4 windows of 40 points (160) teach; 4 of 30 (120), or 3 of 60, do not.
  const SessionCost enough = sessionCostOf(generated({.windows = 4, .steps = 5}, kNow), 0);
  // Four windows of 4 rises each give 4 x 40 five-hour points and 4 x 4 week points, and 50 x 160
  // / 1600 = 5 sessions.
  EXPECT_EQ(enough.fiveHourPoints, 160);
  EXPECT_EQ(enough.sevenDayPoints, 16);
  EXPECT_EQ(enough.windows, 4);
  EXPECT_EQ(sessionsLeft(50, enough), 5.0);
  EXPECT_FALSE(sessionsLeft(50, sessionCostOf(generated({.windows = 4, .steps = 4}, kNow), 0)));
  EXPECT_FALSE(sessionsLeft(50, sessionCostOf(generated({.windows = 3, .steps = 7}, kNow), 0)));
}

TEST(Plan, SessionCostReadsOnlyTheWeeksItLearnsFrom) {
  // The same windows a month back teach nothing today.
  const std::int64_t end = kNow - kSessionsLearnDays * 24 * kHour - kMinute;
  const std::vector<HistorySample> history = generated({}, end);
  // The whole history ends before kNow's learning start, so it counts nothing. From its own end,
  // all five windows of 50 count.
  EXPECT_EQ(sessionCostOf(history, sessionsHistorySince(kNow)).fiveHourPoints, 0);
  EXPECT_EQ(sessionCostOf(history, sessionsHistorySince(end)).fiveHourPoints, 250);
}

}  // namespace
