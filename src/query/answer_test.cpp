#include "query/answer.h"

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "record/usage_json.h"

namespace {

// 2025-01-02T03:04:05.999999999Z: the fraction must be dropped, not rounded.
constexpr Instant kStart{1735787045, 999999999};
constexpr const char* kStartText = "2025-01-02T03:04:05Z";

RawWindow window(std::optional<double> utilization, std::string resetsAt = "") {
  return RawWindow{utilization, std::move(resetsAt)};
}

TEST(UsageTest, NormalizeWindowRoundsHalfUpByTruncation) {
  struct Case {
    double figure;
    std::int64_t want;
  };
  const Case cases[] = {
      {49.5, 50}, {49.49, 49}, {0, 0},    {12.3, 12}, {99.99, 100}, {100, 100},
      {0.5, 1},   {-0.7, 0},   {-1.0, 0}, {-1.6, -1}, {-0.0, 0},    {1e15 + 0.5, 1000000000000001},
  };
  for (const Case& c : cases) {
    std::optional<Window> w = normalizeWindow(window(c.figure, "later"));
    ASSERT_TRUE(w) << c.figure;
    EXPECT_EQ(w->Utilization, c.want) << c.figure;
    EXPECT_EQ(w->ResetsAt, "later") << c.figure;
  }
}

TEST(UsageTest, NormalizeWindowDropsWindowsWithoutAFigure) {
  EXPECT_FALSE(normalizeWindow(std::nullopt));
  EXPECT_FALSE(normalizeWindow(window(std::nullopt, "2025-01-02T03:04:05Z")));
  EXPECT_FALSE(normalizeWindow(window(std::nullopt)));
}

TEST(UsageTest, NormalizeWindowRewritesReadableResetTimesInUtc) {
  struct Case {
    std::string resetsAt, want;
  };
  const Case cases[] = {
      {"2025-06-01T12:30:45.123456+02:00", "2025-06-01T10:30:45Z"},
      {"2025-01-01T00:30:00.9-01:00", "2025-01-01T01:30:00Z"},
      {"2025-01-01T00:30:00,5+01:00", "2024-12-31T23:30:00Z"},
      {"2025-06-01T10:30:45Z", "2025-06-01T10:30:45Z"},
      {"soon", "soon"},
      {"", ""},
      {" 2025-06-01T10:30:45Z", " 2025-06-01T10:30:45Z"},
      {"2025-06-01t10:30:45z", "2025-06-01t10:30:45z"},
      {"2025-01-01T7:47:41Z", "2025-01-01T7:47:41Z"},
      {"2025-01-01T07:47:41+24:00", "2025-01-01T07:47:41+24:00"},
  };
  for (const Case& c : cases) {
    std::optional<Window> w = normalizeWindow(window(12.3, c.resetsAt));
    ASSERT_TRUE(w) << c.resetsAt;
    EXPECT_EQ(w->ResetsAt, c.want) << c.resetsAt;
  }
}

TEST(UsageTest, NormalizeBuildsAFreshRecord) {
  struct Case {
    std::optional<RawExtraUsage> extra;
    bool enabled;
  };
  const Case cases[] = {
      {RawExtraUsage{true}, true},
      {RawExtraUsage{false}, false},
      {std::nullopt, false},
  };
  for (const Case& c : cases) {
    RawUsage answer;
    answer.FiveHour = window(49.5, "2025-06-01T12:30:45.123456+02:00");
    answer.SevenDay = window(std::nullopt, "2025-06-01T10:30:45Z");
    answer.ExtraUsage = c.extra;
    Usage u = normalize(answer, kStart);
    ASSERT_TRUE(u.FiveHour);
    EXPECT_EQ(u.FiveHour->Utilization, 50);
    EXPECT_EQ(u.FiveHour->ResetsAt, "2025-06-01T10:30:45Z");
    EXPECT_FALSE(u.SevenDay);
    EXPECT_EQ(u.ExtraUsage.Enabled, c.enabled);
    EXPECT_EQ(u.FetchedAt, kStartText);
    EXPECT_FALSE(u.Stale);
    EXPECT_EQ(u.Error, "");
    EXPECT_EQ(u.RetryAfter, 0);
  }
  Usage empty = normalize(RawUsage{}, kStart);
  EXPECT_FALSE(empty.FiveHour);
  EXPECT_FALSE(empty.SevenDay);
  EXPECT_FALSE(empty.ExtraUsage.Enabled);
}

TEST(UsageTest, UsageJSONWritesFreshRecordsByteForByte) {
  RawUsage answer;
  answer.FiveHour = window(12.3, "2025-06-01T12:30:45.123456+02:00");
  answer.SevenDay = window(0, "soon");
  answer.ExtraUsage = RawExtraUsage{true};
  EXPECT_EQ(usageJSON(normalize(answer, kStart)),
            "{\n"
            "  \"five_hour\": {\n"
            "    \"utilization\": 12,\n"
            "    \"resets_at\": \"2025-06-01T10:30:45Z\"\n"
            "  },\n"
            "  \"seven_day\": {\n"
            "    \"utilization\": 0,\n"
            "    \"resets_at\": \"soon\"\n"
            "  },\n"
            "  \"extra_usage\": {\n"
            "    \"enabled\": true\n"
            "  },\n"
            "  \"fetched_at\": \"2025-01-02T03:04:05Z\",\n"
            "  \"stale\": false\n"
            "}\n");

  EXPECT_EQ(usageJSON(normalize(RawUsage{}, kStart)),
            "{\n"
            "  \"five_hour\": null,\n"
            "  \"seven_day\": null,\n"
            "  \"extra_usage\": {\n"
            "    \"enabled\": false\n"
            "  },\n"
            "  \"fetched_at\": \"2025-01-02T03:04:05Z\",\n"
            "  \"stale\": false\n"
            "}\n");
}

}  // namespace
