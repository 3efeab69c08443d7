/*
 * Checks sparkline against hand-worked bar strings, using the five-hour window's half-hour slots
 * and the week's daily slots. It also covers the cases that return empty strings and figures at
 * the int64 limits.
 */
#include "status/history/sparkline.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

constexpr std::int64_t kStart = 1'800'000'000;
constexpr std::int64_t kMinute = 60;

// Unlike oneWindowSample, this fills in the reset's text as well as its instant.
HistorySample at(WindowKind kind, std::int64_t offset, std::int64_t figure, std::int64_t reset) {
  HistorySample s;
  s.fetchedAt = kStart + offset;
  (kind == WindowKind::FiveHour ? s.fiveHour : s.sevenDay) =
      SampleWindow{figure, formatTimestamp(Instant{reset, 0}), reset};
  return s;
}

TEST(Sparkline, DrawsTheRiseOfEachSlotSoFar) {
  const std::int64_t reset = kStart + 5 * kHourSeconds;
  auto five = [&](std::int64_t minutes, std::int64_t figure, std::int64_t r = 0) {
    return at(WindowKind::FiveHour, minutes * kMinute, figure, r == 0 ? reset : r);
  };
  // 130 minutes after the window's start, 130 / 30 gives slot index 4, so each string has five
  // bars.
  const Instant fetched{kStart + 130 * kMinute, 0};  // in the fifth half hour
  // In the first case, the rises per slot are 5, 0, 15, 1 and 9; the last is the climb from 21 to
  // the utilization of 30. Scaled by the largest rise, 15, and rounded up over seven steps, they
  // give bars 3, 0, 7, 1 and 5. In the out-of-range case, the rise from the minimum to 0 is half
  // the rise from the minimum to the maximum, so 3.5 steps round up to bar 4.
  const struct {
    const char* name;
    std::int64_t utilization;
    std::optional<Instant> reset;
    std::vector<HistorySample> history;
    const char* expected;
  } cases[] = {
      {"rises scaled to the largest",
       30,
       Instant{reset, 0},
       {five(10, 5), five(40, 5), five(70, 20), five(100, 21)},
       "▄▁█▂▆"},
      {"nothing used", 0, Instant{reset, 0}, {five(10, 0)}, "▁▁▁▁▁"},
      // The figure reached before the first sample counts in its slot.
      {"history from the middle", 40, Instant{reset, 0}, {five(100, 40)}, "▁▁▁█▁"},
      {"a fall is no rise", 20, Instant{reset, 0}, {five(10, 10), five(70, 30)}, "▅▁█▁▁"},
      {"samples of other windows only",
       30,
       Instant{reset, 0},
       {five(10, 5, reset - 5 * kHourSeconds), at(WindowKind::SevenDay, 600, 5, reset)},
       ""},
      {"figures far out of range",
       std::numeric_limits<std::int64_t>::max(),
       Instant{reset, 0},
       {five(10, std::numeric_limits<std::int64_t>::min()), five(40, 0),
        five(70, std::numeric_limits<std::int64_t>::min())},
       "▁▅▁▁█"},
      {"no history", 30, Instant{reset, 0}, {}, ""},
      {"reset not a date", 30, std::nullopt, {five(10, 5)}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sparkline(WindowKind::FiveHour, c.utilization, c.reset, fetched, c.history),
              c.expected);
  }
}

TEST(Sparkline, WeekHasASlotADay) {
  const std::int64_t reset = kStart + 7 * kDaySeconds;
  std::vector<HistorySample> history = {at(WindowKind::SevenDay, kHourSeconds, 10, reset),
                                        at(WindowKind::SevenDay, 3 * kDaySeconds, 20, reset)};
  const Instant lastSlot{reset - 1, 0};
  // The rises are 10 on day 0, 10 on day 3 and 20 on the last day, so both 10s come out at 3.5
  // steps, rounded up to bar 4.
  EXPECT_EQ(sparkline(WindowKind::SevenDay, 40, Instant{reset, 0}, lastSlot, history), "▅▁▁▅▁▁█");
  // A fetch at the reset itself lies outside the window and gives nothing.
  EXPECT_EQ(sparkline(WindowKind::SevenDay, 40, Instant{reset, 0}, Instant{reset, 0}, history), "");
}

}  // namespace
