#include "status/cache/cache_file.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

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
      AlertPeriod{"2026-12-16T12:00:00Z", 97, 79, true, 80, 1, "2026-12-16T11:30:00Z"}};
  announced.windows[1] = {AlertPeriod{"not a \"date\"", -3, 0}};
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
  // whose reset never moved.
  std::string older = encodeCache(one);
  for (std::size_t at; (at = older.find("\"previous_resets_at\"")) != std::string::npos;) {
    at = older.rfind(',', at);
    older.erase(at, older.find('}', at) - at);
  }
  ASSERT_EQ(older.find("previous"), std::string::npos) << older;
  Result<CacheContents> old = decodeCache(older);
  ASSERT_EQ(failureOf(old), nullptr) << failureOf(old)->text;
  announced.windows[0][1].previousResetsAt.clear();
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

TEST(CacheFile, TakesNothingButItsOwnFormatAndVersion) {
  const std::string good =
      encodeCache(withAttempt(std::nullopt, valueOf(parseUsage(kFresh)), Instant{}));
  std::string otherVersion = good;
  otherVersion.replace(otherVersion.find("\"version\": 3"), 12, "\"version\": 2");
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
      {otherVersion, "the cache file has format version 2, this program reads version 3"},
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
  }
}

}  // namespace
