#include "status/forms/chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/time_format.h"
#include "status/forms/palette.h"
#include "status/history/history_compaction.h"
#include "status/history/holding.h"

namespace {

constexpr std::int64_t kDay0 = 1'800'057'600;  // a midnight UTC

// Day ticks follow local time; these run in UTC.
class ChartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved = tz;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (saved) {
      setenv("TZ", saved->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> saved;
};

HistorySample at(std::int64_t hours, std::optional<std::int64_t> fiveHour,
                 std::int64_t resetHours) {
  HistorySample s;
  s.fetchedAt = kDay0 + hours * kHourSeconds;
  const std::int64_t reset = kDay0 + resetHours * kHourSeconds;
  if (fiveHour) s.fiveHour = SampleWindow{*fiveHour, formatTimestamp(Instant{reset, 0}), reset};
  return s;
}

std::vector<std::string> polylinesOf(const std::string& svg, const std::string& cssClass) {
  std::vector<std::string> found;
  const std::string start = "<polyline class=\"" + cssClass + "\"";
  for (std::size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
    std::size_t points = svg.find("points=\"", at) + 8;
    found.push_back(svg.substr(points, svg.find('"', points) - points));
  }
  return found;
}

TEST_F(ChartTest, DrawsEachWindowsRealCourse) {
  // One day over 656 px from x 48; 2 px a point from y 220 up.
  std::vector<HistorySample> samples = {
      at(-2, 10, 1),            // before the chart: in effect at its start until the reset at 1:00
      at(6, 20, 9),             // reported again at 6:00
      at(12, 50, 15),           // held from 12:00 to its reset at 15:00, then 0
      at(18, std::nullopt, 0),  // not reported: the line breaks
      at(20, 5, 23),
  };
  const std::string svg = historyChart(samples, kDay0, kDay0 + kDaySeconds, ChartLevels{70, 90});
  std::vector<std::string> lines = polylinesOf(svg, "five_hour");
  ASSERT_EQ(lines.size(), 2u) << svg;
  EXPECT_EQ(lines[0],
            "48.0,200.0 75.3,200.0 75.3,220.0 212.0,220.0 212.0,180.0 294.0,180.0 294.0,220.0 "
            "376.0,220.0 376.0,120.0 458.0,120.0 458.0,220.0 540.0,220.0");
  EXPECT_EQ(lines[1], "594.7,210.0 676.7,210.0 676.7,220.0 704.0,220.0");
  EXPECT_TRUE(polylinesOf(svg, "seven_day").empty());
  EXPECT_EQ(svg.find("no history yet"), std::string::npos);
  // The levels: 70 % at y 80, 90 % at y 40.
  EXPECT_NE(svg.find("class=\"warn\" x1=\"48.0\" y1=\"80.0\""), std::string::npos);
  EXPECT_NE(svg.find("class=\"crit\" x1=\"48.0\" y1=\"40.0\""), std::string::npos);
}

TEST_F(ChartTest, AResetThatIsNoDateEndsTheFigureAWindowOn) {
  // Fetched at 6:00 with a reset the chart cannot read: 40 % until 11:00.
  HistorySample s = at(6, 40, 0);
  s.fiveHour->resetsAt = "later";
  s.fiveHour->reset.reset();
  const std::string svg =
      historyChart({{s}}, kDay0, kDay0 + 12 * kHourSeconds, ChartLevels{70, 90});
  EXPECT_EQ(polylinesOf(svg, "five_hour"),
            std::vector<std::string>({"376.0,140.0 649.3,140.0 649.3,220.0 704.0,220.0"}));
}

TEST_F(ChartTest, SaysWhenThereIsNothingAndLabelsTheDays) {
  const std::string empty = historyChart({}, kDay0 - 3 * 3600, kDay0 + 7 * kDaySeconds, {});
  EXPECT_NE(empty.find("no history yet"), std::string::npos);
  EXPECT_EQ(empty.find("<polyline"), std::string::npos);
  EXPECT_EQ(empty.rfind("</svg>\n"), empty.size() - 7);
  // Seven midnights, each labelled with its weekday and day.
  std::size_t labels = 0;
  for (std::size_t at = empty.find("<line class=\"day\""); at != std::string::npos;
       at = empty.find("<line class=\"day\"", at + 1)) {
    ++labels;
  }
  EXPECT_EQ(labels, 8u);
  std::time_t first = static_cast<std::time_t>(kDay0);
  char label[32];
  std::strftime(label, sizeof label, "%a %d", std::gmtime(&first));
  EXPECT_NE(empty.find(std::string(">") + label + "</text>"), std::string::npos);

  // Ninety days are labelled every fortnight, with the month.
  const std::string quarter = historyChart({}, kDay0, kDay0 + 90 * kDaySeconds, {});
  std::strftime(label, sizeof label, "%d %b", std::gmtime(&first));
  EXPECT_EQ(quarter.find(std::string(">") + label + "</text>"), std::string::npos);
  std::time_t fortnight = static_cast<std::time_t>(kDay0 + kDaySeconds);
  std::strftime(label, sizeof label, "%d %b", std::gmtime(&fortnight));
  EXPECT_NE(quarter.find(std::string(">") + label + "</text>"), std::string::npos);
}

std::vector<std::string> labelsOf(const std::string& svg) {
  std::vector<std::string> found;
  const std::regex label("<text x=\"[^\"]*\" y=\"236.0\" text-anchor=\"middle\">([^<]*)</text>");
  for (std::sregex_iterator it(svg.begin(), svg.end(), label), end; it != end; ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

TEST_F(ChartTest, ALoneSampleIsADotUntilThereAreTwo) {
  const std::int64_t to = kDay0 + kDaySeconds;
  const struct {
    std::vector<HistorySample> samples;
    const char* note;
    const char* dot;            // where, at 40 %, if there is one
    std::int64_t earlier = 10;  // seconds the last was fetched before its hour
  } cases[] = {
      {{}, "no history yet", nullptr},
      // Just fetched: its line would be a tenth of a pixel long.
      {{at(24, 40, 26)}, "collecting history", "cx=\"703.9\" cy=\"140.0\""},
      // Fetched in the second the chart is drawn, as by a call just before.
      {{at(24, 40, 26)}, "collecting history", "cx=\"704.0\" cy=\"140.0\"", 0},
      {{at(12, 40, 14)}, "collecting history", "cx=\"375.9\" cy=\"140.0\""},
      {{at(12, 30, 14), at(24, 40, 26)}, nullptr, nullptr},
      {{at(12, 30, 14), at(24, 40, 26)}, nullptr, nullptr, 0},
      {{at(12, std::nullopt, 0), at(24, 40, 26)}, nullptr, "cx=\"703.9\" cy=\"140.0\""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    std::vector<HistorySample> samples = cases[i].samples;
    if (!samples.empty()) samples.back().fetchedAt -= cases[i].earlier;
    const std::string svg = historyChart(samples, kDay0, to, {});
    for (const char* note : {"no history yet", "collecting history"}) {
      const bool expected = cases[i].note != nullptr && std::string(cases[i].note) == note;
      EXPECT_EQ(svg.find(std::string(">") + note + "<") != std::string::npos, expected) << note;
    }
    const std::string dot = "<circle class=\"five_hour\" ";
    EXPECT_EQ(count(svg, dot), cases[i].dot ? 1u : 0u) << svg;
    if (cases[i].dot) {
      EXPECT_NE(svg.find(dot + cases[i].dot + " r=\"3\""), std::string::npos) << svg;
    }
  }
}

TEST_F(ChartTest, FewDaysAreLabelledByTheHourAndANewYearByItsYear) {
  constexpr std::int64_t kNewYear = 1'798'761'600;  // 2027-01-01 00:00 UTC
  const struct {
    std::int64_t from, to;
    std::vector<std::string> labels;
  } cases[] = {
      {kDay0,
       kDay0 + kDaySeconds,
       {"Sun 17", "03:00", "06:00", "09:00", "12:00", "15:00", "18:00", "21:00"}},
      {kDay0 - 3 * kHourSeconds,
       kDay0 + kDaySeconds,
       {"Sat 16", "Sun 17", "03:00", "06:00", "09:00", "12:00", "15:00", "18:00", "21:00"}},
      {kDay0,
       kDay0 + 2 * kDaySeconds,
       {"Sun 17", "Mon 18", "06:00", "12:00", "18:00", "06:00", "12:00", "18:00"}},
      {kDay0,
       kDay0 + 4 * kDaySeconds,
       {"Sun 17", "Mon 18", "Tue 19", "Wed 20", "12:00", "12:00", "12:00", "12:00"}},
      {kDay0,
       kDay0 + 6 * kDaySeconds,
       {"Sun 17", "Mon 18", "Tue 19", "Wed 20", "Thu 21", "Fri 22"}},
      {kNewYear - 2 * kDaySeconds,
       kNewYear + kDaySeconds,
       {"Thu 31", "2027", "Sat 02", "12:00", "12:00", "12:00"}},
      {kNewYear - 3 * kDaySeconds - 5,
       kNewYear + 4 * kDaySeconds,
       {"Tue 29", "Wed 30", "Thu 31", "2027", "Sat 02", "Sun 03", "Mon 04", "Tue 05"}},
      // Every fortnight from the first midnight, but the new year always,
      // and no label close enough to it to run into it.
      {kNewYear - 10 * kDaySeconds - 5,
       kNewYear + 80 * kDaySeconds,
       {"22 Dec", "2027", "19 Jan", "02 Feb", "16 Feb", "02 Mar", "16 Mar"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(labelsOf(historyChart({}, c.from, c.to, {})), c.labels);
  }
}

TEST_F(ChartTest, BeyondAWeekTheFiveHourWindowIsEachDaysPeak) {
  std::vector<HistorySample> samples;
  // Two days a sample an hour; the peak 50 % on the first, 80 % on the
  // second, 0 in between, then a day unreported.
  for (std::int64_t hour = 0; hour < 48; ++hour) {
    const std::int64_t figure = hour == 10 ? 50 : hour == 30 ? 80 : hour % 5;
    samples.push_back(at(hour, figure, hour + 1));
    samples.back().sevenDay = SampleWindow{20 + hour / 24, "", kDay0 + 6 * kDaySeconds};
  }
  samples.push_back(at(48, std::nullopt, 0));
  const std::string week = historyChart(samples, kDay0, kDay0 + 7 * kDaySeconds, {});
  EXPECT_EQ(polylinesOf(week, "five_hour").size(), 1u);
  EXPECT_EQ(week.find("five_hour_peak"), std::string::npos);

  // Eight days over 656 px, 82 a day: bars 70 % of a day wide, 50 % at y
  // 120 and 80 % at y 60.
  const std::string longer = historyChart(samples, kDay0, kDay0 + 8 * kDaySeconds, {});
  EXPECT_TRUE(polylinesOf(longer, "five_hour").empty());
  EXPECT_NE(longer.find("<path class=\"five_hour_peak\" fill=\"none\" stroke=\"#1b6ef5\" "
                        "stroke-width=\"2\" d=\"M60.3,120.0H117.7M142.3,60.0H199.7\"/>"),
            std::string::npos)
      << longer;
  EXPECT_NE(longer.find("d=\"M60.3,120.0H117.7V220.0H60.3ZM142.3,60.0H199.7V220.0H142.3Z\""),
            std::string::npos);
  // The seven-day window is still its course.
  ASSERT_EQ(polylinesOf(longer, "seven_day").size(), 1u);
  EXPECT_EQ(polylinesOf(longer, "seven_day")[0], "48.0,180.0 130.0,180.0 130.0,178.0 212.0,178.0");
}

// 90 days at one sample a minute: five-hour windows that begin at the
// first use after a reset, some of them run to their limit (where nothing
// more is used), weeks that end in a reset. Figures only rise in a period.
std::vector<HistorySample> busyQuarter(std::int64_t end) {
  std::vector<HistorySample> samples;
  std::mt19937 random(7);
  std::optional<std::int64_t> fiveReset;
  std::int64_t five = 0, week = 5, weekReset = end - 90 * kDaySeconds + 3 * kDaySeconds;
  for (std::int64_t t = end - 90 * kDaySeconds; t <= end; t += 60) {
    const bool busy = (t / kHourSeconds) % 24 >= 7 && (t / kHourSeconds) % 24 < 22;
    if (fiveReset && t >= *fiveReset) fiveReset.reset();
    if (t >= weekReset) {
      weekReset += 7 * kDaySeconds;
      week = 0;
    }
    if (busy && !fiveReset) {
      fiveReset = t + 5 * kHourSeconds;
      five = 0;
    }
    if (busy && five < 100 && week < 100 && random() % 4 == 0) {
      five = std::min<std::int64_t>(100, five + static_cast<std::int64_t>(random() % 4));
      if (random() % 8 == 0) ++week;
    }
    HistorySample s;
    s.fetchedAt = t;
    if (fiveReset) s.fiveHour = SampleWindow{five, "", *fiveReset};
    s.sevenDay = SampleWindow{week, "", weekReset};
    samples.push_back(std::move(s));
  }
  return samples;
}

// The highest figure of each day, as the chart reads the history.
std::vector<std::int64_t> dailyPeaks(const std::vector<HistorySample>& samples, WindowKind kind,
                                     std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> peaks(static_cast<std::size_t>((to - from) / kDaySeconds + 1), -1);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::int64_t start = samples[i].fetchedAt;
    const std::int64_t end = i + 1 < samples.size() ? samples[i + 1].fetchedAt : to;
    for (std::int64_t t : {start, end - 1}) {
      if (t < from || t > to) continue;
      if (std::optional<std::int64_t> f = heldFigure(samples[i], kind, t)) {
        std::int64_t& peak = peaks[static_cast<std::size_t>((t - from) / kDaySeconds)];
        peak = std::max(peak, *f);
      }
    }
  }
  return peaks;
}

std::string fiveHourPeaks(const std::string& svg) {
  std::smatch m;
  if (!std::regex_search(svg, m, std::regex("class=\"five_hour_peak\"[^>]* d=\"([^\"]*)\""))) {
    return {};
  }
  return m[1];
}

// The summary (zentor-usage-top's "limit reached") and the long charts give
// the same answer from the history as written and as compacted.
TEST_F(ChartTest, ACompactedHistoryTellsTheSameAsTheWholeOne) {
  const std::int64_t end = kDay0 + 100 * kDaySeconds + 15 * kHourSeconds;
  const std::vector<HistorySample> whole = busyQuarter(end);
  const std::vector<HistorySample> compacted = compactSamples(whole, end, 16 << 20);
  ASSERT_LT(compacted.size(), whole.size() / 10);
  for (const HistorySample& s : compacted) {
    for (WindowKind kind : kWindowKinds) {
      const std::optional<SampleWindow>& w = windowOf(s, kind);
      if (w) {
        EXPECT_LT(s.fetchedAt, *w->reset) << "a figure past its reset";
      }
    }
  }
  for (int days : {7, 30, 90}) {
    SCOPED_TRACE(days);
    const std::int64_t from = end - days * kDaySeconds;
    for (WindowKind kind : kWindowKinds) {
      const TimeAtLimit before = timeAtLimit(whole, kind, from, end);
      const TimeAtLimit after = timeAtLimit(compacted, kind, from, end);
      EXPECT_EQ(after.count, before.count);
      EXPECT_EQ(after.seconds, before.seconds);
      if (kind == WindowKind::FiveHour) {
        EXPECT_GT(before.count, days / 7);
      }
      const std::int64_t dayFrom = from - from % kDaySeconds;
      EXPECT_EQ(dailyPeaks(compacted, kind, dayFrom, end), dailyPeaks(whole, kind, dayFrom, end));
    }
    if (days > 7) {
      const std::string peaks = fiveHourPeaks(historyChart(whole, from, end, ChartLevels{80, 95}));
      EXPECT_FALSE(peaks.empty());
      EXPECT_EQ(fiveHourPeaks(historyChart(compacted, from, end, ChartLevels{80, 95})), peaks);
    }
  }
}

TEST_F(ChartTest, EveryColourReadsOnWhiteAndOnBlack) {
  std::vector<HistorySample> samples;
  for (std::int64_t hour = 0; hour < 48; ++hour) {
    samples.push_back(at(hour, hour, hour + 1));
    samples.back().sevenDay = SampleWindow{hour, "", kDay0 + 6 * kDaySeconds};
  }
  std::set<std::string> colours;
  for (std::int64_t days : {1, 30}) {
    const std::string svg = historyChart(samples, kDay0, kDay0 + days * kDaySeconds, {});
    const std::regex colour("#[0-9a-fA-F]{6}");
    for (std::sregex_iterator it(svg.begin(), svg.end(), colour), end; it != end; ++it) {
      colours.insert(it->str());
    }
  }
  // Ink, both windows, warn and crit.
  EXPECT_EQ(colours.size(), 5u);
  for (const std::string& c : colours) {
    EXPECT_GE(contrastRatio(c, "#ffffff"), 4.5) << c;
    EXPECT_GE(contrastRatio(c, "#000000"), 4.5) << c;
  }
}

}  // namespace
