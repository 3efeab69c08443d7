/*
 * Tests the session cost file. decodeSessionCost should read back exactly what encodeSessionCost
 * writes, plus a later version marked readable. A kept cost should stand for one day. In a real
 * cache directory, the tests check when keepSessionCost learns from the history and when it leaves
 * the file alone.
 */
#include "status/history/session_cost_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "status/cache/cache_dir.h"
#include "status/history/history.h"

namespace {

namespace fs = std::filesystem;

// A fixed instant that all the tests' times are measured from.
constexpr std::int64_t kT = 1'800'000'000;

TEST(SessionCostFile, ReadsWhatItWritesAndOnlyThat) {
  const KeptSessionCost kept{kT, SessionCost{250, 25, 5}};
  const std::string ours = encodeSessionCost(kept);
  const SessionCostRead back = decodeSessionCost(ours);
  ASSERT_TRUE(back.kept);
  EXPECT_EQ(back.kept->learnedAt, kT);
  EXPECT_EQ(back.kept->cost.fiveHourPoints, 250);
  EXPECT_EQ(back.kept->cost.sevenDayPoints, 25);
  EXPECT_EQ(back.kept->cost.windows, 5);
  EXPECT_FALSE(back.newer);

  auto with = [&](std::string_view from, std::string_view to) {
    std::string text = ours;
    // Only the first occurrence is replaced. Each `from` must occur in `ours`, or find's npos
    // makes replace throw.
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Each case edits one thing in the good text. A later version is newer whether or not
  // readable_from lets it be read. A foreign, incomplete or broken file is neither read nor newer.
  const struct {
    const char* name;
    std::string text;
    bool read, newer;
  } cases[] = {
      {"a later version", with("\"version\": 1", "\"version\": 2"), false, true},
      {"a later version readable by ours",
       with("\"version\": 1", "\"version\": 2, \"readable_from\": 1"), true, true},
      {"another format", with("session cost", "session price"), false, false},
      {"no version", with("\"version\": 1, ", ""), false, false},
      {"a negative figure", with("\"windows\": 5", "\"windows\": -5"), false, false},
      {"no time", with("\"learned_at\"", "\"learned\""), false, false},
      {"cut short", ours.substr(0, ours.size() / 2), false, false},
      {"empty", "", false, false},
  };
  for (const auto& c : cases) {
    const SessionCostRead read = decodeSessionCost(c.text);
    EXPECT_EQ(read.kept.has_value(), c.read) << c.name;
    EXPECT_EQ(read.newer, c.newer) << c.name;
  }
}

TEST(SessionCostFile, StandsInForADay) {
  // The day is half open: the second the cost was learned counts, but exactly a day later does
  // not.
  EXPECT_TRUE(sessionCostCurrent(kT, kT));
  EXPECT_TRUE(sessionCostCurrent(kT, kT + kDaySeconds - 1));
  EXPECT_FALSE(sessionCostCurrent(kT, kT + kDaySeconds));
  EXPECT_FALSE(sessionCostCurrent(kT, kT - 1));  // learned ahead of the clock
}

class SessionCostDir : public ::testing::Test {
 protected:
  // Each test gets its own temporary root, with the cache directory opened under it. TearDown
  // closes the directory and removes the root.
  void SetUp() override {
    char pattern[] = "/tmp/zentor-session-cost-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    Result<int> dir = openCacheDir(root + "/cache");
    ASSERT_EQ(failureOf(dir), nullptr);
    dirFd = valueOf(dir);
  }
  void TearDown() override {
    close(dirFd);
    fs::remove_all(root);
  }
  // Five windows each rising 50 points while the week rose 5, the last
  // ending at `end`.
  void appendWindows(std::int64_t end) {
    // For an end E, the windows reset at E-24h, E-18h, E-12h, E-6h and E. Each window has six
    // samples ten minutes apart, starting four hours before its reset. Each five-hour figure goes
    // from 0 to 50. The week figure goes from 25 to 30 in the first window and from 45 to 50 in
    // the last, all under one week reset three days after E. That gives 250 five-hour points
    // against 25 week points over five windows.
    for (std::int64_t k = 5; k >= 1; --k) {
      const std::int64_t reset = end - (k - 1) * 6 * 3600;
      for (std::int64_t step = 0; step <= 5; ++step) {
        HistorySample s;
        s.fetchedAt = reset - 4 * 3600 + step * 600;
        s.fiveHour = SampleWindow{10 * step, "", reset};
        s.sevenDay = SampleWindow{50 - 5 * k + step, "", end + 3 * kDaySeconds};
        ASSERT_FALSE(appendSample(dirFd, s));
      }
    }
  }
  std::string file() {
    std::ifstream in(root + "/cache/" + kSessionCostFileName, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::string root;
  int dirFd = -1;
};

TEST_F(SessionCostDir, LearnedOnceADayFromTheHistory) {
  // Every sample of this batch is fetched by kT minus 6h10m, before the cost is learned at kT.
  const std::int64_t end = kT - 3 * 3600;
  appendWindows(end);
  EXPECT_FALSE(currentSessionCost(dirFd, kT));  // none kept yet
  ASSERT_FALSE(keepSessionCost(dirFd, kT));
  std::optional<SessionCost> cost = currentSessionCost(dirFd, kT);
  ASSERT_TRUE(cost);
  EXPECT_EQ(cost->fiveHourPoints, 250);
  EXPECT_EQ(cost->sevenDayPoints, 25);

  // Within the day the kept one stands, whatever the history holds since.
  const std::string first = file();
  // This batch's resets fall 23 hours after the first batch's, so its five windows and its week
  // period are other ones.
  appendWindows(kT + 20 * 3600);
  ASSERT_FALSE(keepSessionCost(dirFd, kT + kDaySeconds - 1));
  // The file is byte for byte the same, so it was not rewritten within the day.
  EXPECT_EQ(file(), first);
  EXPECT_EQ(currentSessionCost(dirFd, kT + kDaySeconds - 1)->fiveHourPoints, 250);
  // A day on it is learned again, from all ten windows.
  EXPECT_FALSE(currentSessionCost(dirFd, kT + kDaySeconds));
  // At exactly a day the kept cost is no longer current, so it is learned again. Ten windows of 50
  // points each give 500.
  ASSERT_FALSE(keepSessionCost(dirFd, kT + kDaySeconds));
  EXPECT_EQ(currentSessionCost(dirFd, kT + kDaySeconds)->fiveHourPoints, 500);
}

TEST_F(SessionCostDir, ALaterVersionsFileIsLeftAsItIs) {
  // This is version 2 with no readable_from: it is newer and not readable, so it must be neither
  // replaced nor used.
  const std::string later =
      "{\"format\": \"zentor-usage-status session cost\", \"version\": 2, \"learned_at\": "
      "\"2020-01-01T00:00:00Z\", \"five_hour_points\": 1, \"seven_day_points\": 1, "
      "\"windows\": 1}\n";
  std::ofstream(root + "/cache/" + kSessionCostFileName, std::ios::binary) << later;
  appendWindows(kT - 3 * 3600);
  ASSERT_FALSE(keepSessionCost(dirFd, kT));
  EXPECT_EQ(file(), later);
  // The unreadable later file yields no current cost, even though the history could give one.
  EXPECT_FALSE(currentSessionCost(dirFd, kT));
}

}  // namespace
