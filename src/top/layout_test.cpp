#include "top/layout.h"

#include <gtest/gtest.h>

#include <vector>

#include "record/failures.h"

namespace {

HistorySample fiveHour(std::int64_t at, std::int64_t utilization, std::int64_t reset) {
  HistorySample s;
  s.fetchedAt = at;
  s.fiveHour = SampleWindow{utilization, "", reset};
  return s;
}

TEST(TopGauge, CellsOfUsedAndProjected) {
  struct Case {
    int width;
    std::int64_t used;
    std::optional<std::int64_t> projected;
    GaugeCells want;
  } cases[] = {
      {10, 0, std::nullopt, {0, 0, 10, false}},
      {10, 42, std::nullopt, {4, 0, 6, false}},
      {10, 1, std::nullopt, {1, 0, 9, false}},   // something used always shows
      {10, 99, std::nullopt, {9, 0, 1, false}},  // full means the limit
      {10, 100, std::nullopt, {10, 0, 0, false}},
      {10, 130, std::nullopt, {10, 0, 0, false}},
      {10, 42, 78, {4, 4, 2, false}},
      {10, 42, 30, {4, 0, 6, false}},  // a projection below the figure adds nothing
      {10, 60, 140, {6, 4, 0, true}},
      {0, 50, 80, {0, 0, 0, false}},
  };
  for (const Case& c : cases) {
    const GaugeCells g = gaugeCells(c.width, c.used, c.projected);
    EXPECT_EQ(g.used, c.want.used) << c.used;
    EXPECT_EQ(g.projected, c.want.projected) << c.used;
    EXPECT_EQ(g.empty, c.want.empty) << c.used;
    EXPECT_EQ(g.overflow, c.want.overflow) << c.used;
  }
}

TEST(TopChart, ColumnsHoldTheHighestFigureAndDropAtTheReset) {
  // Four slots of 100 s from 1000: a sample before the range is in effect
  // at its start, the highest of a slot wins, the reset drops it to 0.
  const std::vector<HistorySample> samples = {
      fiveHour(900, 10, 1200),
      fiveHour(1120, 30, 1200),
      fiveHour(1150, 20, 1200),
      fiveHour(1320, 5, 9000),
  };
  struct Case {
    std::vector<HistorySample> samples;
    std::vector<std::optional<std::int64_t>> want;
  } cases[] = {
      {samples, {10, 30, 0, 5}},
      {{samples[3]}, {std::nullopt, std::nullopt, std::nullopt, 5}},
      {{}, {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      // Fetched in the second the chart is drawn: the last slot ends there.
      {{fiveHour(1400, 7, 9000)}, {std::nullopt, std::nullopt, std::nullopt, 7}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chartColumns(c.samples, WindowKind::FiveHour, 1000, 1400, 4), c.want);
  }
  // A window the samples do not report draws nothing.
  EXPECT_EQ(chartColumns(samples, WindowKind::SevenDay, 1000, 1400, 2),
            (std::vector<std::optional<std::int64_t>>{std::nullopt, std::nullopt}));
}

TEST(TopChart, RowsInEighths) {
  const std::vector<std::optional<std::int64_t>> columns = {0, 25, 50, 100, std::nullopt};
  EXPECT_EQ(chartRows(columns, 2, false), (std::vector<std::string>{"   █ ", " ▄██ "}));
  EXPECT_EQ(chartRows(columns, 2, true), (std::vector<std::string>{"   # ", " +## "}));
}

TEST(TopSummary, EpisodesAndTheirText) {
  const std::int64_t from = 0;
  const std::int64_t to = 100'000;
  struct Case {
    std::vector<HistorySample> samples;
    std::string want;
  } cases[] = {
      {{fiveHour(1000, 50, 18000)}, "5-hour limit not reached this week"},
      // Two samples of one window at 100 count once, from the first to the
      // later one's reset (the newer word).
      {{fiveHour(1000, 100, 4600), fiveHour(2000, 100, 4660)},
       "5-hour limit reached once this week, 1h1m in all"},
      {{fiveHour(1000, 100, 4600), fiveHour(20'000, 100, 29'600)},
       "5-hour limit reached 2 times this week, 3h40m in all"},
      // A window still at its limit counts up to now.
      {{fiveHour(99'000, 100, 110'000)}, "5-hour limit reached once this week, 16m in all"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(limitSummary(limitEpisodes(c.samples, WindowKind::FiveHour, from, to), "5-hour", 7),
              c.want);
  }
  EXPECT_EQ(limitSummary(LimitEpisodes{}, "5-hour", 30),
            "5-hour limit not reached in the last 30 days");
}

TEST(TopRange, StepsThroughTheRanges) {
  struct Case {
    int days, step, want;
  } cases[] = {{1, 1, 7}, {7, 1, 30}, {90, 1, 90}, {1, -1, 1}, {30, -1, 7}};
  for (const Case& c : cases) EXPECT_EQ(stepRange(c.days, c.step), c.want) << c.days;
}

TEST(TopFrame, FitsEverySize) {
  Usage u;
  u.FiveHour = Window{97, "1970-01-02T00:00:00Z"};
  u.SevenDay = Window{40, "1970-01-05T00:00:00Z"};
  u.FetchedAt = "1970-01-01T10:00:00Z";
  StatusView view;
  view.Latest = u;
  view.LastFresh = u;
  const std::vector<HistorySample> history = {fiveHour(30'000, 100, 40'000)};
  FrameInput in;
  in.shown = decideShown(view, Instant{36'100, 0});
  in.now = Instant{36'100, 0};
  in.history = history;
  in.render.pace = true;
  in.message = "rate limited: the service asks to wait 40s";
  const struct {
    int columns, rows;
  } sizes[] = {{200, 50}, {80, 24}, {40, 10}, {39, 7}, {19, 2}, {10, 1}};
  for (bool help : {false, true}) {
    in.help = help;
    for (const auto& size : sizes) {
      const Frame f = renderFrame(in, size.columns, size.rows);
      EXPECT_LE(f.lines.size(), static_cast<std::size_t>(size.rows)) << size.columns;
      for (const Line& line : f.lines) {
        std::string text;
        for (const Span& s : line) text += s.text;
        EXPECT_LE(columnsOf(text), static_cast<std::size_t>(size.columns)) << text;
      }
    }
  }
}

}  // namespace

namespace {

std::string frameOfFiveHour(std::int64_t utilization, std::int64_t resetIn, bool pace) {
  const std::int64_t now = 1'000'000;
  Usage u;
  u.FiveHour = Window{utilization, formatTimestamp(Instant{now + resetIn, 0})};
  u.FetchedAt = formatTimestamp(Instant{now, 0});
  StatusView view;
  view.Latest = u;
  view.LastFresh = u;
  view.ReadsHistory = true;
  FrameInput in;
  in.shown = decideShown(view, Instant{now, 0});
  in.now = Instant{now, 0};
  in.render.pace = pace;
  return frameText(renderFrame(in, 100, 30));
}

TEST(TopFrame, SaysWhereEachWindowIsHeading) {
  const Instant now{1'000'000, 0};
  struct Case {
    std::int64_t utilization, resetIn;
    bool pace;
    std::string want;
  } cases[] = {
      {100, 9000, false, "limit reached"},
      {100, 9000, true, "limit reached"},
      // 60% in half the window: the limit 1h40m from now, before the reset.
      {60, 9000, true, "at this pace: limit at " + localTime(Instant{now.seconds + 6000, 0}, now)},
      {20, 9000, true, "on pace for 40% at the reset"},
      {20, 5 * 3600 - 60, true, "too early for a pace"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(frameOfFiveHour(c.utilization, c.resetIn, c.pace).find(c.want), std::string::npos)
        << c.want;
  }
  // Without the pace, nothing of it.
  EXPECT_EQ(frameOfFiveHour(20, 9000, false).find("on pace"), std::string::npos);
}

// The header says how long the next request waits and, when that is not
// plain -max-age, why.
TEST(TopFrame, HeaderSaysWhyTheNextRequestWaits) {
  const Instant now{1'000'000, 0};
  Usage fresh;
  fresh.FiveHour = Window{20, formatTimestamp(Instant{now.seconds + 9000, 0})};
  fresh.FetchedAt = formatTimestamp(Instant{now.seconds - 60, 0});
  const Usage offline =
      errorUsage(exchangeFailed("https://x", "Connection refused"), 0, Instant{now.seconds, 0});
  const Usage unauthorizedNow = errorUsage(unauthorized(), 0, Instant{now.seconds, 0});
  const struct {
    const Usage* latest;
    NextRequestReason why;
    const char* want;
  } cases[] = {
      {&fresh, NextRequestReason::MaxAge, "next request in 4m\n"},
      {&fresh, NextRequestReason::Reset, "next request in 4m, after the reset\n"},
      {&offline, NextRequestReason::Backoff, "offline \u00b7 retrying in 4m, backing off \u00b7"},
      {&unauthorizedNow, NextRequestReason::SignIn, "retrying in 4m or once you sign in \u00b7"},
      {&offline, NextRequestReason::RetryAfter, "retrying in 4m, as the service asked \u00b7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    StatusView view;
    view.Latest = *c.latest;
    view.LastFresh = fresh;
    FrameInput in;
    in.shown = decideShown(view, now);
    in.now = now;
    in.nextRequestAt = Instant{now.seconds + 240, 0};
    in.nextRequestWhy = c.why;
    const std::string text = frameText(renderFrame(in, 100, 30));
    const std::string header = text.substr(0, text.find('\n') + 1);
    EXPECT_NE(header.find(c.want), std::string::npos) << header;
  }
}

}  // namespace
