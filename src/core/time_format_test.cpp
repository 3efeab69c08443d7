#include "core/time_format.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using namespace std::string_view_literals;

TEST(TimeFormatTest, FormatsTimestampsInUtc) {
  struct Case {
    Instant instant;
    std::string_view want;
  };
  const Case cases[] = {
      {{0, 0}, "1970-01-01T00:00:00Z"},
      {{951782400, 0}, "2000-02-29T00:00:00Z"},
      {{784111777, 0}, "1994-11-06T08:49:37Z"},
      {{-1, 0}, "1969-12-31T23:59:59Z"},
      {{-1, 999999999}, "1969-12-31T23:59:59Z"},
      {{5, 999999999}, "1970-01-01T00:00:05Z"},
      {{253402300799, 0}, "9999-12-31T23:59:59Z"},
      {{253402300800, 0}, "10000-01-01T00:00:00Z"},
      {{-62135596800, 0}, "0001-01-01T00:00:00Z"},
      {{-62167219200, 0}, "0000-01-01T00:00:00Z"},
      {{-62167219201, 0}, "-0001-12-31T23:59:59Z"},
      {{std::numeric_limits<std::int64_t>::max(), 0}, "292277026596-12-04T15:30:07Z"},
      {{std::numeric_limits<std::int64_t>::min(), 0}, "-292277022657-01-27T08:29:52Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatTimestamp(c.instant), c.want) << c.instant.seconds;
  }
}

struct ParseCase {
  std::string_view text;
  const char* utc;  // nullptr when the text must not read
  std::int32_t nanos;
};

void expectParses(std::optional<Instant> (*parse)(std::string_view), const ParseCase& c) {
  const std::optional<Instant> got = parse(c.text);
  if (c.utc == nullptr) {
    EXPECT_FALSE(got.has_value()) << '"' << c.text << "\" read as " << formatTimestamp(*got);
    return;
  }
  ASSERT_TRUE(got.has_value()) << '"' << c.text << '"';
  EXPECT_EQ(formatTimestamp(*got), c.utc) << '"' << c.text << '"';
  EXPECT_EQ(got->nanos, c.nanos) << '"' << c.text << '"';
}

TEST(TimeFormatTest, ReadsRFC3339) {
  const ParseCase cases[] = {
      {"1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z", 0},
      {"2024-03-01T12:00:00.123456+02:00", "2024-03-01T10:00:00Z", 123456000},
      {"2024-03-01T01:00:00+02:00", "2024-02-29T23:00:00Z", 0},
      {"2024-03-01T00:30:00-05:30", "2024-03-01T06:00:00Z", 0},
      {"2024-03-01T12:00:00,5Z", "2024-03-01T12:00:00Z", 500000000},
      {"2024-03-01T12:00:00.1234567891234Z", "2024-03-01T12:00:00Z", 123456789},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z", 0},
      {"2000-02-29T23:59:59Z", "2000-02-29T23:59:59Z", 0},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z", 0},
      {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59Z", 999999999},
      {"2024-03-01T12:00:00+23:59", "2024-02-29T12:01:00Z", 0},
      {"2024-03-01T12:00:00-23:59", "2024-03-02T11:59:00Z", 0},
      {"2024-03-01T12:00:00-00:00", "2024-03-01T12:00:00Z", 0},
      {"2024-03-01T12:00:00.5-01:30", "2024-03-01T13:30:00Z", 500000000},

      {"", nullptr, 0},
      {"2024-03-01", nullptr, 0},
      {"2024-03-01T12:00Z", nullptr, 0},
      {"2024-03-01t12:00:00Z", nullptr, 0},
      {"2024-03-01T12:00:00z", nullptr, 0},
      {"2024-03-01 12:00:00Z", nullptr, 0},
      {"2024-03-01T12:00:00", nullptr, 0},
      {"2024-03-01T12:00:00Z ", nullptr, 0},
      {" 2024-03-01T12:00:00Z", nullptr, 0},
      {"2024-03-01T12:00:00Zjunk", nullptr, 0},
      {"2024-03-01T12:00:00.Z", nullptr, 0},
      {"2024-03-01T12:00:00+0200", nullptr, 0},
      {"2024-03-01T12:00:00+02", nullptr, 0},
      {"2024-03-01T12:00:00 +02:00", nullptr, 0},
      {"2024-03-01T12:00:00+ab:00", nullptr, 0},
      {"2024-03-01T12:00:00*02:00", nullptr, 0},
      {"2024-01-01T24:00:00Z", nullptr, 0},
      {"2024-01-01T23:60:00Z", nullptr, 0},
      {"2024-01-01T23:59:60Z", nullptr, 0},
      {"2023-02-29T00:00:00Z", nullptr, 0},
      {"1900-02-29T00:00:00Z", nullptr, 0},
      {"2024-04-31T00:00:00Z", nullptr, 0},
      {"2024-13-01T00:00:00Z", nullptr, 0},
      {"2024-00-01T00:00:00Z", nullptr, 0},
      {"2024-01-00T00:00:00Z", nullptr, 0},
      {"2024-1-01T00:00:00Z", nullptr, 0},
      // Every field has its fixed width and the offset its range.
      {"2025-01-01T7:47:41Z", nullptr, 0},
      {"2025-01-01T07:7:41Z", nullptr, 0},
      {"2025-01-01T07:47:1Z", nullptr, 0},
      {"2025-1-1T07:47:41Z", nullptr, 0},
      {"2025-01-1T07:47:41Z", nullptr, 0},
      {"2025-001-01T07:47:41Z", nullptr, 0},
      {"2025-01-01T007:47:41Z", nullptr, 0},
      {"2024-03-01T12:00:00+24:00", nullptr, 0},
      {"2024-03-01T12:00:00+01:60", nullptr, 0},
      {"2024-03-01T12:00:00+99:99", nullptr, 0},
      {"2024-03-01T12:00:00+-1:00", nullptr, 0},
      {"2024-03-01T12:00:00-+1:00", nullptr, 0},
      {"2024-03-01T12:00:00+2:00", nullptr, 0},
      {"2024-03-01T12:00:00+02:0", nullptr, 0},
      {"2024-03-01T12:00:00+002:00", nullptr, 0},
      {"2024-03-01T12:00:00+02:00:00", nullptr, 0},
      {"2024-03-01T12:00:00+02:00Z", nullptr, 0},
      {"2024-03-01T12:00:00,Z", nullptr, 0},
      {"2024-03-01T12:00:00.5.5Z", nullptr, 0},
      {"2024-03-01T12:00:00.5", nullptr, 0},
      {"2024-03-01T12:00:00 Z", nullptr, 0},
      {"2024-03-01T12:00:00\0Z"sv, nullptr, 0},
      {"-024-01-01T00:00:00Z", nullptr, 0},
      {"24-01-01T00:00:00Z", nullptr, 0},
      {"+024-01-01T00:00:00Z", nullptr, 0},
      {"10000-01-01T00:00:00Z", nullptr, 0},
  };
  for (const ParseCase& c : cases) {
    expectParses(parseRFC3339, c);
  }
}

TEST(TimeFormatTest, ReadsHTTPDates) {
  const ParseCase cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37Z", 0},
      {"Sunday, 06-Nov-94 08:49:37 GMT", "1994-11-06T08:49:37Z", 0},
      {"Sun Nov  6 08:49:37 1994", "1994-11-06T08:49:37Z", 0},
      {"Sun Nov 6 08:49:37 1994", "1994-11-06T08:49:37Z", 0},
      {"Wed Nov 16 08:49:37 1994", "1994-11-16T08:49:37Z", 0},
      // Names ignore case, the weekday is not checked against the date, and
      // a space stands for any run of spaces.
      {"sUN, 06 nOV 1994 08:49:37 GMT", "1994-11-06T08:49:37Z", 0},
      {"Fri, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37Z", 0},
      {"Sun,   06  Nov 1994 08:49:37    GMT", "1994-11-06T08:49:37Z", 0},
      {"SUNDAY, 06-nov-94 08:49:37 GMT", "1994-11-06T08:49:37Z", 0},
      {"Sun, 06 Nov 1994 8:49:37 GMT", "1994-11-06T08:49:37Z", 0},
      {"Sun, 06 Nov 1994 08:49:37.25 GMT", "1994-11-06T08:49:37Z", 250000000},
      {"Sun Nov  6 08:49:37,5 1994", "1994-11-06T08:49:37Z", 500000000},
      {"Thu Feb 29 00:00:00 1996", "1996-02-29T00:00:00Z", 0},
      // Two-digit years: 69 and above are 19xx, below 20xx.
      {"Wednesday, 31-Dec-69 23:59:59 GMT", "1969-12-31T23:59:59Z", 0},
      {"Sunday, 01-Jan-68 00:00:00 GMT", "2068-01-01T00:00:00Z", 0},
      // Every zone name of the RFC 850 form reads as UTC.
      {"Sunday, 06-Nov-94 08:49:37 UTC", "1994-11-06T08:49:37Z", 0},
      {"Sunday, 06-Nov-94 08:49:37 PST", "1994-11-06T08:49:37Z", 0},
      {"Sunday, 06-Nov-94 08:49:37 CEST", "1994-11-06T08:49:37Z", 0},
      {"Sunday, 06-Nov-94 08:49:37 WITA", "1994-11-06T08:49:37Z", 0},
      {"Sunday, 06-Nov-94 08:49:37 ChST", "1994-11-06T08:49:37Z", 0},
      {"Sunday, 06-Nov-94 08:49:37 +03", "1994-11-06T08:49:37Z", 0},
      {"Sunday, 06-Nov-94 08:49:37 GMT+3", "1994-11-06T08:49:37Z", 0},
      {"Sunday, 06-Nov-94 08:49:37 GMT-23", "1994-11-06T08:49:37Z", 0},

      {"", nullptr, 0},
      {"Sun, 06 Nov 1994 08:49:37 UTC", nullptr, 0},
      {"Sun, 06 Nov 1994 08:49:37 gmt", nullptr, 0},
      {"Sun, 06 Nov 1994 08:49:37 +0000", nullptr, 0},
      {"Sun, 06 Nov 1994 08:49:37 GMT extra", nullptr, 0},
      {"Sun, 06 Nov 1994 08:49:37GMT", nullptr, 0},
      {"Sun,06 Nov 1994 08:49:37 GMT", nullptr, 0},
      {"Sun, 6 Nov 1994 08:49:37 GMT", nullptr, 0},
      {"Sun, 31 Nov 1994 08:49:37 GMT", nullptr, 0},
      {"Sun, 06 Nov 94 08:49:37 GMT", nullptr, 0},
      {"Sun, 06 Nov 1994 24:00:00 GMT", nullptr, 0},
      {"Sun, 06 Nov 1994 08:49 GMT", nullptr, 0},
      {"Sun, 06 Nov 1994 08:49:37. GMT", nullptr, 0},
      {"Sunday, 06-Nov-94 08:49:37", nullptr, 0},
      {"Sunday, 06-Nov-1994 08:49:37 GMT", nullptr, 0},
      {"Sunday, 06-Nov-94 08:49:37 GMT+24", nullptr, 0},
      {"Sunday, 06-Nov-94 08:49:37 ABCD", nullptr, 0},
      {"Sunday, 06-Nov-94 08:49:37 ABCDEF", nullptr, 0},
      {"Sunday, 06-Nov-94 08:49:37 Pst", nullptr, 0},
      {"Sun, 06-Nov-94 08:49:37 GMT", nullptr, 0},
      {"Sun Nov  6 08:49:37 1994 GMT", nullptr, 0},
      {"Sun Nov  6 08:49:37 94", nullptr, 0},
      {"Thu Feb 29 00:00:00 1995", nullptr, 0},
      {"2024-03-01T12:00:00Z", nullptr, 0},
  };
  for (const ParseCase& c : cases) {
    expectParses(parseHTTPDate, c);
  }
}

TEST(TimeFormatTest, ConvertsClockTimePoints) {
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  const auto at = [](milliseconds sinceEpoch) {
    return instantFromTimePoint(
        system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(sinceEpoch)));
  };
  EXPECT_EQ(at(milliseconds(0)), (Instant{0, 0}));
  EXPECT_EQ(at(milliseconds(1250)), (Instant{1, 250000000}));
  EXPECT_EQ(at(milliseconds(-1500)), (Instant{-2, 500000000}));

  const Instant now = currentInstant();
  EXPECT_GT(now.seconds, 1600000000);  // after September 2020
  EXPECT_GE(now.nanos, 0);
  EXPECT_LT(now.nanos, 1000000000);
}

}  // namespace
