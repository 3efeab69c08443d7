/*
 * Tests the pace errors file: encode and decode round trips and rejections, paceErrorsOutOfDate
 * over a table of cases, and refreshPaceErrors on a real cache directory under /tmp. That
 * directory holds a history written as text, whose windows give a known error.
 */
#include "status/history/pace_errors_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "status/cache/cache_dir.h"
#include "status/history/history.h"
#include "status/history/history_line.h"
#include "status/history/sample_testing.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kStart = 1'800'000'000;
constexpr std::int64_t kFiveHours = 5 * kHourSeconds;

HistorySample fiveHourSample(std::int64_t at, std::int64_t figure, std::int64_t reset) {
  return oneWindowSample(WindowKind::FiveHour, at, figure, reset);
}

// Sets one range per kind, at percent slots 1 and 2, plus one open reset; every other slot must
// read back empty.
TEST(PaceErrorsFile, ReadsBackWhatItWrites) {
  PaceErrorsFile file;
  file.errors.ranges[0][1] = ErrorRange{-12.25, 8.5};
  file.errors.ranges[1][2] = ErrorRange{-3, 0};
  file.openResets[0] = kStart;
  file.historyBytes = 12345;
  Result<PaceErrorsFile> read = decodePaceErrorsFile(encodePaceErrorsFile(file));
  ASSERT_EQ(failureOf(read), nullptr);
  const PaceErrorsFile& back = valueOf(read);
  EXPECT_EQ(back.historyBytes, 12345);
  EXPECT_EQ(back.openResets[0], kStart);
  // The seven-day reset was never set and is not written, so none reads back.
  EXPECT_FALSE(back.openResets[1]);
  for (std::size_t k = 0; k < 2; ++k) {
    for (std::size_t p = 0; p < 3; ++p) {
      const std::optional<ErrorRange>& want = file.errors.ranges[k][p];
      const std::optional<ErrorRange>& got = back.errors.ranges[k][p];
      ASSERT_EQ(want.has_value(), got.has_value()) << k << p;
      if (want) {
        EXPECT_EQ((std::pair{got->low, got->high}), (std::pair{want->low, want->high}));
      }
    }
  }

  const struct {
    const char* name;
    const char* text;
    bool read;
  } cases[] = {
      {"a later version that says it may be read",
       R"({"format": "zentor-usage-status pace errors", "version": 7, "readable_from": 1,
           "five_hour": {"low_50": -1, "high_50": 2}})",
       true},
      {"a later version alone", R"({"format": "zentor-usage-status pace errors", "version": 2})",
       false},
      {"another format", R"({"format": "zentor-usage-status history", "version": 1})", false},
      {"no json", "low 1 high 2", false},
  };
  for (const auto& c : cases) {
    Result<PaceErrorsFile> r = decodePaceErrorsFile(c.text);
    EXPECT_EQ(failureOf(r) == nullptr, c.read) << c.name;
  }
  // Half a range, or one the wrong way round, is none.
  Result<PaceErrorsFile> odd = decodePaceErrorsFile(
      R"({"format": "zentor-usage-status pace errors", "version": 1,
          "five_hour": {"low_25": -1, "low_50": 3, "high_50": 2}})");
  // low_25 has no high_25, and low_50 3 is above high_50 2, so five-hour slots 0 and 1 stay empty
  // while the file itself still reads.
  ASSERT_EQ(failureOf(odd), nullptr);
  EXPECT_FALSE(valueOf(odd).errors.ranges[0][0]);
  EXPECT_FALSE(valueOf(odd).errors.ranges[0][1]);
}

TEST(PaceErrorsFile, OutOfDateOnceAWindowEndsOrTheHistoryShrinks) {
  // The file knows only a five-hour reset at kStart and a history of 1000 bytes.
  PaceErrorsFile made;
  made.openResets[0] = kStart;
  made.historyBytes = 1000;
  // A history grown to 1200 with the same reset, or the reset 30 s off, keeps the file. A reset
  // five hours on, 900 bytes, or a seven-day reset it never knew makes it old.
  const struct {
    const char* name;
    HistorySample fresh;
    std::int64_t bytes;
    bool old;
  } cases[] = {
      {"the same window, the history grown", fiveHourSample(kStart - 60, 40, kStart), 1200, false},
      {"its reset wobbled by seconds", fiveHourSample(kStart - 60, 40, kStart + 30), 1000, false},
      {"the window ended", fiveHourSample(kStart + 60, 1, kStart + kFiveHours), 1200, true},
      {"compacted", fiveHourSample(kStart - 60, 40, kStart), 900, true},
      {"a week it did not know",
       [] {
         HistorySample s = fiveHourSample(kStart - 60, 40, kStart);
         s.sevenDay = SampleWindow{3, "", kStart + 3 * kDaySeconds};
         return s;
       }(),
       1200, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paceErrorsOutOfDate(made, c.fresh, c.bytes), c.old) << c.name;
  }
}

// Each test gets a new temporary directory with a cache opened inside it; TearDown closes the
// descriptor and removes everything.
class PaceErrorsRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zentor-pace_errors-test-XXXXXX";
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
  // Windows back to back, each ending 5 above what its pace said halfway.
  void writeHistory(std::size_t windows) {
    // Each window has figures 10, 20 and 30 at its quarters and 45 a minute before its reset.
    // Halfway, at 20 after 2.5 h, the average is 8 an hour. An hour back the latest figure is 10,
    // from the first quarter, a recent rate of 10 an hour, which is not slower. So paceOf keeps 8
    // and projects 20 + 8 × 2.5 = 40, five under 45.
    std::string text = historyHeaderLine();
    for (std::size_t i = 0; i < windows; ++i) {
      const std::int64_t start = kStart + static_cast<std::int64_t>(i) * kFiveHours;
      const std::int64_t reset = start + kFiveHours;
      for (std::int64_t quarter = 1; quarter <= 3; ++quarter) {
        text +=
            encodeSampleLine(fiveHourSample(start + quarter * kFiveHours / 4, 10 * quarter, reset));
      }
      text += encodeSampleLine(fiveHourSample(reset - 60, 45, reset));
    }
    // Written straight to the file, bypassing the history's writer; a count of zero writes only
    // the header line.
    std::ofstream(root + "/cache/" + kHistoryFileName, std::ios::binary) << text;
  }
  std::string root;
  int dirFd = -1;
};

TEST_F(PaceErrorsRefresh, MadeFromTheWholeHistoryOncePerWindow) {
  writeHistory(kRangeWindowsNeeded);
  // next starts the window after the last one written, so fresh's reset is one no file has known.
  const std::int64_t next = kStart + static_cast<std::int64_t>(kRangeWindowsNeeded) * kFiveHours;
  const HistorySample fresh = fiveHourSample(next + 60, 1, next + kFiveHours);
  ASSERT_FALSE(refreshPaceErrors(dirFd, fresh, next + 60));
  std::optional<PaceErrorsFile> made = readPaceErrors(dirFd);
  ASSERT_TRUE(made);
  const std::optional<ErrorRange>& half = made->errors.ranges[slotOf(WindowKind::FiveHour)][1];
  ASSERT_TRUE(half);
  // Every window's halfway error is the same 5, so the range at slot 1 runs from 5 to 5.
  EXPECT_DOUBLE_EQ(half->low, 5);
  EXPECT_DOUBLE_EQ(half->high, 5);
  struct stat st;
  ASSERT_EQ(fstatat(dirFd, kPaceErrorsFileName, &st, 0), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The next sample of the same window reads the small file and leaves it:
  // a history emptied meanwhile, no smaller, is not read again.
  writeHistory(0);
  // The history is now only the header plus 100000 newlines. That is more bytes than recorded, so
  // it has not shrunk, and the reset is the same, so the file is kept although its history is
  // gone.
  std::ofstream(root + "/cache/" + kHistoryFileName, std::ios::app) << std::string(100000, '\n');
  ASSERT_FALSE(refreshPaceErrors(dirFd, fiveHourSample(next + 120, 2, next + kFiveHours), next));
  EXPECT_TRUE(readPaceErrors(dirFd)->errors.ranges[slotOf(WindowKind::FiveHour)][1]);
  // Once that window has ended, it is made anew.
  const HistorySample later = fiveHourSample(next + kFiveHours + 60, 1, next + 2 * kFiveHours);
  // A sample of the following window brings an unknown reset, so the file is rebuilt from the
  // near-empty history and has no range.
  ASSERT_FALSE(refreshPaceErrors(dirFd, later, later.fetchedAt));
  EXPECT_FALSE(readPaceErrors(dirFd)->errors.ranges[slotOf(WindowKind::FiveHour)][1]);
}

TEST_F(PaceErrorsRefresh, ALaterVersionsFileIsLeftAlone) {
  writeHistory(kRangeWindowsNeeded);
  // One this program cannot read, and one it may: neither is written.
  for (const std::string later :
       {R"({"format": "zentor-usage-status pace errors", "version": 9})",
        R"({"format": "zentor-usage-status pace errors", "version": 9, "readable_from": 1,
            "five_hour": {"low_50": -1, "high_50": 2}})"}) {
    // The first file, version 9 alone, fails to decode and is left because laterFileThere finds
    // it. The second decodes with `newer` set and is kept. Both must stay byte for byte.
    std::ofstream(root + "/cache/" + kPaceErrorsFileName, std::ios::trunc) << later;
    ASSERT_FALSE(refreshPaceErrors(dirFd, fiveHourSample(kStart, 1, kStart + 60), kStart));
    std::ifstream in(root + "/cache/" + kPaceErrorsFileName);
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str(), later);
  }
  // The readable one's ranges are used.
  std::optional<PaceErrorsFile> read = readPaceErrors(dirFd);
  ASSERT_TRUE(read);
  // The readable later file is used as read, its low_50 and high_50 giving the five-hour range at
  // slot 1.
  EXPECT_TRUE(read->newer);
  EXPECT_TRUE(read->errors.ranges[slotOf(WindowKind::FiveHour)][1]);
}

}  // namespace
