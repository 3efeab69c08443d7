/*
 * Exercises the history file through a real cache directory under /tmp: appending only changed
 * samples or an hourly repeat, skipping torn or bad lines while keeping the file, replacing a
 * missing, foreign, symlinked or directory file with a fresh one, reading back from a given time,
 * and compacting past kHistoryMaxBytes. The fixture zeroes the umask for each test so the mode
 * checks see the code's own mode, and restores it in TearDown.
 */
#include "status/history.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "status/cache_dir.h"
#include "status/history_compaction.h"
#include "status/history_line.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kT = 1'800'000'000;
constexpr std::int64_t kMinute = 60;

HistorySample sample(std::int64_t at, std::int64_t fiveHour, std::int64_t reset = kT + 18000) {
  HistorySample s;
  s.fetchedAt = at;
  s.fiveHour = SampleWindow{fiveHour, formatTimestamp(Instant{reset, 0}), reset};
  return s;
}

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zentor-history-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    Result<int> dir = openCacheDir(root + "/cache");
    ASSERT_EQ(failureOf(dir), nullptr);
    dirFd = valueOf(dir);
    path = root + "/cache/" + kHistoryFileName;
  }
  void TearDown() override {
    close(dirFd);
    umask(savedUmask);
    fs::remove_all(root);
  }
  void append(const HistorySample& s) {
    std::optional<Failure> f = appendSample(dirFd, s);
    EXPECT_FALSE(f) << f->text;
  }
  std::string contents() {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  void write(const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  // -1 marks a sample with no five-hour window.
  std::vector<std::int64_t> figuresSince(std::int64_t since) {
    HistoryRead read = readHistorySince(dirFd, since);
    EXPECT_FALSE(read.problem) << read.problem->text;
    std::vector<std::int64_t> figures;
    for (const HistorySample& s : read.samples) {
      figures.push_back(s.fiveHour ? s.fiveHour->utilization : -1);
    }
    return figures;
  }
  std::size_t lineCount() {
    std::string all = contents();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n'));
  }

  std::string root, path;
  int dirFd = -1;
  // Initialised with the fixture, so umask is 0 from construction until TearDown puts the saved
  // mask back.
  mode_t savedUmask = umask(0);
};

TEST_F(HistoryTest, AppendsChangesAndAnHourlyLineWhenNothingChanges) {
  append(sample(kT, 10));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);              // under umask 000
  append(sample(kT + kMinute, 10));                  // unchanged: not written
  append(sample(kT + 2 * kMinute, 10, kT + 18003));  // the reset wobbled: still unchanged
  append(sample(kT + 3 * kMinute, 11));
  append(sample(kT + 3 * kMinute + 3599, 11));
  append(sample(kT + 3 * kMinute + 3600, 11));  // an hour on
  HistorySample none{kT + 4 * 3600, std::nullopt, std::nullopt};
  append(none);
  append(none);
  EXPECT_EQ(contents().substr(0, historyHeaderLine().size()), historyHeaderLine());
  // Header, 10, 11, the hourly repeat of 11 at exactly 3600 s after the last written line, and one
  // empty sample; 3599 s was not yet an hour, and the second empty sample is unchanged.
  EXPECT_EQ(lineCount(), 5u);
  EXPECT_EQ(figuresSince(0), std::vector<std::int64_t>({10, 11, 11, -1}));
  // From the one in effect at that moment on.
  EXPECT_EQ(figuresSince(kT + 3 * kMinute + 1), std::vector<std::int64_t>({11, 11, -1}));
}

TEST_F(HistoryTest, SkipsATornLineAndKeepsGrowing) {
  // The last line has no newline, as a write cut short would leave it.
  write(historyHeaderLine() + encodeSampleLine(sample(kT, 1)) +
        "{\"fetched_at\": \"2027-01-15T08:01:00Z\", \"five_hour\": {\"utiliz");
  EXPECT_EQ(figuresSince(0), std::vector<std::int64_t>({1}));
  // The figures 1, 2, 3 afterwards show the append started a fresh line rather than extending the
  // torn one.
  append(sample(kT + 2 * kMinute, 2));
  append(sample(kT + 3 * kMinute, 3));
  EXPECT_EQ(figuresSince(0), std::vector<std::int64_t>({1, 2, 3}));
  // Bad lines anywhere are skipped, and the file with them is kept.
  write(historyHeaderLine() + "garbage\n" + encodeSampleLine(sample(kT, 1)) + "\n{}\n");
  append(sample(kT + kMinute, 2));
  EXPECT_EQ(figuresSince(0), std::vector<std::int64_t>({1, 2}));
  // The file is not rewritten to drop its bad lines.
  EXPECT_NE(contents().find("garbage"), std::string::npos);
}

TEST_F(HistoryTest, StartsAnewWhatIsNotOurs) {
  const std::string outside = root + "/outside";
  const struct {
    const char* name;
    std::function<void()> place;
  } cases[] = {
      {"missing", [] {}},
      {"empty", [&] { write(""); }},
      {"foreign", [&] { write("{\"format\": \"something else\", \"version\": 1}\n"); }},
      {"other version",
       [&] { write("{\"format\": \"zentor-usage-status history\", \"version\": 2}\n"); }},
      {"no header", [&] { write(encodeSampleLine(sample(kT, 1))); }},
      {"symlink",
       [&] {
         std::ofstream(outside) << "keep me\n";
         fs::create_symlink(outside, path);
       }},
      {"directory", [&] { fs::create_directory(path); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from nothing at the path, so one case's file cannot carry into the next.
    fs::remove_all(path);
    c.place();
    // Only the symlink case is read first, to see the read refuse to follow it.
    if (std::string(c.name) == "symlink") {
      HistoryRead read = readHistorySince(dirFd, 0);
      EXPECT_TRUE(read.samples.empty());
      ASSERT_TRUE(read.problem);
      EXPECT_EQ(read.problem->text, "the history file is a symlink; not following it");
    }
    append(sample(kT, 7));
    // symlink_status does not follow links, so this fails if the append wrote through the symlink.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(contents(), historyHeaderLine() + encodeSampleLine(sample(kT, 7)));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  // The symlink's target still holds its line: the append replaced the link, not the file it
  // pointed to.
  std::ifstream in(outside);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "keep me");
}

TEST_F(HistoryTest, ReadsBackOnlyAsFarAsAsked) {
  // Enough lines for several chunks of the tail read, with bad ones among them.
  std::string bytes = historyHeaderLine();
  for (int i = 0; i < 6000; ++i) {
    appendSampleLine(bytes, sample(kT + i * kMinute, i));
    // One torn line after each of samples 500, 1500, and so on up to 5500.
    if (i % 1000 == 500) bytes += "{\"torn\n";
  }
  write(bytes);
  // Thirty seconds after sample 4000, which is still the one in effect, so 4000 to 5999 come back:
  // 2000 figures.
  std::vector<std::int64_t> figures = figuresSince(kT + 4000 * kMinute + 30);
  ASSERT_EQ(figures.size(), 2000u);
  EXPECT_EQ(figures.front(), 4000);  // the one in effect at that moment
  EXPECT_EQ(figures.back(), 5999);
  EXPECT_EQ(figuresSince(0).size(), 6000u);
  // Past the last sample, that sample alone is in effect.
  EXPECT_EQ(figuresSince(kT + 6000 * kMinute), std::vector<std::int64_t>({5999}));

  // A query keeps what it wants after `since`, and before it goes on to
  // the latest sample that is enough.
  HistoryQuery query{kT + 5990 * kMinute, [](std::int64_t at) { return at <= kT + 5992 * kMinute; },
                     [](const HistorySample& s) { return s.fiveHour->utilization % 10 == 0; }};
  std::vector<std::int64_t> kept;
  for (const HistorySample& s : readHistory(dirFd, query).samples) {
    kept.push_back(s.fiveHour->utilization);
  }
  // 5990 to 5992 pass the time test from since on; going back from 5989, the first figure
  // divisible by 10 is 5980.
  EXPECT_EQ(kept, std::vector<std::int64_t>({5980, 5990, 5991, 5992}));
}

TEST_F(HistoryTest, CompactsAYearAndMoreUnderTheBound) {
  // 410 days with a new figure every ten minutes: far more than the bound.
  const std::int64_t now = kT + 410 * kDaySeconds;
  std::string bytes = historyHeaderLine();
  std::int64_t count = 0;
  for (std::int64_t t = kT; t < now; t += 10 * kMinute) {
    appendSampleLine(bytes, sample(t, count++ % 100, t + 3600));
  }
  // Confirms the written file really exceeds the bound, so the size check after the append shows
  // compaction ran.
  ASSERT_GT(bytes.size(), kHistoryMaxBytes);
  write(bytes);
  append(sample(now, 1000, now + 3600));
  EXPECT_LT(fs::file_size(path), kHistoryMaxBytes);

  HistoryRead read = readHistorySince(dirFd, 0);
  ASSERT_FALSE(read.samples.empty());
  EXPECT_GE(read.samples.front().fetchedAt, now - kKeepAnySampleSeconds);
  EXPECT_EQ(read.samples.back().fiveHour->utilization, 1000);
  std::int64_t recent = 0;
  for (std::size_t i = 0; i < read.samples.size(); ++i) {
    const std::int64_t t = read.samples[i].fetchedAt;
    if (t >= now - kKeepEverySampleSeconds) {
      ++recent;
    } else if (i > 0) {
      // Older samples are one an hour, so no two neighbours share an hour number.
      EXPECT_NE(t / kHourSeconds, read.samples[i - 1].fetchedAt / kHourSeconds);
    }
  }
  // Samples run every 600 s and now - 8 days lies on that grid: 8 × 24 × 6 = 1152 from then up to
  // now - 600, plus the one appended at now.
  EXPECT_EQ(recent, 8 * 24 * 6 + 1);  // every sample of the last 8 days
}

}  // namespace
