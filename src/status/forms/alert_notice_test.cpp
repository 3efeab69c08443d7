/*
 * Table-driven checks of alertNotice against one fixed instant. Each case gives events, the
 * remaining flag and the exact title and body expected. The level helper builds LevelReached
 * events with only reset text, so their bodies repeat that text as it stands. Cases with known
 * instants build their expectations through localTime, so they hold in any time zone.
 */
#include "status/forms/alert_notice.h"

#include <gtest/gtest.h>

#include <vector>

#include "status/forms/wording.h"

namespace {

// Every instant in the tests is an offset from this fixed one, so each countdown is exact.
const Instant kNow{1'800'000'000, 0};

AlertEvent level(WindowKind window, std::int64_t level, std::int64_t utilization,
                 std::string resetsAt = "soon") {
  // No parsed reset or run-out instant is set, so the body shows resetsAt's text as it stands, and
  // an empty text drops the resets clause, as in the "the limit" case.
  return AlertEvent{
      AlertKind::LevelReached, window, level, utilization, resetsAt, std::nullopt, std::nullopt};
}

TEST(AlertNotice, NamesTheMostPressingEventAndSaysEach) {
  // A reset with empty text, so its body ends at "now 3% used" with no next-reset part.
  const AlertEvent reset{AlertKind::WindowReset, WindowKind::FiveHour, 0, 3, "",
                         std::nullopt,           std::nullopt};
  // In the last case the 7-day level of 95 leads as the highest level; the reset and the 5-hour
  // level of 80 follow in their input order.
  const struct {
    const char* name;
    std::vector<AlertEvent> events;
    bool remaining;
    const char* title;
    const char* body;
  } cases[] = {
      {"a level",
       {level(WindowKind::FiveHour, 95, 97)},
       false,
       "5-hour window reached 95%",
       "97% used, resets soon"},
      {"the limit",
       {level(WindowKind::SevenDay, 100, 100, "")},
       false,
       "7-day limit reached",
       "100% used"},
      {"what is left",
       {level(WindowKind::FiveHour, 80, 83)},
       true,
       "5-hour window reached 80%",
       "17% left, resets soon"},
      {"a reset", {reset}, false, "5-hour window has reset", "now 3% used"},
      {"the highest level leads, the rest follow",
       {reset, level(WindowKind::FiveHour, 80, 85), level(WindowKind::SevenDay, 95, 96)},
       false,
       "7-day window reached 95%",
       "96% used, resets soon\n5-hour window has reset: now 3% used\n"
       "5-hour window reached 80%: 85% used, resets soon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Notice> n = alertNotice(c.events, c.remaining, kNow);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->title, c.title);
    EXPECT_EQ(n->body, c.body);
  }
  // An empty span gives no notice at all.
  EXPECT_FALSE(alertNotice({}, false, kNow));

  // 7380 s is exactly 2h3m, so the rounding up in formatDuration leaves it unchanged; the clock
  // times vary with the zone, so only the fixed parts of the body are checked.
  AlertEvent dated =
      level(WindowKind::FiveHour, 80, 81, formatTimestamp(Instant{kNow.seconds + 7380, 0}));
  dated.resetsAt = Instant{kNow.seconds + 7380, 0};
  dated.runsOutAt = Instant{kNow.seconds + 3600, 0};
  const std::string body = alertNotice({&dated, 1}, false, kNow)->body;
  EXPECT_NE(body.find(", resets "), std::string::npos) << body;
  EXPECT_NE(body.find(" (in 2h3m); at this pace: limit at "), std::string::npos) << body;
}

// The texts of a move and of a week about to reset, with their dates as
// the wording room gives them, whatever the zone.
TEST(AlertNotice, TellsAMoveAndWhatIsAboutToBeLost) {
  const Instant was{kNow.seconds + 20 * 3600, 0};
  // 45 hours is 162000 s, a whole minute, so it is not rounded and cuts to 1 day and 21 hours,
  // "1d21h".
  const Instant to{kNow.seconds + 45 * 3600, 0};
  const AlertEvent moved{
      AlertKind::ResetMoved, WindowKind::SevenDay, 0,  62, formatTimestamp(to), to,
      std::nullopt,          formatTimestamp(was), was};
  // 10 hours ahead, and 59% used leaves 41%, which the LeftUnused title gives.
  const Instant soon{kNow.seconds + 10 * 3600, 0};
  const AlertEvent unused{
      AlertKind::LeftUnused, WindowKind::SevenDay, 0, 59, formatTimestamp(soon), soon,
      std::nullopt};
  const std::string moveTitle =
      "7-day reset moved to " + localTime(to, kNow) + " (was " + localTime(was, kNow) + ")";
  const struct {
    const char* name;
    std::vector<AlertEvent> events;
    std::string title;
    std::string body;
  } cases[] = {
      {"a move", {moved}, moveTitle, "62% used, resets " + localTime(to, kNow) + " (in 1d21h)"},
      {"what is left",
       {unused},
       "7-day: 41% left, resets in 10h",
       "59% used, resets " + localTime(soon, kNow) + " (in 10h)"},
      {"what is left leads a move, a level leads both",
       {moved, unused, level(WindowKind::FiveHour, 80, 81)},
       "5-hour window reached 80%",
       "81% used, resets soon\n" + moveTitle + ": 62% used, resets " + localTime(to, kNow) +
           " (in 1d21h)\n7-day: 41% left, resets in 10h: 59% used, resets " +
           localTime(soon, kNow) + " (in 10h)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Notice> n = alertNotice(c.events, false, kNow);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->title, c.title);
    EXPECT_EQ(n->body, c.body);
  }
  // The remaining flag changes bodies but not this title, which gives what is left either way.
  EXPECT_EQ(alertNotice({&unused, 1}, false, kNow)->title,
            alertNotice({&unused, 1}, true, kNow)->title);
  // LeftUnused (urgency 3) outranks ResetMoved (2) even when the move comes first.
  EXPECT_EQ(alertNotice(std::vector<AlertEvent>{moved, unused}, false, kNow)->title,
            "7-day: 41% left, resets in 10h");
}

}  // namespace
