/*
 * Tests the SVG heatmap by reading its cells back out: a regex pulls each cell's day, hour and
 * points from its data attributes into a map, and the tests compare that map with the rises they
 * expect. One test feeds seven-day samples across a reset and two weeks and checks which cells
 * hold points under an hour offset and a later `from`. The other test checks the empty history.
 * Both also check that the map still draws all 168 cells and that the legend or the empty note
 * says the right thing.
 */
#include "status/forms/heatmap.h"
#include "status/history/sample_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::int64_t kMonday = 1'793'577'600;  // Mon 2 Nov 2026 00:00 UTC

// A sample that carries only the seven-day window, the one whose rises the heatmap counts.
HistorySample weekSample(std::int64_t at, std::int64_t utilization, std::int64_t reset) {
  return oneWindowSample(WindowKind::SevenDay, at, utilization, reset);
}

// Each cell's day, hour and points.
std::map<std::pair<int, int>, std::int64_t> cellsOf(const std::string& svg) {
  std::map<std::pair<int, int>, std::int64_t> cells;
  // The day is a single digit, 0 to 6; the hour and the points may run to more digits.
  const std::regex cell(R"re(data-day="(\d)" data-hour="(\d+)" data-points="(\d+)")re");
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), cell); m != std::sregex_iterator();
       ++m) {
    // Keyed by (day, hour), so each cell lands in the map once.
    cells[{std::stoi((*m)[1]), std::stoi((*m)[2])}] = std::stoll((*m)[3]);
  }
  return cells;
}

TEST(Heatmap, CellsHoldTheRisesOfTheirHour) {
  // The first reset is three days after kMonday, so the sample after it counts up from 0 again.
  // Its utilization of 1 gives the Thursday cell (3, 2) one point.
  const std::int64_t reset = kMonday + 3 * kDaySeconds;
  const std::int64_t h = kHourSeconds;
  // Monday: 4 points from 9 to 10, 2 more at 10:30; Tuesday at 9 (UTC) a
  // week later 3, and the reset on Thursday starts again from 0.
  const std::vector<HistorySample> samples = {
      weekSample(kMonday + 8 * h, 10, reset),
      weekSample(kMonday + 9 * h + 10 * 60, 12, reset),
      weekSample(kMonday + 9 * h + 50 * 60, 14, reset),
      weekSample(kMonday + 10 * h + 30 * 60, 16, reset),
      weekSample(kMonday + 3 * kDaySeconds + 2 * h, 1, reset + 7 * kDaySeconds),
      weekSample(kMonday + 8 * kDaySeconds + 9 * h, 4, reset + 7 * kDaySeconds),
  };
  // Each case gives an hour offset, a start and the cells expected to be nonzero. For example, in
  // UTC the readings 10 → 12 → 14 at 9:10 and 9:50 put 4 in (0, 9).
  const struct {
    const char* name;
    std::int64_t offset;
    std::int64_t from;
    std::map<std::pair<int, int>, std::int64_t> want;  // the cells not 0
  } cases[] = {
      {"in UTC", 0, kMonday, {{{0, 9}, 4}, {{0, 10}, 2}, {{3, 2}, 1}, {{1, 9}, 3}}},
      {"two hours east", 2 * h, kMonday, {{{0, 11}, 4}, {{0, 12}, 2}, {{3, 4}, 1}, {{1, 11}, 3}}},
      {"from Tuesday on", 0, kMonday + kDaySeconds, {{{3, 2}, 1}, {{1, 9}, 3}}},
  };
  for (const auto& c : cases) {
    const std::string svg =
        historyHeatmap(samples, c.from, kMonday + 14 * kDaySeconds,
                       [&](std::int64_t t) { return hourOfWeekAt(t, c.offset); });
    const auto cells = cellsOf(svg);
    // 7 days × 24 hours: every cell is drawn, empty ones too.
    EXPECT_EQ(cells.size(), 168u) << c.name;
    std::map<std::pair<int, int>, std::int64_t> used;
    for (const auto& [at, points] : cells) {
      if (points != 0) used[at] = points;
    }
    EXPECT_EQ(used, c.want) << c.name;
    std::int64_t most = 0;
    for (const auto& [at, points] : c.want) most = std::max(most, points);
    // The legend names the busiest cell. Every case's most is above 1, so the plural "points" is
    // expected.
    EXPECT_NE(svg.find("more (" + std::to_string(most) + " points)"), std::string::npos) << c.name;
    EXPECT_EQ(svg.find("no use in the history yet"), std::string::npos) << c.name;
  }
}

TEST(Heatmap, SaysWhenThereIsNoUse) {
  const std::string svg = historyHeatmap({}, kMonday, kMonday + 7 * kDaySeconds,
                                         [](std::int64_t t) { return hourOfWeekAt(t, 0); });
  EXPECT_NE(svg.find("no use in the history yet"), std::string::npos);
  // An empty cell is drawn with fill="none", so a fill that starts with "#" marks a shaded cell.
  const std::regex filled(R"re(<rect class="cell"[^>]* fill="#)re");
  EXPECT_EQ(
      std::distance(std::sregex_iterator(svg.begin(), svg.end(), filled), std::sregex_iterator()),
      0);
  EXPECT_EQ(cellsOf(svg).size(), 168u);
}

}  // namespace
