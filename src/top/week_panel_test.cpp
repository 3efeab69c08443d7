/*
 * Checks weekPanel at 80 columns, with two-column Unicode cells, and at 40, with one-column ASCII
 * ones. It also checks that too narrow a width gives no rows, and that no samples give the empty
 * legend.
 */
#include "top/week_panel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kMonday = 1'793'577'600;  // Mon 2 Nov 2026 00:00 UTC

// Samples differ only in their time and their seven-day figure.
HistorySample weekSample(std::int64_t at, std::int64_t utilization) {
  HistorySample s;
  s.fetchedAt = at;
  s.sevenDay = SampleWindow{utilization, "", kMonday + 7 * kDaySeconds};
  return s;
}

// From 10 to 14 falls in hour 9 (4 points, the busiest, full shade) and 14 to 15 in hour 10. One
// point gives (4 + 3) / 4 = 1, the lightest shade.
TEST(TopWeekPanel, ShadesEachHourByItsShareOfTheBusiest) {
  // Monday from 9 to 10 four points, from 10 to 11 one; nothing else.
  const std::vector<HistorySample> samples = {
      weekSample(kMonday + 8 * kHourSeconds, 10),
      weekSample(kMonday + 9 * kHourSeconds + 600, 14),
      weekSample(kMonday + 10 * kHourSeconds + 600, 15),
  };
  // Offset 0: hours are counted in UTC, so hour 9 is Monday's tenth cell.
  const auto utc = [](std::int64_t t) { return hourOfWeekAt(t, 0); };
  // `n` hours of `glyph`, each `width` columns.
  const auto hours = [](int n, const std::string& glyph, int width) {
    std::string out;
    for (int k = 0; k < n * width; ++k) out += glyph;
    return out;
  };
  const struct {
    int columns;
    bool ascii;
    std::string monday, saturday, axis, scale;
  } cases[] = {
      {80, false,
       "Mon " + hours(9, "·", 2) + hours(1, "█", 2) + hours(1, "░", 2) + hours(13, "·", 2),
       "Sat " + hours(24, "·", 2), "    00    03    06    09    12    15    18    21",
       "    ·░▒▓█ the busiest hour: 4 points"},
      {40, true, "Mon " + hours(9, ".", 1) + "#:" + hours(13, ".", 1), "Sat " + hours(24, ".", 1),
       "    00    06    12    18", "    .:+*# the busiest hour: 4 points"},
  };
  for (const auto& c : cases) {
    const WeekPanel p =
        weekPanel(samples, kMonday, kMonday + 7 * kDaySeconds, c.columns, c.ascii, utc);
    // Streams the column count to name the failing case.
    ASSERT_EQ(p.rows.size(), 7u) << c.columns;
    EXPECT_EQ(p.rows[0], c.monday);
    EXPECT_EQ(p.rows[5], c.saturday);
    EXPECT_EQ(p.axis, c.axis);
    EXPECT_EQ(p.scale, c.scale);
  }
  // Too narrow for a day's hours: nothing.
  EXPECT_TRUE(weekPanel(samples, kMonday, kMonday + kDaySeconds, 27, false, utc).rows.empty());
  // With every slot at 0, most is 0, and 40 columns still fit the cells.
  EXPECT_EQ(weekPanel({}, kMonday, kMonday + kDaySeconds, 40, false, utc).scale,
            "    ·░▒▓█ no use in these days yet");
}

}  // namespace
