/*
 * Checks parseRetryAfterAt against a fixed instant, with integers, whitespace, overflow edges,
 * malformed text and three date formats. It also checks that instants at the int64 limits do not
 * overflow, and that parseRetryAfter measures from the wall clock.
 */
#include "query/retry_after.h"

#include <cstdint>
#include <limits>
#include <string_view>

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(RetryAfterTest, ReadsSecondsAndDates) {
  // 90.7 seconds before Sun, 06 Nov 1994 08:49:37 GMT.
  const Instant now{784111777 - 91, 300000000};
  struct Case {
    std::string_view header;
    std::int64_t want;
  };
  const Case cases[] = {
      {"120", 120},
      {" 30 ", 30},
      {"\t120\r\n", 120},
      {"\xc2\xa0"
       "30",
       30},
      {"+30", 30},
      {"0", 0},
      {"-5", 0},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", 0},
      // Not integers, and not dates either.
      {"", 0},
      {"   ", 0},
      {"1.5", 0},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"1_000", 0},
      {"0x10", 0},
      {"+", 0},
      {"12 s", 0},
      {"soon", 0},
      // Dates: whole seconds from now, cut toward zero.
      {"Sun, 06 Nov 1994 08:49:37 GMT", 90},
      {"  Sun, 06 Nov 1994 08:49:37 GMT  ", 90},
      {"Sun, 06 Nov 1994 08:49:37.9 GMT", 91},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 90},
      {"Sun Nov  6 08:49:37 1994", 90},
      {"Sun, 06 Nov 1994 08:48:08 GMT", 1},
      {"Sun, 06 Nov 1994 08:48:07 GMT", 0},
      {"Sun, 06 Nov 1994 08:48:06 GMT", 0},
      {"Sat, 05 Nov 1994 08:49:37 GMT", 0},
      {"Sun, 06 Nov 1994 08:49:37 UTC", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseRetryAfterAt(c.header, now), c.want) << '"' << c.header << '"';
  }
}

TEST(RetryAfterTest, FarAwayNowDoesNotOverflow) {
  const std::string_view date = "Sun, 06 Nov 1994 08:49:37 GMT";
  // From the smallest instant the gap saturates at kMax; from the largest the date is far past,
  // giving 0.
  EXPECT_EQ(parseRetryAfterAt(date, Instant{std::numeric_limits<std::int64_t>::min(), 0}), kMax);
  EXPECT_EQ(parseRetryAfterAt(date, Instant{kMax, 0}), 0);
}

TEST(RetryAfterTest, MeasuresFromTheWallClock) {
  EXPECT_EQ(parseRetryAfter("120"), 120);
  // A date near the end of year 9999 is still ahead of now, and the epoch is past.
  EXPECT_GT(parseRetryAfter("Fri, 31 Dec 9999 23:59:59 GMT"), 0);
  EXPECT_EQ(parseRetryAfter("Thu, 01 Jan 1970 00:00:00 GMT"), 0);
}

}  // namespace
