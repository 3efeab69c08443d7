#include "status/history/history.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "status/cache/cache_dir.h"
#include "status/history/history_compaction.h"
#include "status/history/history_line.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kT = 1'800'000'000;
constexpr std::int64_t kMinute = 60;
// The clock the readers see: after every sample of these tests.
constexpr std::int64_t kClock = kT + 1000 * kDaySeconds;

// The five-hour window's reset for a sample fetched at `t`, windows back
// to back.
constexpr std::int64_t periodEnd(std::int64_t t) { return (t / 18000 + 1) * 18000; }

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
  std::vector<std::int64_t> figuresSince(std::int64_t since) {
    HistoryRead read = readHistorySince(dirFd, since, kClock);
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
  HistorySample tooLong = sample(kT + 5 * 3600, 12);  // no reader would take it
  tooLong.fiveHour->resetsAt = std::string(kMaxSampleLineBytes, '9');
  append(tooLong);
  EXPECT_EQ(contents().substr(0, historyHeaderLine().size()), historyHeaderLine());
  EXPECT_EQ(lineCount(), 5u);
  EXPECT_EQ(figuresSince(0), std::vector<std::int64_t>({10, 11, 11, -1}));
  // From the one in effect at that moment on.
  EXPECT_EQ(figuresSince(kT + 3 * kMinute + 1), std::vector<std::int64_t>({11, 11, -1}));
}

TEST_F(HistoryTest, SkipsATornLineAndKeepsGrowing) {
  write(historyHeaderLine() + encodeSampleLine(sample(kT, 1)) +
        "{\"fetched_at\": \"2027-01-15T08:01:00Z\", \"five_hour\": {\"utiliz");
  EXPECT_EQ(figuresSince(0), std::vector<std::int64_t>({1}));
  append(sample(kT + 2 * kMinute, 2));
  append(sample(kT + 3 * kMinute, 3));
  EXPECT_EQ(figuresSince(0), std::vector<std::int64_t>({1, 2, 3}));
  // Bad lines anywhere are skipped, and the file with them is kept.
  write(historyHeaderLine() + "garbage\n" + encodeSampleLine(sample(kT, 1)) + "\n{}\n");
  append(sample(kT + kMinute, 2));
  EXPECT_EQ(figuresSince(0), std::vector<std::int64_t>({1, 2}));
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
    fs::remove_all(path);
    c.place();
    if (std::string(c.name) == "symlink") {
      HistoryRead read = readHistorySince(dirFd, 0, kClock);
      EXPECT_TRUE(read.samples.empty());
      ASSERT_TRUE(read.problem);
      EXPECT_EQ(read.problem->text, "the history file is a symlink; not following it");
    }
    append(sample(kT, 7));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(contents(), historyHeaderLine() + encodeSampleLine(sample(kT, 7)));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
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
    if (i % 1000 == 500) bytes += "{\"torn\n";
  }
  write(bytes);
  std::vector<std::int64_t> figures = figuresSince(kT + 4000 * kMinute + 30);
  ASSERT_EQ(figures.size(), 2000u);
  EXPECT_EQ(figures.front(), 4000);  // the one in effect at that moment
  EXPECT_EQ(figures.back(), 5999);
  EXPECT_EQ(figuresSince(0).size(), 6000u);
  EXPECT_EQ(figuresSince(kT + 6000 * kMinute), std::vector<std::int64_t>({5999}));

  // A query keeps what it wants after `since`, and before it goes on to
  // the latest sample that is enough.
  HistoryQuery query{kT + 5990 * kMinute, [](std::int64_t at) { return at <= kT + 5992 * kMinute; },
                     [](const HistorySample& s) { return s.fiveHour->utilization % 10 == 0; },
                     kClock};
  std::vector<std::int64_t> kept;
  for (const HistorySample& s : readHistory(dirFd, query).samples) {
    kept.push_back(s.fiveHour->utilization);
  }
  EXPECT_EQ(kept, std::vector<std::int64_t>({5980, 5990, 5991, 5992}));
}

TEST_F(HistoryTest, CompactsAYearAndMoreUnderTheBound) {
  // 410 days with a new figure every ten minutes: far more than the bound.
  const std::int64_t now = kT + 410 * kDaySeconds;
  std::string bytes = historyHeaderLine();
  std::int64_t count = 0;
  for (std::int64_t t = kT; t < now; t += 10 * kMinute) {
    appendSampleLine(bytes, sample(t, count++ % 100, periodEnd(t)));
  }
  ASSERT_GT(bytes.size(), kHistoryMaxBytes);
  write(bytes);
  append(sample(now, 1000, periodEnd(now)));
  EXPECT_LT(fs::file_size(path), kHistoryMaxBytes);

  HistoryRead read = readHistorySince(dirFd, 0, kClock);
  ASSERT_FALSE(read.samples.empty());
  EXPECT_GE(read.samples.front().fetchedAt, now - kKeepAnySampleSeconds - kHourSeconds);
  EXPECT_EQ(read.samples.back().fiveHour->utilization, 1000);
  // The tiers count back from a sample or two before `now`; an hour's
  // margin at each line.
  std::int64_t recent = 0;
  for (std::size_t i = 1; i < read.samples.size(); ++i) {
    const std::int64_t t = read.samples[i].fetchedAt;
    const std::int64_t before = read.samples[i - 1].fetchedAt;
    if (t >= now - 8 * kDaySeconds) {
      ++recent;
      continue;
    }
    // Two in one step are two periods of the five-hour window.
    const bool twoPeriods =
        !sameReset(*read.samples[i].fiveHour, *read.samples[i - 1].fiveHour->reset);
    if (t < now - 32 * kDaySeconds - kHourSeconds) {
      EXPECT_TRUE(t / (4 * kHourSeconds) != before / (4 * kHourSeconds) || twoPeriods);
    } else if (t < now - 8 * kDaySeconds - kHourSeconds && before > now - 32 * kDaySeconds) {
      EXPECT_TRUE(t / kHourSeconds != before / kHourSeconds || twoPeriods);
    }
  }
  EXPECT_EQ(recent, 8 * 24 * 6 + 1);  // every sample of the last 8 days, 10 minutes apart
}

// A history just under the bound less `room`, a new figure every minute.
std::string fullHistory(std::int64_t last, std::size_t room = 0) {
  std::string bytes = historyHeaderLine();
  std::vector<std::string> lines;
  std::size_t size = bytes.size();
  for (std::int64_t t = last;; t -= kMinute) {
    std::string line = encodeSampleLine(sample(t, t % 18000 / 180, periodEnd(t)));
    if (size + line.size() + room > kHistoryMaxBytes) break;  // the next line compacts
    size += line.size();
    lines.push_back(std::move(line));
  }
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) bytes += *it;
  return bytes;
}

TEST_F(HistoryTest, AClockAheadForOneCallLosesNothing) {
  const std::int64_t last = kT + 30 * kDaySeconds;
  auto realSamples = [&](std::int64_t until) {
    std::vector<std::int64_t> times;
    for (const HistorySample& s : readHistorySince(dirFd, 0, until).samples) {
      if (s.fetchedAt <= last) times.push_back(s.fetchedAt);
    }
    return times;
  };
  // What a compaction at the right time keeps of the real samples.
  write(fullHistory(last));
  append(sample(last + kMinute, 5000, periodEnd(last + kMinute)));
  const std::vector<std::int64_t> expected = realSamples(kClock);
  ASSERT_LT(expected.size(), 12000u);  // it did compact

  for (std::int64_t ahead : {30 * kDaySeconds, 800 * kDaySeconds}) {
    SCOPED_TRACE(ahead);
    write(fullHistory(last));
    append(sample(last + ahead, 5000, periodEnd(last + kMinute)));
    // It counts from no later than the true time: what it keeps is finer.
    const std::vector<std::int64_t> kept = realSamples(kClock);
    EXPECT_TRUE(std::includes(kept.begin(), kept.end(), expected.begin(), expected.end()));
    // Once the clock is right again the file carries on, and the sample
    // from the future is left out until its time comes.
    append(sample(last + 2 * kMinute, 5001, periodEnd(last + 2 * kMinute)));
    std::vector<std::int64_t> shown;
    for (const HistorySample& s : readHistorySince(dirFd, last + 1, last + 2 * kMinute).samples) {
      shown.push_back(s.fiveHour->utilization);
    }
    EXPECT_EQ(shown, std::vector<std::int64_t>({last % 18000 / 180, 5001}));
  }
}

// Calls under a clock ahead or behind, then two with the right one, on a
// history of 12 days that the first of them compacts (or, with room left,
// the first right call after them): every real sample a right clock keeps
// is kept, and so are the samples of the wrong calls, as they are.
TEST_F(HistoryTest, NoRunOfCallsUnderAWrongClockLosesASample) {
  const std::int64_t last = kT + 12 * kDaySeconds;
  constexpr std::int64_t kOff = 400 * kDaySeconds;
  // The samples of the calls after the history, at their true times; the
  // service's resets are right whatever the clock says.
  auto calls = [&](int wrong, std::int64_t off) {
    std::vector<HistorySample> made;
    for (int i = 1; i <= wrong + 2; ++i) {
      const std::int64_t t = last + i * kMinute;
      made.push_back(sample(t + (i <= wrong ? off : 0), 1000 + i, periodEnd(t)));
    }
    return made;
  };
  auto run = [&](const std::vector<HistorySample>& made, std::size_t room) {
    write(fullHistory(last, room));
    for (const HistorySample& s : made) append(s);
    return readHistorySince(dirFd, 0, kClock + kOff).samples;
  };
  auto roomFor = [&](const std::vector<HistorySample>& made, int wrong) {
    std::size_t room = 0;
    for (int i = 0; i < wrong; ++i) room += encodeSampleLine(made[i]).size();
    return room;
  };
  const struct {
    const char* name;
    int wrong;
    std::int64_t off;
    bool compactAfter;  // at the first right call, not the first wrong one
  } cases[] = {
      {"ahead for 1 call", 1, kOff, false},
      {"ahead for 3 calls", 3, kOff, false},
      {"ahead for 20 calls", 20, kOff, false},
      {"behind for 1 call", 1, -kOff, false},
      {"behind for 3 calls", 3, -kOff, false},
      {"behind for 20 calls", 20, -kOff, false},
      {"ahead for 3 calls, then compacted", 3, kOff, true},
      {"ahead for 20 calls, then compacted", 20, kOff, true},
      {"behind for the last two calls, then compacted", 2, -kOff, true},
      {"behind for 20 calls, then compacted", 20, -kOff, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<HistorySample> right = calls(c.wrong, 0);
    const std::vector<HistorySample> wrong = calls(c.wrong, c.off);
    const std::size_t room = c.compactAfter ? roomFor(wrong, c.wrong) : 0;
    std::set<std::pair<std::int64_t, std::int64_t>> expected, kept;
    for (const HistorySample& s : run(right, room)) {
      if (s.fetchedAt <= last) expected.emplace(s.fetchedAt, s.fiveHour->utilization);
    }
    ASSERT_LT(expected.size(), 10000u);  // it did compact
    std::set<std::int64_t> times;
    for (const HistorySample& s : run(wrong, room)) {
      kept.emplace(s.fetchedAt, s.fiveHour->utilization);
      times.insert(s.fetchedAt);
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> lost;
    std::set_difference(expected.begin(), expected.end(), kept.begin(), kept.end(),
                        std::back_inserter(lost));
    EXPECT_EQ(lost.size(), 0u) << "of " << expected.size() << ", first at "
                               << (lost.empty() ? 0 : last - lost[0].first);
    for (const HistorySample& s : wrong) EXPECT_EQ(times.count(s.fetchedAt), 1u) << s.fetchedAt;
  }
}

// 400 days at one sample a minute, five-hour windows back to back: ten
// times the bound, read whole by its compaction.
TEST_F(HistoryTest, CompactsA400DayFileWhole) {
  const std::int64_t now = kT + 400 * kDaySeconds;
  {
    std::ofstream out(path, std::ios::binary);
    out << historyHeaderLine();
    std::string lines;
    for (std::int64_t t = kT + 4 * kHourSeconds; t < now; t += kMinute) {
      HistorySample s = sample(t, (t % 18000) / 200, periodEnd(t));
      const std::int64_t week = (t / (7 * kDaySeconds) + 1) * 7 * kDaySeconds;
      s.sevenDay = SampleWindow{(t % (7 * kDaySeconds)) / 7000, "", week};
      appendSampleLine(lines, s);
      if (lines.size() > (1 << 20)) {
        out << lines;
        lines.clear();
      }
    }
    out << lines;
  }
  ASSERT_GT(fs::file_size(path), 64u << 20);
  append(sample(now, 1000, periodEnd(now)));
  HistoryRead read = readHistorySince(dirFd, 0, kClock);
  ASSERT_FALSE(read.samples.empty());
  EXPECT_LT(read.samples.front().fetchedAt - kT, 8 * kHourSeconds);
  // Every step, and a second sample where a reset falls in one.
  EXPECT_GT(read.samples.size(), 6200u);
  EXPECT_LT(read.samples.size(), 8600u);
  EXPECT_LT(fs::file_size(path), kHistoryCompactedBytes);
}

TEST_F(HistoryTest, LeavesAFileItCannotJudgeAsItIs) {
  const std::string samples =
      encodeSampleLine(sample(kT, 1)) + encodeSampleLine(sample(kT + 60, 2));
  const std::string cases[] = {
      "{\"format\": \"zentor-usage-status history\", \"version\": 1\n" + samples,
      "{\"format\": \"zentor-usage-status history\"}\n" + samples,
      "{\"format\": \"zentor-usage-status history\", \"version\": 0}\n" + samples,
      "{\"format\": \"zentor-usage-status history\", \"version\": 1}" + samples,
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.substr(0, 60));
    write(bytes);
    std::optional<Failure> f = appendSample(dirFd, sample(kT + 120, 3));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->text,
              "the history file's first line is damaged, so it is left as it is (move it away to "
              "start a new one)");
    EXPECT_EQ(contents(), bytes);
    HistoryRead read = readHistorySince(dirFd, 0, kClock);
    EXPECT_TRUE(read.samples.empty());
    ASSERT_TRUE(read.problem);
    EXPECT_EQ(read.problem->text, f->text);
  }
}

// A later version's history belongs to the program that wrote it, which
// may run beside this one: it is never written, compacted or started anew,
// and read only when its header says this version may.
TEST_F(HistoryTest, LeavesALaterVersionsFileToIt) {
  // A later layout's line, with a member this version does not know.
  const std::string later =
      "{\"fetched_at\": \"2027-01-15T08:01:00Z\", \"five_hour\": {\"utilization\": 2, "
      "\"resets_at\": \"2027-01-15T13:00:00Z\", \"peak\": 3}, \"seven_day\": null, \"more\": "
      "[1]}\n";
  const std::string samples = encodeSampleLine(sample(kT, 1)) + later;
  const std::string unreadable =
      "the history file has format version 2, a later one than this program's 1, which this "
      "program cannot read: it is left as it is";
  const struct {
    std::string header;
    std::string appendFailure;  // also what laterHistory says, but for its tail
    bool read;
  } cases[] = {
      {R"({"format": "zentor-usage-status history", "version": 2})", unreadable, false},
      {R"({"format": "zentor-usage-status history", "version": 2, "readable_from": 2})", unreadable,
       false},
      {R"({"format": "zentor-usage-status history", "version": 2, "readable_from": 1})",
       "the history file has format version 2, a later one than this program's 1: it is left as "
       "it is, without this sample",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    // Past the size that compacts a file of ours.
    std::string bytes = c.header + "\n" + samples;
    while (bytes.size() <= kHistoryMaxBytes) bytes += samples;
    write(bytes);
    std::optional<Failure> f = appendSample(dirFd, sample(kT + 120, 3));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->text, c.appendFailure);
    EXPECT_TRUE(contents() == bytes);
    std::optional<Failure> told = laterHistory(dirFd);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->text,
              "the history file has format version 2, a later one than this program's 1");

    HistoryRead read = readHistorySince(dirFd, kT + 30, kClock);
    if (c.read) {
      EXPECT_FALSE(read.problem) << read.problem->text;
      ASSERT_FALSE(read.samples.empty());
      EXPECT_EQ(read.samples.back().fiveHour->utilization, 2);
    } else {
      EXPECT_TRUE(read.samples.empty());
      ASSERT_TRUE(read.problem);
      EXPECT_EQ(read.problem->text, unreadable);
    }
  }
  // Neither a file of this version nor none at all keeps a sample out.
  write(historyHeaderLine() + samples);
  EXPECT_FALSE(laterHistory(dirFd));
  fs::remove(path);
  EXPECT_FALSE(laterHistory(dirFd));
}

TEST_F(HistoryTest, SkipsLinesLongerThanASampleAndReadsOnlyTheEnd) {
  // A sample line of exactly the longest length is read, one byte more is
  // skipped, whether it lies inside the first chunk read from the end or
  // straddles its edge.
  auto padded = [](std::int64_t at, std::int64_t figure, std::size_t length) {
    HistorySample s = sample(at, figure);
    s.fiveHour->resetsAt = "x";
    const std::size_t base = encodeSampleLine(s).size() - 1;
    s.fiveHour->resetsAt = std::string(length - base + 1, 'x');
    return encodeSampleLine(s);
  };
  for (std::size_t length : {kMaxSampleLineBytes, kMaxSampleLineBytes + 1}) {
    for (bool straddles : {false, true}) {
      SCOPED_TRACE(testing::Message() << length << (straddles ? " straddling" : " inside"));
      std::string after;
      std::int64_t i = 0;
      while (after.size() < (straddles ? (128 << 10) - 2000 : 1000)) {
        after += encodeSampleLine(sample(kT + 100 + i++, 9));
      }
      const std::string longLine = padded(kT + 50, 5, length);
      ASSERT_EQ(longLine.size(), length + 1);
      write(historyHeaderLine() + encodeSampleLine(sample(kT, 1)) + longLine + after);
      std::vector<std::int64_t> figures = figuresSince(0);
      const bool read = length <= kMaxSampleLineBytes;
      ASSERT_EQ(figures.size(), static_cast<std::size_t>(i + (read ? 2 : 1)));
      EXPECT_EQ(figures[0], 1);
      EXPECT_EQ(figures[1], read ? 5 : 9);
    }
  }
  // Without a single line break in 20 MiB, a reader reads only the last 16
  // and still finds the samples after it.
  write(historyHeaderLine() + encodeSampleLine(sample(kT, 1)) + std::string(20 << 20, 'g') + "\n" +
        encodeSampleLine(sample(kT + 60, 2)));
  EXPECT_EQ(figuresSince(0), std::vector<std::int64_t>({2}));
  // A compaction reads it all, and keeps the sample before it too.
  append(sample(kT + 120, 3));
  EXPECT_EQ(figuresSince(0), std::vector<std::int64_t>({1, 2, 3}));
  EXPECT_LT(fs::file_size(path), kHistoryMaxBytes);
}

}  // namespace
