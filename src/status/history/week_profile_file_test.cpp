/*
 * Exercises the profile file in a fresh temporary directory: the once-a-day refresh with a short
 * and then a long enough history, how a later version's file and a damaged file are treated, and
 * the text codec's round trip and rejections. The fixture pins TZ to UTC, so localHourOfWeek,
 * which refreshWeekProfile uses, reads the UTC-built history's hours unshifted.
 */
#include "status/history/week_profile_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "status/history/history.h"
#include "status/history/history_line.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kMonday = 1'793'577'600;  // Mon 2 Nov 2026 00:00 UTC
// Four whole weeks after kMonday, so also a Monday at 00:00 UTC.
constexpr std::int64_t kNow = kMonday + 4 * 7 * kDaySeconds;

// Weekdays from 9 to 17 UTC, a point each half hour; a week's window
// resetting each Monday at 00:00.
std::string workerHistory(std::int64_t days) {
  std::string bytes = historyHeaderLine();
  std::int64_t u = 0;
  // Samples start a whole number of days before kNow, so one lands exactly on each Monday 00:00
  // and resets u. Callers pass at most 28 days, which keeps t at or after kMonday and the %
  // non-negative.
  for (std::int64_t t = kNow - days * kDaySeconds; t < kNow; t += kHourSeconds / 2) {
    const std::int64_t sinceMonday = (t - kMonday) % (7 * kDaySeconds);
    if (sinceMonday == 0) u = 0;
    const std::int64_t hour = sinceMonday % kDaySeconds / kHourSeconds;
    // The samples at 9:00 and 9:30 each add a point, both counted in hour 9. That makes 2 points a
    // working hour, 16 a day and 80 a week, with none at 17:00.
    if (sinceMonday < 5 * kDaySeconds && hour >= 9 && hour < 17) ++u;
    HistorySample s;
    s.fetchedAt = t;
    // The window's end is the next Monday 00:00.
    const std::int64_t reset = t - sinceMonday + 7 * kDaySeconds;
    s.sevenDay = SampleWindow{u, formatTimestamp(Instant{reset, 0}), reset};
    appendSampleLine(bytes, s);
  }
  return bytes;
}

class WeekProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) savedTz = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
    char pattern[] = "/tmp/zentor-week-profile-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    dirFd = open(pattern, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd, 0);
  }
  void TearDown() override {
    close(dirFd);
    fs::remove_all(root);
    if (savedTz) {
      setenv("TZ", savedTz->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  void write(const char* name, const std::string& bytes) {
    std::ofstream(root + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string profileBytes() {
    std::ifstream in(root + "/" + kWeekProfileFileName, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::string root;
  int dirFd = -1;
  std::optional<std::string> savedTz;
};

TEST_F(WeekProfileFile, LearnedOnceADayFromThreeWeeks) {
  // Two weeks give none, and the next try is a day on.
  write(kHistoryFileName, workerHistory(14));
  // The 14-day history reaches back less than kProfileMinDays, yet a file is written, holding no
  // profile.
  EXPECT_FALSE(refreshWeekProfile(dirFd, kNow - kDaySeconds));
  EXPECT_TRUE(fs::exists(root + "/" + kWeekProfileFileName));
  EXPECT_FALSE(readWeekProfile(dirFd));
  write(kHistoryFileName, workerHistory(24));
  // That file's learned_at is kNow minus a day, so at kNow - 1 the day has not passed and the
  // longer history is not read.
  EXPECT_FALSE(refreshWeekProfile(dirFd, kNow - 1));
  EXPECT_FALSE(readWeekProfile(dirFd));
  EXPECT_FALSE(refreshWeekProfile(dirFd, kNow));
  const std::optional<WeekPaceChoice> read = readWeekProfile(dirFd);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->learnedAt, kNow);
  EXPECT_DOUBLE_EQ(read->profile.perWeek[9], 2);            // Monday 09:00
  EXPECT_DOUBLE_EQ(read->profile.perWeek[5 * 24 + 10], 0);  // Saturday
  EXPECT_NEAR(read->profile.weekly, 80, 1);
  // sources[0] is the five-hour window's, which this history never reports.
  EXPECT_EQ(read->sources[0], PaceSource::Recent);

  // Within the day it stays as learned, whatever the history now holds.
  const std::string learned = profileBytes();
  // Only a header: relearning now would write an empty profile, which the unchanged bytes rule
  // out.
  write(kHistoryFileName, historyHeaderLine());
  EXPECT_FALSE(refreshWeekProfile(dirFd, kNow + kDaySeconds - 1));
  EXPECT_EQ(profileBytes(), learned);
  // A day on, it is learned again.
  write(kHistoryFileName, workerHistory(24));
  EXPECT_FALSE(refreshWeekProfile(dirFd, kNow + kDaySeconds));
  EXPECT_EQ(readWeekProfile(dirFd)->learnedAt, kNow + kDaySeconds);
  // Learned "after" now: the clock was set back, and it is learned again.
  EXPECT_FALSE(refreshWeekProfile(dirFd, kNow + 3600));
  EXPECT_EQ(readWeekProfile(dirFd)->learnedAt, kNow + 3600);
}

TEST_F(WeekProfileFile, ALaterVersionsFileIsLeftAsItIs) {
  write(kHistoryFileName, workerHistory(24));
  // Version 2 with no readable_from is one this version cannot read, so refresh keeps the file and
  // no profile is read from it.
  const std::string later =
      R"({"format": "zentor-usage-status week profile", "version": 2, "learned_at": "2020-01-01T00:00:00Z"})";
  write(kWeekProfileFileName, later);
  EXPECT_FALSE(refreshWeekProfile(dirFd, kNow));
  EXPECT_EQ(profileBytes(), later);
  EXPECT_FALSE(readWeekProfile(dirFd));
  // A damaged one of ours is learned anew.
  write(kWeekProfileFileName, R"({"format": "zentor-usage-status week profile", "version": 1)");
  EXPECT_FALSE(refreshWeekProfile(dirFd, kNow));
  EXPECT_TRUE(readWeekProfile(dirFd));
}

TEST(WeekProfileCodec, ReadsBackWhatItWritesAndNothingElse) {
  WeekPaceChoice c;
  c.learnedAt = kNow;
  // Written as 123 and 2000 hundredths; weekly is read back as their sum, 1.23 + 20.
  c.profile.perWeek[0] = 1.234;
  c.profile.perWeek[167] = 20;
  c.sources = {PaceSource::Recent, PaceSource::Week};
  const std::string text = weekProfileText(c);
  const std::optional<WeekPaceChoice> back = parseWeekProfile(text);
  ASSERT_TRUE(back) << text;
  EXPECT_EQ(back->learnedAt, kNow);
  EXPECT_DOUBLE_EQ(back->profile.perWeek[0], 1.23);  // in hundredths
  EXPECT_DOUBLE_EQ(back->profile.perWeek[167], 20);
  EXPECT_DOUBLE_EQ(back->profile.weekly, 21.23);
  EXPECT_EQ(back->sources[1], PaceSource::Week);
  EXPECT_LT(text.size(), 1024u);

  std::string fewer = text;
  // Each copy breaks one rule of parsed: dropping those 17 characters removes the first number and
  // leaves 167, -1 is negative, and WEEK changes the format string.
  fewer.replace(fewer.find("\"per_week\": \"123 "), 17, "\"per_week\": \"");
  std::string negative = text;
  negative.replace(negative.find("\"per_week\": \"123 "), 17, "\"per_week\": \"-1 ");
  std::string foreign = text;
  foreign.replace(foreign.find("week profile"), 4, "WEEK");
  std::string newerReadable = text;
  // readable_from stays 1, so version 3 declares that this version may read it.
  newerReadable.replace(newerReadable.find("\"version\": 1"), 12, "\"version\": 3");
  for (const std::string& bad : {fewer, negative, foreign, std::string("{"), std::string()}) {
    EXPECT_FALSE(parseWeekProfile(bad)) << bad;
  }
  // A later version that says this one reads it is read.
  EXPECT_TRUE(parseWeekProfile(newerReadable)) << newerReadable;
}

}  // namespace
