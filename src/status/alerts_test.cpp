/*
 * Drives decideAlerts and parseAlertLevels through tables. Each decision case gives the state
 * recorded before, the latest usage figures, a fixed clock and the levels 80, 95 and 100, then
 * expects the events and the state to record. Every state found is then fed back in, to check that
 * the same figures never announce twice.
 */
#include "status/alerts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// A fixed clock in seconds, passed as now, so every timestamp made by at() is the same on each
// run.
constexpr std::int64_t kNow = 1'800'000'000;
const std::vector<std::int64_t> kLevels = {80, 95, 100};

// Negative offsets give reset times that lie in the past, as in the case of figures whose reset
// has passed.
std::string at(std::int64_t offset) { return formatTimestamp(Instant{kNow + offset, 0}); }

// A reset five hours on, and the one after it.
const std::string kReset = at(3 * 3600);
// Eight hours on is five hours after kReset: the reset of the period that follows.
const std::string kNextReset = at(8 * 3600);

// FetchedAt is the clock's own time, and SevenDay is absent unless given, so most cases touch only
// window 0.
Usage fresh(std::optional<Window> fiveHour, std::optional<Window> sevenDay = std::nullopt) {
  Usage r;
  r.FiveHour = std::move(fiveHour);
  r.SevenDay = std::move(sevenDay);
  r.FetchedAt = at(0);
  return r;
}

// windows[0] is the five-hour window, reported as window 0 in events; the third field is the
// highest figure already announced, which is why 79 after 83 followed by 84 crosses nothing.
AlertState fiveHourState(std::string resetsAt, std::int64_t utilization, std::int64_t announcedTo) {
  AlertState s;
  s.windows[0] = AlertWindowState{std::move(resetsAt), utilization, announcedTo};
  return s;
}

struct Expected {
  AlertKind kind;
  std::size_t window;
  std::int64_t level;
};

TEST(Alerts, DecidesWhatIsDue) {
  // By these cases, a new reset text starts a new period. A WindowReset is announced only when the
  // level announced before was the top level, 100, and the figure fell. Stale, absent or expired
  // figures change nothing, and first sightings are recorded silently.
  const struct {
    const char* name;
    std::optional<AlertState> before;
    std::optional<Usage> lastFresh;
    std::vector<Expected> events;
    std::optional<AlertState> after;
  } cases[] = {
      {"nothing seen yet, no figures", std::nullopt, std::nullopt, {}, std::nullopt},
      {"the first figures are recorded, not announced",
       std::nullopt,
       fresh(Window{97, kReset}),
       {},
       fiveHourState(kReset, 97, 97)},
      {"crossing one level",
       fiveHourState(kReset, 70, 70),
       fresh(Window{83, kReset}),
       {{AlertKind::LevelReached, 0, 80}},
       fiveHourState(kReset, 83, 83)},
      {"several levels at once name the highest",
       fiveHourState(kReset, 70, 70),
       fresh(Window{100, kReset}),
       {{AlertKind::LevelReached, 0, 100}},
       fiveHourState(kReset, 100, 100)},
      {"no repeat on the next call",
       fiveHourState(kReset, 83, 83),
       fresh(Window{83, kReset}),
       {},
       fiveHourState(kReset, 83, 83)},
      {"no repeat after the figure dipped and came back",
       fiveHourState(kReset, 79, 83),
       fresh(Window{84, kReset}),
       {},
       fiveHourState(kReset, 84, 84)},
      {"a level reached exactly",
       fiveHourState(kReset, 94, 94),
       fresh(Window{95, kReset}),
       {{AlertKind::LevelReached, 0, 95}},
       fiveHourState(kReset, 95, 95)},
      {"a null window is no reset",
       fiveHourState(kReset, 100, 100),
       fresh(std::nullopt),
       {},
       fiveHourState(kReset, 100, 100)},
      {"a stale record is no figures",
       fiveHourState(kReset, 70, 70),
       [] {
         // Stale is set on figures that would otherwise cross 95, so the expected silence is due
         // to the flag alone.
         Usage r = fresh(Window{99, kReset});
         r.Stale = true;
         return r;
       }(),
       {},
       fiveHourState(kReset, 70, 70)},
      {"figures whose reset has passed announce and reset nothing",
       fiveHourState(at(-3600), 90, 90),
       fresh(Window{100, at(-60)}),
       {},
       fiveHourState(at(-3600), 90, 90)},
      {"a reset time that wanders by seconds is the same period",
       fiveHourState(kReset, 85, 85),
       fresh(Window{85, at(3 * 3600 + 40)}),
       {},
       fiveHourState(at(3 * 3600 + 40), 85, 85)},
      {"a window at the top level that starts again",
       fiveHourState(kReset, 100, 100),
       fresh(Window{4, kNextReset}),
       {{AlertKind::WindowReset, 0, 0}},
       fiveHourState(kNextReset, 4, 4)},
      {"a reset seen only after a gap of days",
       fiveHourState(at(-3 * 86400), 100, 100),
       fresh(Window{12, kReset}),
       {{AlertKind::WindowReset, 0, 0}},
       fiveHourState(kReset, 12, 12)},
      {"a reset below the top level is not announced",
       fiveHourState(kReset, 96, 96),
       fresh(Window{3, kNextReset}),
       {},
       fiveHourState(kNextReset, 3, 3)},
      {"a new period counts its levels afresh",
       fiveHourState(kReset, 100, 100),
       fresh(Window{85, kNextReset}),
       {{AlertKind::WindowReset, 0, 0}, {AlertKind::LevelReached, 0, 80}},
       fiveHourState(kNextReset, 85, 85)},
      {"a reset whose figure did not fall is no reset notice",
       fiveHourState(kReset, 100, 100),
       fresh(Window{100, kNextReset}),
       {{AlertKind::LevelReached, 0, 100}},
       fiveHourState(kNextReset, 100, 100)},
      {"reset texts that are no dates: a new text is a new period",
       fiveHourState("soon", 100, 100),
       fresh(Window{81, "later"}),
       {{AlertKind::LevelReached, 0, 80}},
       fiveHourState("later", 81, 81)},
      {"a window seen for the first time later is silent too",
       fiveHourState(kReset, 50, 50),
       fresh(Window{50, kReset}, Window{99, at(86400)}),
       {},
       [] {
         // The seven-day window appears with 99 already over two levels and is recorded at 99
         // without any announcement.
         AlertState s = fiveHourState(kReset, 50, 50);
         s.windows[1] = AlertWindowState{at(86400), 99, 99};
         return s;
       }()},
      {"both windows crossing",
       [] {
         // Both windows start below the levels they are about to cross: 50 lies under 80, and 90
         // lies under 95.
         AlertState s = fiveHourState(kReset, 50, 50);
         s.windows[1] = AlertWindowState{at(86400), 90, 90};
         return s;
       }(),
       fresh(Window{81, kReset}, Window{96, at(86400)}),
       {{AlertKind::LevelReached, 0, 80}, {AlertKind::LevelReached, 1, 95}},
       [] {
         AlertState s = fiveHourState(kReset, 81, 81);
         s.windows[1] = AlertWindowState{at(86400), 96, 96};
         return s;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fifth argument that claimAlerts passes is left out here.
    AlertDecision d = decideAlerts(c.before, c.lastFresh, kLevels, Instant{kNow, 0});
    // The sizes are asserted first so that the indexing below stays in range.
    ASSERT_EQ(d.events.size(), c.events.size());
    for (std::size_t i = 0; i < c.events.size(); ++i) {
      EXPECT_EQ(d.events[i].kind, c.events[i].kind);
      EXPECT_EQ(d.events[i].window, c.events[i].window);
      EXPECT_EQ(d.events[i].level, c.events[i].level);
    }
    // The whole state is compared, so the recorded reset text and figures count as much as the
    // events.
    EXPECT_EQ(d.state, c.after);
    // What was decided is settled: the same figures again announce nothing.
    if (c.lastFresh) {
      EXPECT_TRUE(decideAlerts(d.state, c.lastFresh, kLevels, Instant{kNow, 0}).events.empty());
    }
  }
}

// Accepted lists come back sorted and without repeats, with spaces around entries allowed. Zero,
// 101, empty entries, signs, letters and leading zeros are refused, each with a text containing
// "no level".
TEST(Alerts, ReadsLevels) {
  const struct {
    const char* text;
    std::vector<std::int64_t> levels;  // empty: refused
  } cases[] = {
      {"80,95,100", {80, 95, 100}},
      {"100, 50 ,50", {50, 100}},
      {"1", {1}},
      {"", {}},
      {"0", {}},
      {"101", {}},
      {"80,,95", {}},
      {"-5", {}},
      {"8o", {}},
      {"0080", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Result<std::vector<std::int64_t>> parsed = parseAlertLevels(c.text);
    // An accepted list is never empty, since "" itself is refused, so an empty expectation can
    // stand for refusal.
    if (c.levels.empty()) {
      ASSERT_NE(failureOf(parsed), nullptr);
      EXPECT_NE(failureOf(parsed)->text.find("no level"), std::string::npos);
    } else {
      // The streamed text is built only when the assertion fails, that is when failureOf is not
      // null.
      ASSERT_EQ(failureOf(parsed), nullptr) << failureOf(parsed)->text;
      EXPECT_EQ(valueOf(parsed), c.levels);
    }
  }
}

}  // namespace
