/*
 * Checks heldFigure and timeAtLimit on samples that report only the five-hour window, with one
 * table of named cases for each function, run under SCOPED_TRACE so a failure names its case.
 */
#include "status/history/holding.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::int64_t kT = 1'800'000'000;
constexpr std::int64_t kHour = kHourSeconds;

// Sets the reset text to "soon" only when `reset` is absent, so the no-date cases have text but no
// date.
HistorySample fiveHour(std::int64_t at, std::int64_t figure, std::optional<std::int64_t> reset) {
  HistorySample s;
  s.fetchedAt = at;
  s.fiveHour = SampleWindow{figure, reset ? "" : "soon", reset};
  return s;
}

// The no-date cases sit one second either side of five hours, the five-hour window's length.
TEST(Holding, AFigureHoldsUntilItsResetOrOneWindowLength) {
  const struct {
    const char* name;
    HistorySample sample;
    std::int64_t at;
    std::optional<std::int64_t> figure;
  } cases[] = {
      {"at its fetch", fiveHour(kT, 40, kT + kHour), kT, 40},
      {"just before its reset", fiveHour(kT, 40, kT + kHour), kT + kHour - 1, 40},
      {"at its reset", fiveHour(kT, 40, kT + kHour), kT + kHour, 0},
      {"a reset already past", fiveHour(kT, 40, kT - 1), kT, 0},
      // A reset that is no date: the window has reset one length on.
      {"no date, within the window", fiveHour(kT, 40, std::nullopt), kT + 5 * kHour - 1, 40},
      {"no date, a window length on", fiveHour(kT, 40, std::nullopt), kT + 5 * kHour, 0},
      {"the window not reported", HistorySample{kT, {}, {}}, kT, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(heldFigure(c.sample, WindowKind::FiveHour, c.at), c.figure);
    // The helper never sets the seven-day window, so every case must read nothing for it.
    EXPECT_EQ(heldFigure(c.sample, WindowKind::SevenDay, c.at), std::nullopt);
  }
}

TEST(Holding, TimeAtLimitFollowsTheSamplesAndEndsAtEachReset) {
  // r1 and r2 are five hours apart, like two successive periods of a five-hour window.
  const std::int64_t r1 = kT + 3 * kHour, r2 = kT + 8 * kHour;
  // In "two samples of one period" the first sample holds for an hour, up to the second's fetch.
  // The second holds from then to its reset r1 + 4, giving 2 h + 4 s, and joins the first stretch
  // because it came before r1. A sample fetched at r1 itself opens a new stretch: 3 h + 5 h.
  const struct {
    const char* name;
    std::vector<HistorySample> samples;
    std::int64_t from, to;
    int count;
    std::int64_t seconds;
  } cases[] = {
      {"until its reset", {fiveHour(kT, 100, r1)}, kT - kHour, kT + 10 * kHour, 1, 3 * kHour},
      {"two samples of one period",
       {fiveHour(kT, 100, r1), fiveHour(kT + kHour, 100, r1 + 4)},
       kT - kHour,
       kT + 10 * kHour,
       1,
       3 * kHour + 4},
      {"the next period at its reset",
       {fiveHour(kT, 100, r1), fiveHour(r1, 100, r2)},
       kT - kHour,
       kT + 10 * kHour,
       2,
       8 * kHour},
      {"a lower figure ends it",
       {fiveHour(kT, 100, r1), fiveHour(kT + kHour, 90, r1), fiveHour(kT + 2 * kHour, 100, r1)},
       kT - kHour,
       kT + 10 * kHour,
       2,
       2 * kHour},
      {"below the limit", {fiveHour(kT, 99, r1)}, kT - kHour, kT + 10 * kHour, 0, 0},
      {"cut to the range", {fiveHour(kT, 100, r1)}, kT + kHour, kT + 2 * kHour, 1, kHour},
      {"over before the range", {fiveHour(kT, 100, r1)}, r1, r1 + kHour, 0, 0},
      {"a sample after its own reset", {fiveHour(r1 + 1, 100, r1)}, kT, r2, 0, 0},
      {"no date: one window length",
       {fiveHour(kT, 100, std::nullopt)},
       kT - kHour,
       kT + 10 * kHour,
       1,
       5 * kHour},
      {"the window missing in between",
       {fiveHour(kT, 100, r1), HistorySample{kT + kHour, {}, {}},
        fiveHour(kT + 2 * kHour, 100, r1)},
       kT - kHour,
       kT + 10 * kHour,
       2,
       2 * kHour},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In "a lower figure ends it" the 90 clears the stretch, so the third sample opens a second
    // one: an hour each, 2 h in all.
    const TimeAtLimit at = timeAtLimit(c.samples, WindowKind::FiveHour, c.from, c.to);
    EXPECT_EQ(at.count, c.count);
    EXPECT_EQ(at.seconds, c.seconds);
  }
}

}  // namespace
