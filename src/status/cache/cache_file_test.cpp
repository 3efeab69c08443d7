#include "status/cache/cache_file.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "record/failures.h"
#include "record/usage_json.h"

namespace {

const char kFresh[] =
    "{\"five_hour\": {\"utilization\": 42, \"resets_at\": \"2026-12-16T12:00:00Z\"}, "
    "\"seven_day\": null, \"extra_usage\": {\"enabled\": true}, "
    "\"fetched_at\": \"2026-12-16T09:00:00Z\", \"stale\": false}";
const char kRateLimited[] =
    "{\"five_hour\": null, \"seven_day\": null, \"extra_usage\": {\"enabled\": false}, "
    "\"fetched_at\": \"2026-12-16T09:00:05Z\", \"stale\": true, "
    "\"error\": \"rate limited by the usage endpoint (HTTP 429) \u2014 backing off\", "
    "\"retry_after\": 120}";

TEST(CacheFile, KeepsTheLastFreshRecordThroughFailedAttempts) {
  Usage fresh = valueOf(parseUsage(kFresh));
  Usage limited = valueOf(parseUsage(kRateLimited));
  CacheContents one = withAttempt(std::nullopt, fresh, Instant{1'797'411'600, 250'000'000});
  AlertState announced;
  announced.windows[0] = {
      AlertPeriod{"2026-12-16T07:00:00Z", 100, 100, false, 95, 3},
      AlertPeriod{"2026-12-16T12:00:00Z", 97, 79, true, 80, 1, "2026-12-16T11:30:00Z", true}};
  announced.windows[1] = {AlertPeriod{"not a \"date\"", -3, 0, false, 0, 0, "", false, true}};
  one.alerts = announced;
  CacheContents two = withAttempt(one, limited, Instant{1'797'411'605, 123'456'789});
  EXPECT_EQ(two.generation, 2);
  EXPECT_TRUE(two.latest.Stale);
  ASSERT_TRUE(two.lastFresh);
  EXPECT_EQ(two.lastFresh->FetchedAt, "2026-12-16T09:00:00Z");
  EXPECT_FALSE(withAttempt(std::nullopt, limited, Instant{}).lastFresh);

  // Encoded and read back, nothing changes.
  std::string bytes = encodeCache(two);
  Result<CacheContents> back = decodeCache(bytes);
  ASSERT_EQ(failureOf(back), nullptr) << failureOf(back)->text;
  EXPECT_EQ(encodeCache(valueOf(back)), bytes);
  EXPECT_EQ(valueOf(back).generation, 2);
  // What was announced outlives the attempts after it.
  EXPECT_EQ(valueOf(back).alerts, announced);
  EXPECT_FALSE(
      valueOf(decodeCache(encodeCache(withAttempt(std::nullopt, fresh, Instant{})))).alerts);
  // The attempt's own moment survives to the nanosecond.
  EXPECT_EQ(valueOf(back).attemptedAt, (Instant{1'797'411'605, 123'456'789}));

  // A file from before the alerts kept a reset's moves reads as periods
  // whose reset never moved, with no move or unused notice owed or told.
  std::string older = encodeCache(one);
  for (std::size_t at; (at = older.find("\"previous_resets_at\"")) != std::string::npos;) {
    at = older.rfind(',', at);
    older.erase(at, older.find('}', at) - at);
  }
  ASSERT_EQ(older.find("previous"), std::string::npos) << older;
  Result<CacheContents> old = decodeCache(older);
  ASSERT_EQ(failureOf(old), nullptr) << failureOf(old)->text;
  announced.windows[0][1].previousResetsAt.clear();
  announced.windows[0][1].moveOwed = false;
  announced.windows[1][0].unusedTold = false;
  EXPECT_EQ(valueOf(old).alerts, announced);
}

// A waiter tells by the generation that someone asked: each attempt moves
// it on, also from a number no attempt of ours wrote.
TEST(CacheFile, EveryAttemptMovesTheGenerationOn) {
  const Usage fresh = valueOf(parseUsage(kFresh));
  const struct {
    std::int64_t before;
    std::int64_t after;
  } cases[] = {{1, 2}, {0, 1}, {std::numeric_limits<std::int64_t>::max(), 1}, {-7, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    CacheContents before = withAttempt(std::nullopt, fresh, Instant{});
    before.generation = c.before;
    EXPECT_EQ(withAttempt(before, fresh, Instant{}).generation, c.after);
  }
}

// The backoff doubles with failures of one kind in a row: another kind
// starts again at one, a fresh answer ends it, and both survive the file.
TEST(CacheFile, CountsFailuresOfOneKindInARow) {
  const auto record = [](const char* error) {
    if (error == nullptr) return valueOf(parseUsage(kFresh));
    return errorUsage(Failure{error}, 0, Instant{1'797'411'600, 0});
  };
  const std::string down = unexpectedStatus(503).text;
  const std::string offline = exchangeFailed("https://x", "Connection refused").text;
  const struct {
    const char* error;  // null: a fresh answer
    std::int64_t streak;
  } attempts[] = {
      {down.c_str(), 1},    {down.c_str(), 2}, {"cannot parse usage response: x", 3},
      {offline.c_str(), 1}, {nullptr, 0},      {offline.c_str(), 1},
      {offline.c_str(), 2},
  };
  std::optional<CacheContents> cache;
  for (const auto& a : attempts) {
    SCOPED_TRACE(a.error ? a.error : "fresh");
    cache = withAttempt(cache, record(a.error), Instant{1'797'411'600, 0});
    EXPECT_EQ(cache->streak, a.streak);
    cache = valueOf(decodeCache(encodeCache(*cache)));
    EXPECT_EQ(cache->streak, a.streak);
  }
  // What an earlier build of this version wrote, without a streak, counts
  // its failure once.
  cache->streak = 0;
  EXPECT_EQ(withAttempt(cache, record(offline.c_str()), Instant{}).streak, 2);
}

TEST(CacheFile, KeepsTheCredentialsStampOfASignInFailure) {
  CacheContents c = withAttempt(std::nullopt, errorUsage(unauthorized(), 0, Instant{}), Instant{});
  EXPECT_FALSE(valueOf(decodeCache(encodeCache(c))).credentials);
  const FileStamp stamps[] = {FileStamp{},
                              FileStamp{412, Instant{1'797'411'600, 123'456'789}, 9'007'199'254},
                              FileStamp{1, Instant{}, ~std::uint64_t{0}}};
  for (const FileStamp& stamp : stamps) {
    c.credentials = stamp;
    const std::string bytes = encodeCache(c);
    Result<CacheContents> back = decodeCache(bytes);
    ASSERT_EQ(failureOf(back), nullptr) << failureOf(back)->text;
    EXPECT_EQ(valueOf(back).credentials, stamp);
    EXPECT_EQ(encodeCache(valueOf(back)), bytes);
  }
  // The stamp is the attempt's: the next one does not inherit it.
  EXPECT_FALSE(withAttempt(c, errorUsage(unauthorized(), 0, Instant{}), Instant{}).credentials);
}

TEST(CacheFile, TakesNothingButItsOwnFormatAndVersion) {
  const std::string good =
      encodeCache(withAttempt(std::nullopt, valueOf(parseUsage(kFresh)), Instant{}));
  std::string otherVersion = good;
  otherVersion.replace(otherVersion.find("\"version\": 3"), 12, "\"version\": 0");
  std::string noVersion = good;
  noVersion.replace(noVersion.find("\"version\": 3"), 12, "\"versio\": 3");
  std::string noFormat = good;
  noFormat.replace(noFormat.find("zentor-usage-status cache"), 6, "other-");
  const struct {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"", "the cache file is empty"},
      {good.substr(0, good.size() / 2), "the cache file is corrupt: unexpected end of JSON input"},
      {"\x01\x02garbage", ""},
      {kFresh, "the cache file is not ours"},
      {noFormat, "the cache file is not ours"},
      {otherVersion, "the cache file is not ours: it has format version 0"},
      {noVersion, "the cache file is not ours: it has no format version"},
      {"{\"format\": \"zentor-usage-status cache\", \"version\": 3}",
       "the cache file is corrupt: it holds no attempt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Result<CacheContents> r = decodeCache(c.bytes);
    ASSERT_NE(failureOf(r), nullptr);
    if (!c.error.empty()) {
      EXPECT_EQ(failureOf(r)->text, c.error);
    }
    // Such a file is plainly not ours, and the next attempt replaces it.
    EXPECT_FALSE(readCacheBytes(c.bytes).newer);
  }
}

// Earlier versions are read and carried forward: the contents encode as
// this version's file. Version 1 kept no attempt time (its record's is
// taken) and no alerts; version 2 kept one period a window, its members in
// the window itself.
TEST(CacheFile, ReadsEveryEarlierVersion) {
  const std::string latest =
      std::string("\"latest\": ") + kRateLimited + ", \"last_fresh\": " + kFresh;
  const std::string v1 =
      "{\"format\": \"zentor-usage-status cache\", \"version\": 1, "
      "\"generation\": 4, " +
      latest + "}";
  const std::string v2 =
      "{\"format\": \"zentor-usage-status cache\", \"version\": 2, \"generation\": 5, "
      "\"attempted_at\": \"2026-12-16T09:00:06.500000000Z\", " +
      latest +
      ", \"alerts\": {\"five_hour\": {\"resets_at\": \"2026-12-16T12:00:00Z\", "
      "\"utilization\": 42, \"announced_to\": 40}, \"seven_day\": null}}";
  AlertState v2Alerts;
  v2Alerts.windows[0] = {AlertPeriod{"2026-12-16T12:00:00Z", 42, 40}};
  const struct {
    std::string bytes;
    std::int64_t generation;
    Instant attemptedAt;
    std::optional<AlertState> alerts;
  } cases[] = {
      {v1, 4, Instant{1'797'411'605, 0}, std::nullopt},
      {v2, 5, Instant{1'797'411'606, 500'000'000}, v2Alerts},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Result<CacheContents> r = decodeCache(c.bytes);
    ASSERT_EQ(failureOf(r), nullptr) << failureOf(r)->text;
    const CacheContents& read = valueOf(r);
    EXPECT_EQ(read.generation, c.generation);
    EXPECT_EQ(read.attemptedAt, c.attemptedAt);
    EXPECT_EQ(read.alerts, c.alerts);
    EXPECT_EQ(read.latest.Error, valueOf(parseUsage(kRateLimited)).Error);
    ASSERT_TRUE(read.lastFresh);
    EXPECT_EQ(read.lastFresh->FiveHour->Utilization, 42);
    // Written again, it is this version's file with the same contents.
    const std::string forward = encodeCache(read);
    EXPECT_NE(forward.find("\"version\": 3,"), std::string::npos);
    EXPECT_EQ(encodeCache(valueOf(decodeCache(forward))), forward);
  }
}

// A later version's file is never taken as one this program may write.
// It is read for what this version knows of it only when it says this
// version may, and even a layout that gives a known member another type
// is no corrupt file to replace.
TEST(CacheFile, LeavesALaterVersionsFileToIt) {
  const std::string ours =
      encodeCache(withAttempt(std::nullopt, valueOf(parseUsage(kFresh)), Instant{1, 0}));
  auto later = [&](const std::string& members) {
    std::string bytes = ours;
    bytes.replace(bytes.find("\"version\": 3"), 12, members);
    return bytes;
  };
  const std::string unreadable =
      "the cache file has format version 4, a later one than this program's 3, which this "
      "program cannot read";
  const struct {
    std::string bytes;
    bool read;
    std::string problem;
  } cases[] = {
      {later("\"version\": 4"), false, unreadable},
      {later("\"version\": 4, \"readable_from\": 4"), false, unreadable},
      {later("\"version\": 4, \"readable_from\": 3, \"backoff\": {\"step\": [2]}"), true,
       "the cache file has format version 4, a later one than this program's 3"},
      {later("\"readable_from\": 2, \"version\": 4"), true,
       "the cache file has format version 4, a later one than this program's 3"},
      // What it gives in a member this version knows does not read: nothing
      // is taken, and the file is still left alone.
      {later("\"version\": 4, \"readable_from\": 3, \"generation\": \"many\", \"g\": 1"), false,
       unreadable},
      {std::string("{\"format\": \"zentor-usage-status cache\", \"version\": 4, "
                   "\"readable_from\": 3, \"attempts\": []}"),
       false, unreadable},
      {later("\"version\": 9223372036854775807"), false,
       "the cache file has format version 9223372036854775807, a later one than this program's "
       "3, which this program cannot read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    CacheRead read = readCacheBytes(c.bytes);
    EXPECT_TRUE(read.newer);
    ASSERT_TRUE(read.problem);
    EXPECT_EQ(read.problem->text, c.problem);
    EXPECT_EQ(read.contents.has_value(), c.read);
    if (c.read) {
      EXPECT_EQ(read.contents->lastFresh->FiveHour->Utilization, 42);
    }
    ASSERT_NE(failureOf(decodeCache(c.bytes)), nullptr);
    EXPECT_EQ(failureOf(decodeCache(c.bytes))->text, c.problem);
  }
}

}  // namespace
