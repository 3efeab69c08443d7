/*
 * Tests resetMoves on five-hour histories given in minutes from a fixed start. It checks each
 * move's sample index and the earlier reset's text, and that the seven-day window, absent from
 * every sample, yields no moves.
 */
#include "status/history/reset_moves.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

constexpr std::int64_t kStart = 1'800'000'000;

// A five-hour sample at `at` minutes, `u`% used, resetting at `reset` minutes.
HistorySample five(std::int64_t at, std::int64_t u, std::int64_t reset) {
  // Only the five-hour window is set, with empty reset text; the expected `from` text is formatted
  // from the earlier reset.
  return HistorySample{kStart + at * 60, SampleWindow{u, "", kStart + reset * 60}, std::nullopt};
}

std::string resetAt(std::int64_t minutes) {
  return formatTimestamp(Instant{kStart + minutes * 60, 0});
}

// A move of 6 minutes counts while one of 5 does not. A reset 300 minutes on, a whole window, is
// no move, and neither is a pair where the earlier reset had passed at the fetch or the figure
// fell. A sample lacking the window is skipped, so that move is reported at index 2, from the
// reset at index 0.
TEST(ResetMoves, FindsTheMovesWithinAPeriod) {
  const struct {
    const char* name;
    std::vector<HistorySample> samples;
    std::vector<ResetMove> moves;
  } cases[] = {
      {"none", {five(0, 10, 180), five(10, 20, 180)}, {}},
      {"a wobble of five minutes is none", {five(0, 10, 180), five(10, 20, 185)}, {}},
      {"an hour later", {five(0, 10, 180), five(10, 20, 240)}, {{1, resetAt(180)}}},
      {"six minutes earlier", {five(0, 10, 180), five(10, 10, 174)}, {{1, resetAt(180)}}},
      {"twice, and back",
       {five(0, 10, 180), five(10, 20, 240), five(20, 20, 300), five(30, 25, 180)},
       {{1, resetAt(180)}, {2, resetAt(240)}, {3, resetAt(300)}}},
      {"a reset that passed begins a new period", {five(0, 90, 180), five(190, 95, 480)}, {}},
      {"a figure that fell begins a new period", {five(0, 90, 180), five(10, 5, 240)}, {}},
      {"a whole window away is a clock set ahead", {five(0, 10, 180), five(10, 20, 480)}, {}},
      {"a sample without the window is passed over",
       {five(0, 10, 180), HistorySample{kStart + 600, std::nullopt, std::nullopt},
        five(20, 20, 240)},
       {{2, resetAt(180)}}},
      {"a reset that is no date",
       {HistorySample{kStart, SampleWindow{10, "soon", std::nullopt}, std::nullopt},
        five(10, 20, 240)},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ResetMove> got = resetMoves(c.samples, WindowKind::FiveHour);
    ASSERT_EQ(got.size(), c.moves.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].sample, c.moves[i].sample);
      EXPECT_EQ(got[i].from, c.moves[i].from);
    }
    // The other window, never reported, never moved.
    EXPECT_TRUE(resetMoves(c.samples, WindowKind::SevenDay).empty());
  }
}

}  // namespace
