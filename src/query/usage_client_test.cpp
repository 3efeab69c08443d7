/*
 * Checks two parts of the usage client: which redirect targets may keep the Authorization header,
 * and how the answer parser reads a bare null document and a full one. Each redirect case pairs a
 * start URL and a target URL with the expected decision. A failing case prints both URLs. The
 * parser cases check which windows come out absent, which carry a number, and which carry an empty
 * reset text.
 */
#include "query/usage_client.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(UsageClientTest, AuthorizationFollowsOnlyToTheSameHostOrItsSubdomains) {
  struct Case {
    std::string from, to;
    bool carry;
  };
  const std::string api = "https://api.tessivane.com/api/oauth/usage";
  const Case cases[] = {
      {api, "https://api.tessivane.com/api/oauth/usage?x=1", true},
      {api, "https://api.tessivane.com:443/elsewhere", true},
      {api, "https://eu.api.tessivane.com/api/oauth/usage", true},
      {api, "https://a.b.api.tessivane.com/", true},
      {api, "https://API.Tessivane.COM/api/oauth/usage", true},
      {api, "https://tessivane.com/api/oauth/usage", false},
      {api, "https://evilapi.tessivane.com/api/oauth/usage", false},
      {api, "https://api.tessivane.com.evil.example/", false},
      {api, "https://api.tessivane.com@evil.example/", false},
      {api, "https://other.example/api/oauth/usage", false},
      {api, "https://api.tessivane.com:8443/api/oauth/usage", false},
      {api, "http://api.tessivane.com/api/oauth/usage", false},
      {"https://127.0.0.1:8443/api/oauth/usage", "https://127.0.0.1:8443/moved", true},
      {"https://127.0.0.1:8443/api/oauth/usage", "https://127.0.0.1:8444/moved", false},
      {"https://localhost:8443/api/oauth/usage", "https://127.0.0.1:8443/moved", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mayCarryAuthorization(c.from, c.to), c.carry) << c.from << " -> " << c.to;
  }
}

TEST(UsageClientTest, NullAnswerReadsAsEverythingAbsent) {
  // Space, CR, LF and tab around a bare null must read exactly as null itself does.
  for (const char* body : {"null", " \r\n\tnull \n"}) {
    Result<RawUsage> r = parseUsageResponse(body);
    ASSERT_FALSE(failureOf(r)) << failureOf(r)->text;
    EXPECT_FALSE(valueOf(r).FiveHour) << body;
    EXPECT_FALSE(valueOf(r).SevenDay) << body;
    EXPECT_FALSE(valueOf(r).ExtraUsage) << body;
  }
}

TEST(UsageClientTest, FullAnswerIsRead) {
  // A fractional utilization, a null resets_at and a string where a number would stand all appear
  // here, and the parse as a whole must still succeed.
  Result<RawUsage> r = parseUsageResponse(R"({
    "five_hour": {"utilization": 49.5, "resets_at": "2025-06-01T12:30:45.123456+02:00"},
    "seven_day": {"utilization": 0, "resets_at": null},
    "seven_day_opus": {"utilization": "n/a"},
    "extra_usage": {"is_enabled": true, "monthly_limit": 5000}
  })");
  ASSERT_FALSE(failureOf(r)) << failureOf(r)->text;
  const RawUsage& u = valueOf(r);
  ASSERT_TRUE(u.FiveHour && u.FiveHour->Utilization);
  EXPECT_EQ(*u.FiveHour->Utilization, 49.5);
  EXPECT_EQ(u.FiveHour->ResetsAt, "2025-06-01T12:30:45.123456+02:00");
  ASSERT_TRUE(u.SevenDay && u.SevenDay->Utilization);
  EXPECT_EQ(*u.SevenDay->Utilization, 0);
  // A null resets_at comes out as the empty string, not as a failure.
  EXPECT_EQ(u.SevenDay->ResetsAt, "");
  ASSERT_TRUE(u.ExtraUsage);
  EXPECT_TRUE(u.ExtraUsage->IsEnabled);
}

}  // namespace
