#include "status/forms/chart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/time_format.h"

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

}  // namespace
