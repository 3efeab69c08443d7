/*
 * Table tests of rateText and sessionsLeftText; each failing case reports its input beside the
 * expected text.
 */
#include "status/forms/wording.h"

#include <gtest/gtest.h>

namespace {

TEST(Wording, RatesReadAsTheWindowIs) {
  const struct {
    double perHour;
    WindowKind kind;
    const char* want;
  } cases[] = {
      {12, WindowKind::FiveHour, "12%/h"},
      {8.04, WindowKind::FiveHour, "8%/h"},
      {0.44, WindowKind::FiveHour, "0.4%/h"},
      {9.96, WindowKind::FiveHour, "10%/h"},  // rounds up into whole figures
      {14.5, WindowKind::FiveHour, "15%/h"},
      {0, WindowKind::FiveHour, "0%/h"},
      {-3, WindowKind::FiveHour, "0%/h"},
      {0.5, WindowKind::SevenDay, "12%/d"},  // a week's rate is a day's
      {0.1, WindowKind::SevenDay, "2.4%/d"},
      {1e300, WindowKind::FiveHour, "1000000000%/h"},
  };
  for (const auto& c : cases) EXPECT_EQ(rateText(c.perHour, c.kind), c.want) << c.perHour;
}

TEST(Wording, SessionsLeftInTenths) {
  const struct {
    double sessions;
    const char* want;
  } cases[] = {
      {3.5, "about 3.5 more full 5-hour sessions this week"},
      {3.46, "about 3.5 more full 5-hour sessions this week"},
      {12, "about 12.0 more full 5-hour sessions this week"},
      {0.04, "no full 5-hour session left this week"},
      {0, "no full 5-hour session left this week"},
  };
  for (const auto& c : cases) EXPECT_EQ(sessionsLeftText(c.sessions), c.want) << c.sessions;
}

}  // namespace
