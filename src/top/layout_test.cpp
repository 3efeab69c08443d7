/*
 * Exercises the live view's layout through its public functions: gauge cells, chart columns and
 * rows, limit episodes and their summary, range steps, five-hour sessions, and whole frames at
 * many terminal sizes. Frame tests build a Usage and a StatusView, turn them into a Shown with
 * decideShown at a fixed now, render a FrameInput, and then read the result either span by span or
 * as frameText, searching it for phrases. Each test builds its own inputs. The helpers fiveHour,
 * frameOfFiveHour and watch share no state, and Watched keeps a history alive for as long as its
 * FrameInput's span points into it.
 */
#include "top/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

#include "record/failures.h"
#include "status/history/sample_testing.h"

namespace {

// Only the five-hour window is filled in; tests that also want a seven-day figure set sevenDay on
// the result afterwards.
HistorySample fiveHour(std::int64_t at, std::int64_t utilization, std::int64_t reset) {
  return oneWindowSample(WindowKind::FiveHour, at, utilization, reset);
}

// Each case is read as width, used and projection, then the wanted cells as used, projected,
// empty, overflow and range. Worked example: 42% of 10 cells gives 4 used. With the range 64 to
// 88, the extension stops at the range's low end, two cells past the used ones. Three fainter
// cells then cross the range and one stays empty, so the cells still add up to the width.
TEST(TopGauge, CellsOfUsedAndProjected) {
  struct Case {
    int width;
    std::int64_t used;
    std::optional<std::int64_t> projected;
    GaugeCells want;
    // Last, so that cases without a range can leave it out of their brace lists.
    std::optional<GaugeRange> range = std::nullopt;  // of the projection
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
      // With a range the extension runs to its low end, the ghost across it,
      // even where it lies below the projection.
      {10, 42, 78, {4, 2, 1, false, 3}, GaugeRange{64, 88}},
      {10, 42, 78, {4, 0, 3, false, 3}, GaugeRange{42, 70}},
      {10, 42, std::nullopt, {4, 0, 6, false, 0}, GaugeRange{64, 88}},  // none without a projection
      {10, 60, 140, {6, 4, 0, true, 0}, GaugeRange{100, 100}},
  };
  // The figure is streamed with each failure so the failing case can be told apart. The 42 to 70
  // case shows the range may end below the projection of 78.
  for (const Case& c : cases) {
    const GaugeCells g = gaugeCells(c.width, c.used, c.projected, c.range);
    EXPECT_EQ(g.used, c.want.used) << c.used;
    EXPECT_EQ(g.projected, c.want.projected) << c.used;
    EXPECT_EQ(g.empty, c.want.empty) << c.used;
    EXPECT_EQ(g.overflow, c.want.overflow) << c.used;
    EXPECT_EQ(g.range, c.want.range) << c.used;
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
  // Slots for 1000 to 1400 in 4 columns are 1000–1100, 1100–1200, 1200–1300 and 1300–1400. The
  // first takes the 10 held from 900, the second the higher of 30 and 20, the third 0 because the
  // reset at 1200 opens it, and the fourth the 5 read at 1320.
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
    // The second case shows a held figure needs a sample before the slot: with only the 1320
    // sample, the first three slots are absent rather than 0.
    EXPECT_EQ(chartColumns(c.samples, WindowKind::FiveHour, 1000, 1400, 4), c.want);
  }
  // A window the samples do not report draws nothing.
  EXPECT_EQ(chartColumns(samples, WindowKind::SevenDay, 1000, 1400, 2),
            (std::vector<std::optional<std::int64_t>>{std::nullopt, std::nullopt}));
}

TEST(TopChart, RowsInEighths) {
  // With two rows, each row holds eight eighths. So 25% is four eighths of the bottom row (a half
  // block), 50% fills the bottom row and 100% fills both. 0 leaves the column blank, just like an
  // absent one. ASCII draws the half block as + and a full cell as #.
  const std::vector<std::optional<std::int64_t>> columns = {0, 25, 50, 100, std::nullopt};
  EXPECT_EQ(chartRows(columns, 2, false), (std::vector<std::string>{"   █ ", " ▄██ "}));
  EXPECT_EQ(chartRows(columns, 2, true), (std::vector<std::string>{"   # ", " +## "}));
}

TEST(TopSummary, EpisodesAndTheirText) {
  const std::int64_t from = 0;
  const std::int64_t to = 100'000;
  // Worked times: 1000 to 4660 is 3660 s, shown as 1h1m. The two-episode case adds 3600 s (1000 to
  // 4600) and 9600 s (20000 to 29600), giving 13200 s or 3h40m. The last case counts 99000 up to
  // `to`, 1000 s, shown as 16m because the leftover seconds are dropped.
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
  // The days argument picks the wording: 7 gives "this week" and 30 gives "in the last 30 days".
  // An empty LimitEpisodes reads as not reached.
  EXPECT_EQ(limitSummary(LimitEpisodes{}, "5-hour", 30),
            "5-hour limit not reached in the last 30 days");
}

TEST(TopRange, StepsThroughTheRanges) {
  struct Case {
    int days, step, want;
  } cases[] = {{1, 1, 7}, {7, 1, 30}, {90, 1, 90}, {1, -1, 1}, {30, -1, 7}};
  for (const Case& c : cases) EXPECT_EQ(stepRange(c.days, c.step), c.want) << c.days;
}

// A five-hour figure of 97 still inside a limit episode (30000 to 40000, with now at 36100) and a
// passing note fill the frame. At every size, with and without help, the frame may hold no more
// lines than rows and no line wider than the columns, down to a single row of 10 columns.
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
      // Width is measured over the joined spans with columnsOf, since a line's spans are drawn
      // side by side.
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

// Renders a 100x30 frame for one five-hour window read at now 1000000 and resetting resetIn
// seconds later. History reading is on, but no samples reach the frame. halfway, when given, is
// stored as the five-hour window's pace range at index 1.
std::string frameOfFiveHour(std::int64_t utilization, std::int64_t resetIn, bool pace,
                            std::optional<ErrorRange> halfway = std::nullopt) {
  const std::int64_t now = 1'000'000;
  Usage u;
  u.FiveHour = Window{utilization, formatTimestamp(Instant{now + resetIn, 0})};
  u.FetchedAt = formatTimestamp(Instant{now, 0});
  StatusView view;
  view.Latest = u;
  view.LastFresh = u;
  view.ReadsHistory = true;
  view.PaceRanges.ranges[slotOf(WindowKind::FiveHour)][1] = halfway;
  FrameInput in;
  in.shown = decideShown(view, Instant{now, 0});
  in.now = Instant{now, 0};
  in.render.pace = pace;
  return frameText(renderFrame(in, 100, 30));
}

TEST(TopFrame, SaysWhereEachWindowIsHeading) {
  const Instant now{1'000'000, 0};
  // At 60% with 9000 s left of an 18000 s window, 2.5 h have gone, giving 24%/h. The 40 points
  // left last 40/24 h, which is 1h40m, 50m before the reset at 2h30m, and 40 points over the 2.5 h
  // left allow 16%/h. At 20%, 8%/h reaches 40 by the reset with 60 to spare, and 80 points over
  // 2.5 h allow 32%/h. A reset one minute short of five hours leaves one minute of data.
  struct Case {
    std::int64_t utilization, resetIn;
    bool pace;
    std::string want;
  } cases[] = {
      {100, 9000, false, "limit reached"},
      {100, 9000, true, "limit reached"},
      // 60% in half the window: the limit 1h40m from now, before the reset.
      {60, 9000, true, "limit in 1h40m, at " + localTime(Instant{now.seconds + 6000, 0}, now)},
      {60, 9000, true, "limit 50m before the reset"},
      {60, 9000, true, "24%/h average \u00b7 up to 16%/h lasts"},
      {60, 9000, true, "the first limit you reach"},
      {20, 9000, true, "lasts to the reset with 60% to spare"},
      {20, 9000, true, "8%/h average \u00b7 up to 32%/h lasts"},
      {20, 5 * 3600 - 60, true, "too early for a pace"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(frameOfFiveHour(c.utilization, c.resetIn, c.pace).find(c.want), std::string::npos)
        << c.want;
  }
  // Halfway, heading for 40%, with a range of 30 to 60: the extension runs
  // to 30, the fainter ghost across the range.
  const std::string ranged = frameOfFiveHour(20, 9000, true, ErrorRange{-10, 20});
  EXPECT_NE(ranged.find("lasts to the reset with 60% to spare (40\u201370%)"), std::string::npos)
      << ranged;
  // ▓ followed by ▒ is where the extension meets the fainter range cells. Without a range, no ▒
  // appears at all.
  EXPECT_NE(ranged.find("\u2593\u2592"), std::string::npos) << ranged;
  EXPECT_EQ(frameOfFiveHour(20, 9000, true).find("\u2592"), std::string::npos);
  // Without the pace, nothing of it.
  EXPECT_EQ(frameOfFiveHour(20, 9000, false).find("to spare"), std::string::npos);
  EXPECT_EQ(frameOfFiveHour(20, 9000, false).find("average"), std::string::npos);
  EXPECT_EQ(frameOfFiveHour(20, 9000, false).find("lasts"), std::string::npos);
  // A window that lasts to its reset is no first limit.
  EXPECT_EQ(frameOfFiveHour(20, 9000, true).find("first limit"), std::string::npos);
}

TEST(TopFrame, SaysTheSessionsTheWeekHolds) {
  const Instant now{1'800'000'000, 0};
  Usage u;
  u.FiveHour = Window{10, formatTimestamp(Instant{now.seconds + 9000, 0})};
  u.SevenDay = Window{17, formatTimestamp(Instant{now.seconds + 3 * 86400, 0})};
  u.FetchedAt = formatTimestamp(now);
  StatusView view;
  view.Latest = u;
  view.LastFresh = u;
  // Four windows each rising 50 points while the week rose 5: a full
  // window is 10 of the week, and 83 left hold 8.3.
  std::vector<HistorySample> history;
  // Window k resets k×6 h before now. Its six samples, 600 s apart starting four hours before that
  // reset, lift the five-hour figure from 0 to 50 and the seven-day one by 5.
  for (std::int64_t k = 1; k <= 4; ++k) {
    const std::int64_t reset = now.seconds - k * 6 * 3600;
    for (std::int64_t step = 0; step <= 5; ++step) {
      HistorySample s = fiveHour(reset - 4 * 3600 + step * 600, 10 * step, reset);
      s.sevenDay = SampleWindow{17 - 5 * k + step, "", now.seconds + 3 * 86400};
      history.push_back(s);
    }
  }
  // Oldest first, as FrameInput::history expects. This also makes the last six samples the newest
  // window alone.
  sortByFetch(history);
  FrameInput in;
  in.now = now;
  in.render.pace = true;
  for (const auto& [kept, want] :
       {std::pair{history.size(), "about 8.3 more full 5-hour sessions this week"},
        std::pair{std::size_t{6}, "sessions left this week: not enough history yet"}}) {
    // Keeps the newest `kept` samples: first all 24, then only one window's six, which are too few
    // for the estimate.
    const std::span<const HistorySample> some(history.data() + history.size() - kept, kept);
    in.shown = decideShown(view, now, some);
    in.history = some;
    EXPECT_NE(frameText(renderFrame(in, 100, 30)).find(want), std::string::npos) << want;
    // The pace is switched back on so that the next pass starts as the first did.
    in.render.pace = false;
    EXPECT_EQ(frameText(renderFrame(in, 100, 30)).find("sessions this week"), std::string::npos);
    in.render.pace = true;
  }
}

// A reset that moved says where it stood, after the reset, where there is
// room; a narrow pane leaves that out whole.
TEST(TopFrame, SaysWhereAMovedResetStood) {
  const Instant now{1'000'000, 0};
  Usage u;
  u.FiveHour = Window{40, formatTimestamp(Instant{now.seconds + 9000, 0})};
  u.FetchedAt = formatTimestamp(now);
  StatusView view;
  view.Latest = u;
  view.LastFresh = u;
  // The five-hour reset's former time comes first, 1h30m ahead where it now stands 2h30m ahead;
  // the second entry is left empty.
  view.PreviousResetsAt = {formatTimestamp(Instant{now.seconds + 5400, 0}), ""};
  FrameInput in;
  in.shown = decideShown(view, now);
  in.now = now;
  const std::string said = "resets " + localTime(Instant{now.seconds + 9000, 0}, now) +
                           " (in 2h30m), moved from " +
                           localTime(Instant{now.seconds + 5400, 0}, now);
  EXPECT_NE(frameText(renderFrame(in, 100, 30)).find(said), std::string::npos);
  // At 40 columns the reset line keeps its countdown but leaves out the whole moved-from clause,
  // not a cut piece of it.
  const std::string narrow = frameText(renderFrame(in, 40, 30));
  EXPECT_NE(narrow.find("(in 2h30m)"), std::string::npos) << narrow;
  EXPECT_EQ(narrow.find("moved"), std::string::npos) << narrow;
}

}  // namespace

namespace {

// A frame's text as words: glyph runs (gauges, charts) left out.
std::vector<std::string> wordsOf(const std::string& text) {
  // A word is kept only when its first byte is ASCII. Gauge and chart glyphs are multi-byte UTF-8
  // with a lead byte of 0x80 or more, so they drop out, as does any word beginning with another
  // non-ASCII character such as the middle dot.
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    // Once no separator is left this is npos, and substr takes the rest of the text before the
    // loop breaks.
    const std::size_t end = text.find_first_of(" \n", at);
    const std::string w = text.substr(at, end - at);
    if (!w.empty() && static_cast<unsigned char>(w[0]) < 0x80) words.push_back(w);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return words;
}

// in.history points into history, so a Watched must stay where watch filled it: a copy's span
// would still point at the original vector.
struct Watched {
  Usage usage;
  StatusView view;
  std::vector<HistorySample> history;
  FrameInput in;
};

// Both windows with figures and a pace, a week of history with one window
// at the limit, a passing note and a problem: everything a frame can hold.
void watch(Watched& w, Instant now) {
  // 7980 s is the 2h13m a frame shows as this reset's countdown.
  w.usage.FiveHour = Window{42, formatTimestamp(Instant{now.seconds + 7980, 0})};
  w.usage.SevenDay = Window{61, formatTimestamp(Instant{now.seconds + 4 * 86400, 0})};
  w.usage.FetchedAt = formatTimestamp(now);
  // A sample every half hour over the last seven days, 336 in all.
  for (std::int64_t t = now.seconds - 7 * 86400; t < now.seconds; t += 1800) {
    // The five-hour figure cycles through 20 to 79 and never reaches 100. Each reset is the next
    // multiple of 18000 s after the sample, so windows fall five hours apart.
    HistorySample s = fiveHour(t, 20 + (t / 1800) % 60, (t / 18000 + 1) * 18000);
    // The seven-day figure grows in step with time, from 0 a week ago to just under 61 at the last
    // sample, in line with the 61 the usage reports.
    s.sevenDay =
        SampleWindow{61 * (t - now.seconds + 7 * 86400) / (7 * 86400), "", now.seconds + 4 * 86400};
    w.history.push_back(s);
  }
  // The only window at its limit: read a day ago at 100 and resetting 6400 s later, so the summary
  // has one episode to tell.
  w.history.push_back(fiveHour(now.seconds - 86400, 100, now.seconds - 80000));
  sortByFetch(w.history);
  w.view.Latest = w.usage;
  w.view.LastFresh = w.usage;
  w.view.ReadsHistory = true;
  w.view.History = w.history;
  w.in.shown = decideShown(w.view, now);
  w.in.now = now;
  w.in.nextRequestAt = Instant{now.seconds + 59, 0};
  w.in.history = w.history;
  w.in.render.pace = true;
}

TEST(TopFrame, EachSizeKeepsWhatMattersMost) {
  const Instant now{1'800'000'000, 0};
  Watched w;
  watch(w, now);
  w.in.cacheError = "cannot write the history: no space left on device";
  // Words from the roomy frame and from two narrow ones form the known vocabulary, so wordings
  // that appear only in narrow frames still count as known.
  const std::string big = frameText(renderFrame(w.in, 300, 80));
  std::vector<std::string> known = wordsOf(big);
  for (int columns : {20, 39}) {
    for (const std::string& word : wordsOf(frameText(renderFrame(w.in, columns, 30)))) {
      known.push_back(word);
    }
  }
  // Each size states whether the reset countdown, the pace and the charts survive. They are
  // checked through 2h13m, "to spare" and 100% respectively.
  const struct {
    int columns, rows;
    bool resets, pace, charts;
  } sizes[] = {
      {300, 80, true, true, true},  {80, 24, true, true, true},   {120, 30, true, true, true},
      {90, 14, true, true, false},  {100, 7, true, false, false}, {80, 2, true, false, false},
      {40, 8, true, false, false},  {40, 12, true, true, false},  {60, 12, true, true, false},
      {30, 6, true, false, false},  {20, 3, true, false, false},  {20, 2, false, false, false},
      {100, 4, true, false, false}, {45, 16, true, true, false},  {200, 9, true, true, false},
  };
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.columns << "x" << size.rows);
    const Frame f = renderFrame(w.in, size.columns, size.rows);
    const std::string text = frameText(f);
    SCOPED_TRACE(text);
    ASSERT_LE(f.lines.size(), static_cast<std::size_t>(size.rows));
    for (const Line& line : f.lines) {
      std::string t;
      for (const Span& s : line) t += s.text;
      EXPECT_LE(columnsOf(t), static_cast<std::size_t>(size.columns));
    }
    // The figures of both windows, first of all.
    EXPECT_NE(text.find("42%"), std::string::npos);
    EXPECT_NE(text.find("61%"), std::string::npos);
    EXPECT_EQ(text.find("2h13m") != std::string::npos, size.resets);
    EXPECT_EQ(text.find("to spare") != std::string::npos, size.pace);
    EXPECT_EQ(text.find("100%") != std::string::npos, size.charts);
    // No word is cut: each is one a roomy frame has too.
    for (const std::string& word : wordsOf(text)) {
      EXPECT_NE(std::find(known.begin(), known.end(), word), known.end()) << word;
    }
    // Rows are not left blank while something was left out.
    if (size.columns >= 40 && !size.charts) {
      EXPECT_EQ(text.find("\n\n\n"), std::string::npos);
    }
  }
}

TEST(TopFrame, SaysEachFactOnce) {
  const Instant now{1'800'000'000, 0};
  Watched w;
  watch(w, now);
  Usage limited;
  limited.Stale = true;
  limited.Error = rateLimited().text;
  limited.RetryAfter = 120;
  limited.FetchedAt = formatTimestamp(Instant{now.seconds - 10, 0});
  w.view.Latest = limited;
  w.in.shown = decideShown(w.view, now);
  w.in.nextRequestAt = Instant{now.seconds + 110, 0};
  // The latest read failed with a rate limit 10 s ago, while LastFresh from watch was fetched at
  // now. The header dates the figures from the fresh read, hence 0s ago, and the 110 s wait shows
  // as 2m.
  std::string text = frameText(renderFrame(w.in, 120, 30));
  // The header gives the reason and when it tries again, once each; the
  // failure's whole text stands under it.
  const std::string head = text.substr(0, text.find('\n'));
  EXPECT_EQ(head, "rate limited \u00b7 retrying in 2m \u00b7 figures from " + localTime(now, now) +
                      " (0s ago)");
  EXPECT_NE(text.find(limited.Error), std::string::npos);
  EXPECT_EQ(text.find("\u00b7 stale"), std::string::npos);  // the header said so

  // Without a sign-in there are no figures yet: not "not reported".
  StatusView none;
  Usage signIn;
  signIn.Stale = true;
  signIn.Error = noAccessToken().text;
  signIn.FetchedAt = formatTimestamp(now);
  none.Latest = signIn;
  FrameInput in;
  in.shown = decideShown(none, now);
  in.now = now;
  for (const auto& [columns, rows] : {std::pair{120, 30}, {30, 6}}) {
    text = frameText(renderFrame(in, columns, rows));
    EXPECT_EQ(text.find("not reported"), std::string::npos) << text;
    // find and rfind differ only when the phrase occurs at least twice.
    EXPECT_NE(text.find("no figures yet"), text.rfind("no figures yet")) << text;
  }
  EXPECT_NE(frameText(renderFrame(in, 120, 30)).find(signIn.Error), std::string::npos);
}

TEST(TopFrame, SaysAPaceFromTheWeekAndShowsTheWeekOnW) {
  const Instant now{1'800'000'000, 0};
  Watched w;
  watch(w, now);
  // The seven-day pace is marked as coming from the week directly in the shown state, after
  // decideShown has run.
  windowShown(w.in.shown, WindowKind::SevenDay).pace.source = PaceSource::Week;
  const std::string paced = frameText(renderFrame(w.in, 100, 30));
  EXPECT_EQ(paced.find("pace from your week"), paced.rfind("pace from your week")) << paced;
  // The phrase must appear exactly once and after the 7-day heading, which places it in the
  // seven-day window's part.
  EXPECT_GT(paced.find("pace from your week"), paced.find("7-day window")) << paced;
  w.in.week = true;
  const std::string text = frameText(renderFrame(w.in, 100, 30));
  EXPECT_NE(text.find("7-day window by hour of the week, last 7 days"), std::string::npos) << text;
  EXPECT_EQ(text.find("5-hour window, last"), std::string::npos) << text;
  for (const char* day : {"\nMon ", "\nWed ", "\nSun "}) {
    EXPECT_NE(text.find(day), std::string::npos) << day << text;
  }
  EXPECT_NE(text.find("the busiest hour:"), std::string::npos) << text;
  // Too few rows for the panel: the figures stay, the panel goes.
  const std::string small = frameText(renderFrame(w.in, 100, 16));
  EXPECT_EQ(small.find("by hour of the week"), std::string::npos) << small;
  EXPECT_NE(small.find("61% used"), std::string::npos) << small;
}

TEST(TopFrame, GaugeFillsWithWhatIsShownFirst) {
  const Instant now{1'800'000'000, 0};
  Watched w;
  watch(w, now);
  // With the pace off the gauge carries no projection, so its first span measures the shown share
  // alone.
  w.in.render.pace = false;
  // Returns the width of the first span of the first line that starts with a gauge, or 0 when no
  // line does.
  auto cells = [&](bool remaining) {
    w.in.render.remaining = remaining;
    const Frame f = renderFrame(w.in, 100, 30);
    for (const Line& line : f.lines) {
      if (!line.empty() && line[0].tone == Tone::Gauge) return columnsOf(line[0].text);
    }
    return std::size_t{0};
  };
  const std::size_t used = cells(false);
  const std::size_t left = cells(true);
  EXPECT_GT(used, 0u);
  EXPECT_GT(left, used);  // 58% left against 42% used
}

TEST(TopFrame, HelpLinesUpItsColumns) {
  FrameInput in;
  in.now = Instant{1'800'000'000, 0};
  in.help = true;
  for (bool ascii : {false, true}) {
    in.render.ascii = ascii;
    const std::string text = frameText(renderFrame(in, 100, 30));
    // Counts the columns from the start of the line holding `what` up to where it begins.
    // columnsOf is used rather than a byte count because a line may hold multi-byte characters
    // that take one column each.
    auto columnOf = [&](const std::string& what) {
      const std::size_t at = text.find(what);
      const std::size_t start = text.rfind('\n', at) + 1;
      return columnsOf(text.substr(start, at - start));
    };
    // The trailing newline picks the quit entry at the end of a line, not some other use of the
    // word.
    EXPECT_EQ(columnOf("quit\n"), columnOf("the history's range"));
    EXPECT_EQ(columnOf("quit\n"), columnOf("this help"));
  }
}

TEST(TopSessions, EachFiveHourWindowOfTheWeek) {
  const std::int64_t to = 100'000;
  const std::vector<HistorySample> samples = {
      fiveHour(1000, 30, 10'000),  // reset before the range: left out
      fiveHour(20'000, 40, 30'000),  fiveHour(25'000, 100, 30'000),
      fiveHour(26'000, 100, 30'060),  // the same window, its reset moved a minute
      fiveHour(40'000, 10, 55'000),  fiveHour(99'000, 100, 110'000),
  };
  // Three windows reset after 20000: at 30000 (moved to 30060), at 55000 and at 110000. The first
  // starts five hours before 30000, at 12000, and stood at its limit from 25000 to 30060, which is
  // 5060 s. The last stood there from 99000 up to `to`, 1000 s, so the 6060 s total is what
  // limitEpisodes must also count.
  const std::vector<Session> got = fiveHourSessions(samples, 20'000, to);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].start, 30'000 - 18'000);
  EXPECT_EQ(got[0].peak, 100);
  EXPECT_EQ(got[0].secondsAtLimit, 5060);  // to the later reset
  EXPECT_EQ(got[1].peak, 10);
  EXPECT_EQ(got[1].secondsAtLimit, 0);
  EXPECT_EQ(got[2].secondsAtLimit, 1000);  // still at the limit: up to now
  // The panel's times add up to the summary's.
  EXPECT_EQ(limitEpisodes(samples, WindowKind::FiveHour, 20'000, to).seconds,
            got[0].secondsAtLimit + got[1].secondsAtLimit + got[2].secondsAtLimit);
}

// The header says how long the next request waits and, when that is not
// plain -max-age, why.
TEST(TopFrame, HeaderSaysWhyTheNextRequestWaits) {
  const Instant now{1'000'000, 0};
  Usage fresh;
  fresh.FiveHour = Window{20, formatTimestamp(Instant{now.seconds + 9000, 0})};
  fresh.FetchedAt = formatTimestamp(Instant{now.seconds - 60, 0});
  // The failed reads carry now as their time, while LastFresh stays the fresh read fetched a
  // minute earlier in every case.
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
    // A wait of 240 s shows as 4m in every wording; only nextRequestWhy changes the words around
    // it.
    in.nextRequestAt = Instant{now.seconds + 240, 0};
    in.nextRequestWhy = c.why;
    const std::string text = frameText(renderFrame(in, 100, 30));
    // The header is kept with its newline, so a wanted text ending in \n proves nothing follows
    // the countdown under MaxAge and Reset.
    const std::string header = text.substr(0, text.find('\n') + 1);
    EXPECT_NE(header.find(c.want), std::string::npos) << header;
  }
}

}  // namespace
