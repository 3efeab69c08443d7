#include "top/chart_axis.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "status/history/sample_testing.h"
#include "top/layout.h"

namespace {

HistorySample fiveHour(std::int64_t at, std::int64_t utilization, std::int64_t reset) {
  return oneWindowSample(WindowKind::FiveHour, at, utilization, reset);
}

TEST(TopChart, AxisLabelsFollowTheRangeAndWidth) {
  // In UTC, spelled out so that no zone files are needed; put back after.
  const char* saved = std::getenv("TZ");
  const std::optional<std::string> before =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("TZ", "UTC0", 1);
  tzset();
  const std::int64_t to = 1'800'000'000;  // Fri 15 Jan 2027 08:00 UTC
  const struct {
    int days, columns;
    bool ascii;
    const char* want;
  } cases[] = {
      // Hours for a day, as many as fit; the last label would run off.
      {1, 48, false, "╵08:00  ╵12:00  ╵16:00  ╵20:00  ╵00:00  ╵04:00"},
      {1, 24, true, "    |12:00      |00:00"},
      // Days for a week: a label that would run off the edge goes.
      {7, 70, false, "      ╵Sat 09   ╵Sun 10   ╵Mon 11   ╵Tue 12   ╵Wed 13   ╵Thu 14"},
      {7, 30, false, "       ╵Sun    ╵Tue     ╵Thu"},
      // A month by its Mondays, weeks beyond.
      {30, 60, false, "         ╵21 Dec       ╵28 Dec       ╵04 Jan       ╵11 Jan"},
      {90, 60, true, " |19 Oct  |02 Nov  |16 Nov   |30 Nov  |14 Dec  |28 Dec"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timeAxis(to - c.days * kDaySeconds, to, c.columns, c.days, c.ascii), c.want)
        << c.days << " " << c.columns;
  }
  if (before) {
    setenv("TZ", before->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(TopChart, ScaleMarksTheLimitAndItsHalf) {
  // Rows of chartRows: the 50% mark goes where a column of 50 reaches.
  for (int height : {1, 2, 3, 4, 7, 10}) {
    const std::vector<std::optional<std::int64_t>> half = {50};
    const std::vector<std::string> rows = chartRows(half, height, true);
    int top = height;  // the highest row the column of 50 fills
    for (int r = height - 1; r >= 0; --r) {
      if (rows[r] != " ") top = r;
    }
    for (int r = 0; r < height; ++r) {
      const std::string_view want = r == 0 ? "100%" : r == top ? "50%" : "";
      EXPECT_EQ(scaleLabel(r, height), want) << height << " " << r;
    }
  }
}

TEST(TopChart, ResetsMarkTheFirstSlotAfterThem) {
  const std::vector<HistorySample> samples = {fiveHour(900, 10, 1150), fiveHour(1200, 5, 1550),
                                              fiveHour(1600, 5, 9000)};
  EXPECT_EQ(resetColumns(samples, WindowKind::FiveHour, 1000, 2000, 10), (std::vector<int>{2, 6}));
  // Too close together to tell apart: no marks.
  EXPECT_EQ(resetColumns(samples, WindowKind::FiveHour, 1000, 2000, 4), std::vector<int>{});
}

}  // namespace
