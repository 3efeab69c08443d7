/*
 * Tests that usage records survive parseRecord and writeRecord unchanged, and that cache contents
 * survive withAttempt, encodeCache and decodeCache. Two sample documents, one fresh and one stale
 * after a rate limit, must parse and be rewritten byte for byte. The same two then feed the cache
 * tests. The refusal tables list inputs that must fail; where they give a text, the failure text
 * must match it exactly.
 */
#include "status/record_json.h"

#include <gtest/gtest.h>

#include <string>

#include "status/cache_file.h"

namespace {

// The layout here, with its two-space indent and final newline, must equal the writer's output,
// because the test compares bytes.
const char kFresh[] =
    "{\n"
    "  \"five_hour\": {\n"
    "    \"utilization\": 42,\n"
    "    \"resets_at\": \"2026-12-16T12:00:00Z\"\n"
    "  },\n"
    "  \"seven_day\": null,\n"
    "  \"extra_usage\": {\n"
    "    \"enabled\": true\n"
    "  },\n"
    "  \"fetched_at\": \"2026-12-16T09:00:00Z\",\n"
    "  \"stale\": false\n"
    "}\n";

// Its fetched_at lies five seconds after kFresh's, which the first test checks through the parsed
// instants.
const char kRateLimited[] =
    "{\n"
    "  \"five_hour\": null,\n"
    "  \"seven_day\": null,\n"
    "  \"extra_usage\": {\n"
    "    \"enabled\": false\n"
    "  },\n"
    "  \"fetched_at\": \"2026-12-16T09:00:05Z\",\n"
    "  \"stale\": true,\n"
    "  \"error\": \"rate limited by the usage endpoint (HTTP 429) \u2014 backing off\",\n"
    "  \"retry_after\": 120\n"
    "}\n";

// Both constants end in a newline that w.out is expected not to carry, so one is added before
// comparing.
std::string rewritten(const UsageRecord& r) {
  JsonWriter w;
  writeRecord(w, r);
  return w.out + "\n";
}

TEST(RecordJson, ReadsAndWritesTheRecordByteForByte) {
  for (const char* doc : {kFresh, kRateLimited}) {
    SCOPED_TRACE(doc);
    Result<UsageRecord> r = parseRecord(doc);
    // The streamed text is evaluated only when the assertion fails, so failureOf is non-null when
    // it is used.
    ASSERT_EQ(failureOf(r), nullptr) << failureOf(r)->text;
    EXPECT_EQ(rewritten(valueOf(r)), doc);
  }
  const UsageRecord fresh = valueOf(parseRecord(kFresh));
  ASSERT_TRUE(fresh.FiveHour);
  EXPECT_EQ(fresh.FiveHour->Utilization, 42);
  EXPECT_FALSE(fresh.SevenDay);
  EXPECT_TRUE(fresh.ExtraUsageEnabled);
  // Example: if kRateLimited parses to seconds S, then kFresh must parse to S - 5.
  EXPECT_EQ(fresh.FetchedAtInstant.seconds,
            valueOf(parseRecord(kRateLimited)).FetchedAtInstant.seconds - 5);
  EXPECT_EQ(valueOf(parseRecord(kRateLimited)).RetryAfter, 120);
}

// A null error only requires the parse to fail and leaves its text unpinned; "null" is valid JSON
// but lacks the required fields.
TEST(RecordJson, RefusesWhatIsNoRecord) {
  const struct {
    const char* document;
    const char* error;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"null", "\"fetched_at\" and \"stale\" are required"},
      {"{\"fetched_at\": \"2026-12-16T09:00:00Z\"}", "\"fetched_at\" and \"stale\" are required"},
      {"{\"fetched_at\": \"yesterday\", \"stale\": true}", "\"fetched_at\" is not a timestamp"},
      {"[]", nullptr},
      {"{\"fetched_at\": \"2026-12-16T09:00:00Z\", \"stale\": false,", nullptr},
      {"{\"five_hour\": {\"utilization\": 4.5}, \"fetched_at\": \"2026-12-16T09:00:00Z\", "
       "\"stale\": false}",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    Result<UsageRecord> r = parseRecord(c.document);
    ASSERT_NE(failureOf(r), nullptr);
    if (c.error != nullptr) {
      EXPECT_EQ(failureOf(r)->text, c.error);
    }
  }
}

// Generation counts attempts: the first withAttempt gives 1 and the stale one 2, while lastFresh
// still holds the fresh record.
TEST(CacheFile, KeepsTheLastFreshRecordThroughFailedAttempts) {
  UsageRecord fresh = valueOf(parseRecord(kFresh));
  UsageRecord limited = valueOf(parseRecord(kRateLimited));
  CacheContents one = withAttempt(std::nullopt, fresh);
  CacheContents two = withAttempt(one, limited);
  EXPECT_EQ(two.generation, 2);
  EXPECT_TRUE(two.latest.Stale);
  ASSERT_TRUE(two.lastFresh);
  EXPECT_EQ(two.lastFresh->FetchedAt, "2026-12-16T09:00:00Z");
  EXPECT_FALSE(withAttempt(std::nullopt, limited).lastFresh);

  // Encoded and read back, nothing changes.
  std::string bytes = encodeCache(two);
  Result<CacheContents> back = decodeCache(bytes);
  ASSERT_EQ(failureOf(back), nullptr) << failureOf(back)->text;
  // Re-encoding the decoded cache must give the same bytes, so every field survives the round
  // trip.
  EXPECT_EQ(encodeCache(valueOf(back)), bytes);
  EXPECT_EQ(valueOf(back).generation, 2);
}

TEST(CacheFile, TakesNothingButItsOwnFormatAndVersion) {
  const std::string good = encodeCache(withAttempt(std::nullopt, valueOf(parseRecord(kFresh))));
  std::string otherVersion = good;
  // 12 is the exact length of the matched text, so only its digit changes.
  otherVersion.replace(otherVersion.find("\"version\": 1"), 12, "\"version\": 2");
  std::string noFormat = good;
  // Only the first six characters of the format name are overwritten, which leaves a string that
  // is no longer the expected one.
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
      {otherVersion, "the cache file has format version 2, this program reads version 1"},
      {"{\"format\": \"zentor-usage-status cache\", \"version\": 1}",
       "the cache file is corrupt: it holds no attempt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Result<CacheContents> r = decodeCache(c.bytes);
    ASSERT_NE(failureOf(r), nullptr);
    // An empty expected text, as for the garbage bytes, checks only that decoding fails.
    if (!c.error.empty()) {
      EXPECT_EQ(failureOf(r)->text, c.error);
    }
  }
}

}  // namespace
