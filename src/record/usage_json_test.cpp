/*
 * Checks the record's JSON both ways: two sample documents must parse and be rewritten to the same
 * bytes, malformed input must be refused, some with exact failure texts, and records made by
 * errorUsage must serialize to fixed bytes, including escaping and the members left out when empty
 * or zero.
 */
#include "record/usage_json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 2025-01-02T03:04:05.999999999Z: the fraction must be dropped, not rounded.
constexpr Instant kStart{1735787045, 999999999};
// What kStart must format to: the fraction .999999999 vanishes instead of carrying into 03:04:06.
constexpr const char* kStartText = "2025-01-02T03:04:05Z";

// A fresh record in the exact bytes usageJSON writes: an absent window is null, and neither
// "error" nor "retry_after" appears.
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

// A stale record with both optional trailing members; the non-ASCII dash must survive the round
// trip unescaped.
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

// Goes through writeUsage and adds the newline usageJSON ends with, so the comparison covers the
// writer that callers nest in their own documents.
std::string rewritten(const Usage& r) {
  JsonWriter w;
  writeUsage(w, r);
  return w.out + "\n";
}

TEST(UsageJson, ReadsAndWritesTheRecordByteForByte) {
  for (const char* doc : {kFresh, kRateLimited}) {
    SCOPED_TRACE(doc);
    Result<Usage> r = parseUsage(doc);
    ASSERT_EQ(failureOf(r), nullptr) << failureOf(r)->text;
    EXPECT_EQ(rewritten(valueOf(r)), doc);
  }
  const Usage fresh = valueOf(parseUsage(kFresh));
  ASSERT_TRUE(fresh.FiveHour);
  EXPECT_EQ(fresh.FiveHour->Utilization, 42);
  EXPECT_FALSE(fresh.SevenDay);
  EXPECT_TRUE(fresh.ExtraUsage.Enabled);
  // The two timestamps are five seconds apart (09:00:00 and 09:00:05), so fetchedInstant must read
  // the text to the second.
  EXPECT_EQ(fetchedInstant(fresh).seconds,
            fetchedInstant(valueOf(parseUsage(kRateLimited))).seconds - 5);
  EXPECT_EQ(valueOf(parseUsage(kRateLimited)).RetryAfter, 120);
}

// A null error accepts any failure text, so those cases only check that the top-level array, the
// unterminated object and the fractional utilization are refused; "null" fails on the missing
// members, not on its type.
TEST(UsageJson, RefusesWhatIsNoRecord) {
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
    Result<Usage> r = parseUsage(c.document);
    ASSERT_NE(failureOf(r), nullptr);
    if (c.error != nullptr) {
      EXPECT_EQ(failureOf(r)->text, c.error);
    }
  }
}

// errorUsage keeps no figures from a failed fetch: both windows absent, extra usage off, and the
// start time as text without its fraction.
TEST(UsageJson, ErrorUsageMarksTheRecordStale) {
  Usage u = errorUsage(Failure{"no accessToken in credentials"}, 120, kStart);
  EXPECT_FALSE(u.FiveHour);
  EXPECT_FALSE(u.SevenDay);
  EXPECT_FALSE(u.ExtraUsage.Enabled);
  EXPECT_EQ(u.FetchedAt, kStartText);
  EXPECT_TRUE(u.Stale);
  EXPECT_EQ(u.Error, "no accessToken in credentials");
  EXPECT_EQ(u.RetryAfter, 120);
}

TEST(UsageJson, UsageJSONWritesStaleRecordsByteForByte) {
  EXPECT_EQ(usageJSON(errorUsage(
                Failure{"rate limited by the usage endpoint (HTTP 429) \u2014 backing off"}, 120,
                kStart)),
            "{\n"
            "  \"five_hour\": null,\n"
            "  \"seven_day\": null,\n"
            "  \"extra_usage\": {\n"
            "    \"enabled\": false\n"
            "  },\n"
            "  \"fetched_at\": \"2025-01-02T03:04:05Z\",\n"
            "  \"stale\": true,\n"
            "  \"error\": \"rate limited by the usage endpoint (HTTP 429) \u2014 backing off\",\n"
            "  \"retry_after\": 120\n"
            "}\n");

  // A retry_after of 0 drops the member, and '<' and the quotes inside the text come out escaped.
  EXPECT_EQ(usageJSON(errorUsage(
                Failure{"cannot parse usage response: invalid character '<' \"here\""}, 0, kStart)),
            "{\n"
            "  \"five_hour\": null,\n"
            "  \"seven_day\": null,\n"
            "  \"extra_usage\": {\n"
            "    \"enabled\": false\n"
            "  },\n"
            "  \"fetched_at\": \"2025-01-02T03:04:05Z\",\n"
            "  \"stale\": true,\n"
            "  \"error\": \"cannot parse usage response: invalid character '\\u003c' "
            "\\\"here\\\"\"\n"
            "}\n");

  // A stale record without a text still says so; "error" is left out only
  // because it is empty.
  std::string bare = usageJSON(errorUsage(Failure{""}, 0, kStart));
  // An empty failure text leaves out "error", so "stale" closes the object.
  EXPECT_EQ(bare.find("\"error\""), std::string::npos) << bare;
  EXPECT_EQ(bare.find("\"retry_after\""), std::string::npos) << bare;
  EXPECT_NE(bare.find("\"stale\": true\n}\n"), std::string::npos) << bare;
}

}  // namespace
