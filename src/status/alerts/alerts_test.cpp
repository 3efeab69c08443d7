/*
 * Table-driven tests pin down the alert rules: decideAlerts gets a remembered state, the newest
 * figures, the levels 80, 95 and 100 and a clock, and each case checks the events it announces and
 * the state it hands back. Most tables then feed that state back with the same figures and expect
 * no events, which is how "announced once per period" is checked. One table threads the state
 * through a run of calls with moving clocks, as the cache would. releaseAlerts is checked by
 * releasing a claim and deciding again, previousResetOf against a fixed set of periods, and
 * parseAlertLevels against texts it accepts or refuses.
 */
#include "status/alerts/alerts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// The fixed clock of every case; each timestamp in the tests is an offset in seconds from it,
// built with at().
constexpr std::int64_t kNow = 1'800'000'000;
// Ascending, as decideAlerts requires. 80 is the lowest level, so a window that never reached 80
// gets no reset notice, as the "below the lowest level" case shows.
const std::vector<std::int64_t> kLevels = {80, 95, 100};

// Formats the instant `offset` seconds from kNow, so at(3 * 3600) is three hours on and at(-60) a
// minute ago; the whole-second form keeps texts comparable in expected states.
std::string at(std::int64_t offset) { return formatTimestamp(Instant{kNow + offset, 0}); }

// A reset five hours on, and the one after it.
const std::string kReset = at(3 * 3600);
// Five hours after kReset, one whole five-hour window, so figures carrying it belong to the
// following period rather than to a moved kReset.
const std::string kNextReset = at(8 * 3600);

// Stale is left at its default; the stale case sets it itself. The seven-day window is absent
// unless given, so most cases touch only windows[0].
Usage fresh(std::optional<Window> fiveHour, std::optional<Window> sevenDay = std::nullopt) {
  Usage r;
  r.FiveHour = std::move(fiveHour);
  r.SevenDay = std::move(sevenDay);
  // Every record is fetched at kNow; the cross-call test overwrites this with each call's own
  // clock.
  r.FetchedAt = at(0);
  return r;
}

// One five-hour period whose other fields keep their defaults: nothing owed, no failed tries, no
// earlier reset. The seven-day window stays without periods.
AlertState fiveHourState(std::string resetsAt, std::int64_t utilization, std::int64_t announcedTo) {
  AlertState s;
  // windows[0] is the five-hour window and windows[1] the seven-day one.
  s.windows[0] = {AlertPeriod{std::move(resetsAt), utilization, announcedTo}};
  return s;
}

// Takes a whole period so a case can set fields such as unusedTold.
AlertState sevenDayState(AlertPeriod period) {
  AlertState s;
  s.windows[1] = {std::move(period)};
  return s;
}

// The five-hour window's periods, in the order first seen.
AlertState fiveHourPeriods(std::vector<AlertPeriod> periods) {
  // Takes the periods in the order first seen, which is the order the expected states are compared
  // in.
  AlertState s;
  s.windows[0] = std::move(periods);
  return s;
}

// Only kind, window and level are compared; the texts and dates of an event are checked in the
// move and release tests.
struct Expected {
  AlertKind kind;
  WindowKind window;
  std::int64_t level;
};

// Each case gives a prior state and figures, then the expected events and the expected state, with
// the clock at kNow and unusedWithin left at 0, so no LeftUnused event can appear here.
TEST(Alerts, DecidesWhatIsDue) {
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
       {{AlertKind::LevelReached, WindowKind::FiveHour, 80}},
       fiveHourState(kReset, 83, 83)},
      {"several levels at once name the highest",
       fiveHourState(kReset, 70, 70),
       fresh(Window{100, kReset}),
       {{AlertKind::LevelReached, WindowKind::FiveHour, 100}},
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
       {{AlertKind::LevelReached, WindowKind::FiveHour, 95}},
       fiveHourState(kReset, 95, 95)},
      {"a null window is no reset",
       fiveHourState(kReset, 100, 100),
       fresh(std::nullopt),
       {},
       fiveHourState(kReset, 100, 100)},
      {"a stale record is no figures",
       fiveHourState(kReset, 70, 70),
       [] {
         // 99 would cross both 80 and 95 if it counted; marking the record stale must leave the
         // state untouched and announce nothing.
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
      {"a reset time five minutes later is still the same period",
       fiveHourState(kReset, 85, 85),
       fresh(Window{85, at(3 * 3600 + 300)}),
       {},
       fiveHourState(at(3 * 3600 + 300), 85, 85)},
      {"figures whose reset is this very second announce nothing",
       fiveHourState(at(0), 70, 70),
       fresh(Window{85, at(0)}),
       {},
       fiveHourState(at(0), 70, 70)},
      {"a window at the top level that starts again",
       fiveHourState(kReset, 100, 100),
       fresh(Window{4, kNextReset}),
       {{AlertKind::WindowReset, WindowKind::FiveHour, 0}},
       fiveHourPeriods({{kReset, 100, 100}, {kNextReset, 4, 4}})},
      {"a reset seen only after a gap of days",
       fiveHourState(at(-3 * 86400), 100, 100),
       fresh(Window{12, kReset}),
       {{AlertKind::WindowReset, WindowKind::FiveHour, 0}},
       fiveHourState(kReset, 12, 12)},
      {"a window that reached a level below the top starts again",
       fiveHourState(kReset, 96, 96),
       fresh(Window{3, kNextReset}),
       {{AlertKind::WindowReset, WindowKind::FiveHour, 0}},
       fiveHourPeriods({{kReset, 96, 96}, {kNextReset, 3, 3}})},
      {"a window that reached its lowest level exactly starts again",
       fiveHourState(kReset, 80, 80),
       fresh(Window{3, kNextReset}),
       {{AlertKind::WindowReset, WindowKind::FiveHour, 0}},
       fiveHourPeriods({{kReset, 80, 80}, {kNextReset, 3, 3}})},
      {"a reset below the lowest level is not announced",
       fiveHourState(kReset, 79, 79),
       fresh(Window{3, kNextReset}),
       {},
       fiveHourPeriods({{kReset, 79, 79}, {kNextReset, 3, 3}})},
      {"a new period counts its levels afresh",
       fiveHourState(kReset, 100, 100),
       fresh(Window{85, kNextReset}),
       {{AlertKind::WindowReset, WindowKind::FiveHour, 0},
        {AlertKind::LevelReached, WindowKind::FiveHour, 80}},
       fiveHourPeriods({{kReset, 100, 100}, {kNextReset, 85, 85}})},
      {"a reset whose figure did not fall is no reset notice",
       fiveHourState(at(-60), 100, 100),
       fresh(Window{100, kNextReset}),
       {{AlertKind::LevelReached, WindowKind::FiveHour, 100}},
       fiveHourPeriods({{at(-60), 100, 100}, {kNextReset, 100, 100}})},
      {"a reset that moves later before it has passed continues its period",
       fiveHourState(kReset, 100, 100),
       fresh(Window{100, at(4 * 3600)}),
       {{AlertKind::ResetMoved, WindowKind::FiveHour, 0}},
       fiveHourPeriods({{at(4 * 3600), 100, 100, false, 0, 0, kReset}})},
      {"a reset a whole window later is a new period",
       fiveHourState(kReset, 85, 85),
       fresh(Window{85, kNextReset}),
       {{AlertKind::LevelReached, WindowKind::FiveHour, 80}},
       fiveHourPeriods({{kReset, 85, 85}, {kNextReset, 85, 85}})},
      {"a level crossed in a period whose reset moved",
       fiveHourState(kReset, 85, 85),
       fresh(Window{96, at(3 * 3600 + 1800)}),
       {{AlertKind::LevelReached, WindowKind::FiveHour, 95}},
       fiveHourPeriods({{at(3 * 3600 + 1800), 96, 96, false, 0, 0, kReset}})},
      {"a reset that moves back to where it was is a move too",
       fiveHourPeriods({{at(4 * 3600), 85, 85, false, 0, 0, kReset}}),
       fresh(Window{85, kReset}),
       {},
       fiveHourPeriods({{kReset, 85, 85, false, 0, 0, at(4 * 3600)}})},
      {"an early reset: the figure falls and the reset moves",
       fiveHourState(kReset, 85, 85),
       fresh(Window{84, kNextReset}),
       {{AlertKind::WindowReset, WindowKind::FiveHour, 0},
        {AlertKind::LevelReached, WindowKind::FiveHour, 80}},
       fiveHourPeriods({{kReset, 85, 85}, {kNextReset, 84, 84}})},
      {"reset texts that are no dates: a new text is a new period",
       fiveHourState("soon", 100, 100),
       fresh(Window{81, "later"}),
       {{AlertKind::LevelReached, WindowKind::FiveHour, 80}},
       fiveHourPeriods({{"soon", 100, 100}, {"later", 81, 81}})},
      {"a return to an earlier period is no new period",
       fiveHourPeriods({{kReset, 85, 85}, {at(4 * 3600), 85, 85}}),
       fresh(Window{85, kReset}),
       {},
       fiveHourPeriods({{kReset, 85, 85}, {at(4 * 3600), 85, 85}})},
      {"a reset that moves back before it has passed continues its period",
       fiveHourState(at(4 * 3600), 10, 10),
       fresh(Window{85, kReset}),
       {{AlertKind::LevelReached, WindowKind::FiveHour, 80},
        {AlertKind::ResetMoved, WindowKind::FiveHour, 0}},
       fiveHourPeriods({{kReset, 85, 85, false, 0, 0, at(4 * 3600)}})},
      {"a period a whole window before the latest one seen is old news",
       fiveHourState(kNextReset, 10, 10),
       fresh(Window{85, kReset}),
       {},
       fiveHourPeriods({{kNextReset, 10, 10}, {kReset, 85, 85}})},
      {"a fallen figure whose period would begin before the latest one is old news",
       fiveHourState(kNextReset, 90, 90),
       fresh(Window{85, kReset}),
       {},
       fiveHourPeriods({{kNextReset, 90, 90}, {kReset, 85, 85}})},
      {"a reset notice that was not delivered is due again",
       fiveHourPeriods({{kReset, 100, 100}, {kNextReset, 4, 4, true, 0, 1}}),
       fresh(Window{4, kNextReset}),
       {{AlertKind::WindowReset, WindowKind::FiveHour, 0}},
       fiveHourPeriods({{kReset, 100, 100}, {kNextReset, 4, 4, false, 0, 1}})},
      {"periods beyond the number kept are forgotten, the oldest first",
       [] {
         // Eight periods, exactly kAlertPeriodsKept, each an hour apart, so a ninth reset must
         // push one out.
         std::vector<AlertPeriod> periods;
         for (int h = 1; h <= 8; ++h) periods.push_back({at(h * 3600), 10, 10});
         return fiveHourPeriods(periods);
       }(),
       fresh(Window{5, at(9 * 3600)}),
       {},
       [] {
         // The expected list drops the period at one hour, the oldest, and appends the new one
         // last.
         std::vector<AlertPeriod> periods;
         for (int h = 2; h <= 8; ++h) periods.push_back({at(h * 3600), 10, 10});
         periods.push_back({at(9 * 3600), 5, 5});
         return fiveHourPeriods(periods);
       }()},
      {"a window seen for the first time later is silent too",
       fiveHourState(kReset, 50, 50),
       fresh(Window{50, kReset}, Window{99, at(86400)}),
       {},
       [] {
         // A seven-day window first seen at 99 is recorded with announcedTo 99, so 80 and 95 pass
         // silently, just as with the very first figures.
         AlertState s = fiveHourState(kReset, 50, 50);
         s.windows[1] = {AlertPeriod{at(86400), 99, 99}};
         return s;
       }()},
      {"both windows crossing",
       [] {
         // 81 crosses 80 in the five-hour window and 96 crosses 95 in the seven-day one; the
         // expected events list the five-hour window first.
         AlertState s = fiveHourState(kReset, 50, 50);
         s.windows[1] = {AlertPeriod{at(86400), 90, 90}};
         return s;
       }(),
       fresh(Window{81, kReset}, Window{96, at(86400)}),
       {{AlertKind::LevelReached, WindowKind::FiveHour, 80},
        {AlertKind::LevelReached, WindowKind::SevenDay, 95}},
       [] {
         AlertState s = fiveHourState(kReset, 81, 81);
         s.windows[1] = {AlertPeriod{at(86400), 96, 96}};
         return s;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Passed the optional state as it stands, so an absent state means nothing was ever seen.
    AlertDecision d = decideAlerts(c.before, c.lastFresh, kLevels, Instant{kNow, 0});
    // ASSERT stops the case before the loop below could index past the shorter list.
    ASSERT_EQ(d.events.size(), c.events.size());
    for (std::size_t i = 0; i < c.events.size(); ++i) {
      EXPECT_EQ(d.events[i].kind, c.events[i].kind);
      EXPECT_EQ(d.events[i].window, c.events[i].window);
      EXPECT_EQ(d.events[i].level, c.events[i].level);
    }
    // Compares every period field through operator==, including owed notices, failed tries and
    // previous resets.
    EXPECT_EQ(d.state, c.after);
    // What was decided is settled: the same figures again announce nothing.
    if (c.lastFresh) {
      EXPECT_TRUE(decideAlerts(d.state, c.lastFresh, kLevels, Instant{kNow, 0}).events.empty());
    }
  }
}

// A reset that moves by an hour or more is told, once, with where it was.
TEST(Alerts, TellsAResetThatMovesAnHourOrMore) {
  // A seven-day reset four days on; its drift to five days is a full day, well past
  // kToldMoveSeconds.
  const std::string week = at(4 * 86400);
  // Marks cases in which no move may be told. With kToldMoveSeconds at 3600, 59 minutes is not
  // told, while 61 minutes or exactly 3600 seconds, earlier or later, is.
  const std::optional<std::string> none;
  const struct {
    const char* name;
    std::optional<AlertState> before;
    Usage figures;
    std::optional<std::string> was;  // the move told; none when there is none
  } cases[] = {
      {"59 minutes later", fiveHourState(kReset, 50, 50), fresh(Window{50, at(3 * 3600 + 59 * 60)}),
       none},
      {"61 minutes later", fiveHourState(kReset, 50, 50), fresh(Window{50, at(3 * 3600 + 61 * 60)}),
       kReset},
      {"an hour to the second", fiveHourState(kReset, 50, 50), fresh(Window{50, at(4 * 3600)}),
       kReset},
      {"61 minutes earlier", fiveHourState(kReset, 50, 50),
       fresh(Window{50, at(3 * 3600 - 61 * 60)}), kReset},
      {"the week a day later", sevenDayState(AlertPeriod{week, 40, 40}),
       fresh(std::nullopt, Window{40, at(5 * 86400)}), week},
      {"back to where it was before its latest move",
       fiveHourPeriods({{at(5 * 3600), 50, 50, false, 0, 0, kReset}}), fresh(Window{50, kReset}),
       none},
      {"on from a move back", fiveHourPeriods({{kReset, 50, 50, false, 0, 0, at(5 * 3600)}}),
       fresh(Window{50, at(4 * 3600 + 30 * 60)}), kReset},
      {"a move whose notice was not delivered, seen again",
       fiveHourPeriods({{at(5 * 3600), 50, 50, false, 0, 1, kReset, true}}),
       fresh(Window{50, at(5 * 3600)}), kReset},
      {"a small move on from a move still to be told",
       fiveHourPeriods({{at(5 * 3600), 50, 50, false, 0, 1, kReset, true}}),
       fresh(Window{50, at(5 * 3600 + 20 * 60)}), kReset},
      {"a move still to be told, moved back",
       fiveHourPeriods({{at(5 * 3600), 50, 50, false, 0, 1, kReset, true}}),
       fresh(Window{50, kReset}), none},
      {"a move with a fallen figure is a new period, not a move", fiveHourState(kReset, 50, 50),
       fresh(Window{10, at(6 * 3600)}), none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AlertDecision d = decideAlerts(c.before, c.figures, kLevels, Instant{kNow, 0});
    // Only ResetMoved events are gathered; with figures of 50 and 10, below the lowest level, no
    // level notice is expected to mix in.
    std::vector<const AlertEvent*> moves;
    for (const AlertEvent& e : d.events) {
      if (e.kind == AlertKind::ResetMoved) moves.push_back(&e);
    }
    // At most one move per window, so one event or none.
    ASSERT_EQ(moves.size(), c.was ? 1u : 0u);
    if (c.was) {
      EXPECT_EQ(moves[0]->previousResetsAtText, *c.was);
      // The parsed date must equal parsing the same text, so the text and the date of the previous
      // reset stay in step.
      EXPECT_EQ(moves[0]->previousResetsAt, parseRFC3339(*c.was));
    }
    // Told once: the same figures again tell nothing.
    EXPECT_TRUE(decideAlerts(d.state, c.figures, kLevels, Instant{kNow, 0}).events.empty());
  }
}

// What the forms show of a move: the period of the figures' reset, found
// as the alerts find it (a wobble of seconds is the same reset).
TEST(Alerts, SaysWhereAPeriodsResetStoodBeforeItMoved) {
  // Three periods: kReset with no move, a period at nine hours whose reset stood at eight hours
  // before it moved, and one whose reset text is not a date.
  const AlertState state = fiveHourPeriods(
      {{kReset, 50, 50}, {at(9 * 3600), 50, 50, false, 0, 0, at(8 * 3600)}, {"soon", 5, 5}});
  // A reset 40 seconds off nine hours finds the moved period, a wobble within the same reset.
  // Eight hours is only a former reset, not a period, so it gives empty, as do kReset, which never
  // moved, "soon" and a reset matching no period.
  const struct {
    std::string resetsAt;
    std::string previous;
  } cases[] = {
      {at(9 * 3600), at(8 * 3600)},
      {at(9 * 3600 + 40), at(8 * 3600)},
      {at(8 * 3600), ""},  // where it was is no period of its own
      {kReset, ""},
      {"soon", ""},
      {at(20 * 3600), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resetsAt);
    EXPECT_EQ(previousResetOf(state, WindowKind::FiveHour, c.resetsAt), c.previous);
    // The seven-day window has no periods in this state, so every lookup there gives empty.
    EXPECT_EQ(previousResetOf(state, WindowKind::SevenDay, c.resetsAt), "");
  }
}

// What is left of the week, told when its reset comes within the hours asked.
TEST(Alerts, TellsWhatIsLeftBeforeTheWeekResets) {
  // Notices of what is left start 12 hours before the weekly reset; a reset ten hours away is
  // inside that.
  const std::int64_t within = 12 * 3600;
  const std::string inTenHours = at(10 * 3600);
  // Worked numbers: 59% used leaves 41%; 70% used leaves 30%, exactly kUnusedShare, and is told;
  // 71% leaves 29% and is not. A reset at 12 hours to the second is told, at one second more it is
  // not.
  const struct {
    const char* name;
    std::optional<AlertState> before;
    Usage figures;
    std::int64_t unusedWithin;
    bool told;
  } cases[] = {
      {"41% left, 10 hours before the reset", sevenDayState(AlertPeriod{inTenHours, 50, 50}),
       fresh(std::nullopt, Window{59, inTenHours}), within, true},
      {"30% left exactly", sevenDayState(AlertPeriod{inTenHours, 50, 50}),
       fresh(std::nullopt, Window{70, inTenHours}), within, true},
      {"29% left", sevenDayState(AlertPeriod{inTenHours, 50, 50}),
       fresh(std::nullopt, Window{71, inTenHours}), within, false},
      {"the reset 12 hours away to the second", sevenDayState(AlertPeriod{at(within), 50, 50}),
       fresh(std::nullopt, Window{50, at(within)}), within, true},
      {"the reset a second further", sevenDayState(AlertPeriod{at(within + 1), 50, 50}),
       fresh(std::nullopt, Window{50, at(within + 1)}), within, false},
      {"off", sevenDayState(AlertPeriod{inTenHours, 50, 50}),
       fresh(std::nullopt, Window{59, inTenHours}), 0, false},
      {"told before in this period",
       sevenDayState(AlertPeriod{inTenHours, 50, 50, false, 0, 0, "", false, true}),
       fresh(std::nullopt, Window{59, inTenHours}), within, false},
      {"the five-hour window is never told", std::nullopt, fresh(Window{10, at(3600)}), within,
       false},
      {"the first figures seen: what is ahead is no old news", std::nullopt,
       fresh(std::nullopt, Window{20, inTenHours}), within, true},
      {"a reset that is no date", sevenDayState(AlertPeriod{"soon", 50, 50}),
       fresh(std::nullopt, Window{50, "soon"}), within, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every figure here stays below 80, so the only possible event is LeftUnused.
    AlertDecision d = decideAlerts(c.before, c.figures, kLevels, Instant{kNow, 0}, c.unusedWithin);
    ASSERT_EQ(d.events.size(), c.told ? 1u : 0u);
    if (c.told) {
      EXPECT_EQ(d.events[0].kind, AlertKind::LeftUnused);
      EXPECT_EQ(d.events[0].window, WindowKind::SevenDay);
    }
    // Once told, the period remembers it, so the same figures at the same clock tell nothing
    // again.
    EXPECT_TRUE(
        decideAlerts(d.state, c.figures, kLevels, Instant{kNow, 0}, c.unusedWithin).events.empty());
  }
}

// An event as the tables across calls name it: its level, or its kind.
std::string nameOf(const AlertEvent& e) {
  // A ResetMoved name carries the former reset text, so the cross-call tables also check where
  // each move came from.
  switch (e.kind) {
    case AlertKind::LevelReached:
      return std::to_string(e.level);
    case AlertKind::WindowReset:
      return "reset";
    case AlertKind::ResetMoved:
      return "moved from " + e.previousResetsAtText;
    case AlertKind::LeftUnused:
      return "unused";
  }
  // Reached only for a value outside the four named kinds.
  return "?";
}

// Calls one after another, each with its own clock and figures.
TEST(Alerts, AnnouncesOncePerPeriodAcrossCalls) {
  // One call of the sequence: the clock in seconds from kNow and the figures seen at it; the
  // seven-day window is absent unless given.
  struct Call {
    std::int64_t clock;  // seconds from kNow
    std::optional<Window> fiveHour;
    std::optional<Window> sevenDay = std::nullopt;
  };
  // Each call's figures at one reset, the five-hour window's first.
  auto atReset = [](std::string reset, std::vector<std::int64_t> figures) {
    std::vector<Call> calls;
    for (std::int64_t u : figures) calls.push_back({0, Window{u, reset}});
    return calls;
  };
  const std::string week = at(4 * 86400);
  // Worked drift: the week's reset moves from four days to five and then to six, each move a day,
  // so each is told with the reset it left.
  const std::string dayLater = at(5 * 86400);
  const std::string twoDaysLater = at(6 * 86400);
  // The last case traced with 12 hours for unusedWithin and the week resetting at 20 hours: at 9
  // hours 61% is used, 39% is left and the reset is 11 hours off, so it is told; at 20 hours the
  // week restarts at 3%, below 80 so no reset notice; five hours before the next reset 40% is used
  // and it is told again.
  const struct {
    const char* name;
    std::vector<Call> calls;
    std::vector<std::string> events;  // announced, in order
    std::int64_t unusedWithin = 0;
  } cases[] = {
      {"a reset time that alternates between two an hour apart is told once",
       [] {
         // Starts at 70, then nine calls at 85 whose reset alternates between four and three
         // hours. The first of them crosses 80 and moves the reset an hour; every later swing
         // between the same two resets must stay silent.
         std::vector<Call> calls = {{0, Window{70, kReset}}};
         for (int i = 0; i < 9; ++i) {
           calls.push_back({60 * i, Window{85, at(i % 2 == 0 ? 4 * 3600 : 3 * 3600)}});
         }
         return calls;
       }(),
       {"80", "moved from " + kReset}},
      {"a figure that dips and climbs back in one period",
       atReset(kReset, {70, 85, 79, 84}),
       {"80"}},
      {"the five-hour reset moving half an hour and an hour later and back",
       {{0, Window{70, kReset}},
        {0, Window{85, kReset}},
        {60, Window{85, at(3 * 3600 + 1800)}},
        {120, Window{85, at(4 * 3600)}},
        {180, Window{85, kReset}},
        {240, Window{96, kReset}},
        {300, Window{96, at(3 * 3600 + 1800)}},
        {360, Window{96, at(4 * 3600)}},
        {420, Window{96, kReset}}},
       // Moves of half an hour are not told; the hour back to where it was
       // two moves before is.
       {"80", "moved from " + at(4 * 3600), "95", "moved from " + at(4 * 3600)}},
      {"a seven-day reset drifting a day later twice",
       {{0, std::nullopt, Window{70, week}},
        {0, std::nullopt, Window{85, week}},
        {3600, std::nullopt, Window{85, dayLater}},
        {7200, std::nullopt, Window{85, twoDaysLater}},
        {4 * 86400 + 60, std::nullopt, Window{85, twoDaysLater}}},
       {"80", "moved from " + week, "moved from " + dayLater}},
      {"a reset that has passed begins a new period at the same figure",
       {{0, Window{70, kReset}},
        {0, Window{85, kReset}},
        {3 * 3600, Window{85, kNextReset}},
        {3 * 3600 + 60, Window{90, kNextReset}}},
       {"80", "80"}},
      {"a clock a day ahead and back",
       {{0, Window{70, kReset}},
        {0, Window{85, kReset}},
        {86400, Window{10, at(86400 + 3 * 3600)}},
        {60, Window{85, kReset}},
        {120, Window{90, kReset}}},
       {"80", "reset"}},
      {"what is left of the week is told once a period, again the next week",
       {{0, std::nullopt, Window{50, at(20 * 3600)}},
        {3600, std::nullopt, Window{59, at(20 * 3600)}},
        {7200, std::nullopt, Window{60, at(20 * 3600)}},
        {9 * 3600, std::nullopt, Window{61, at(20 * 3600)}},
        {20 * 3600, std::nullopt, Window{3, at(20 * 3600 + 7 * 86400)}},
        {(20 + 7 * 24 - 5) * 3600, std::nullopt, Window{40, at(20 * 3600 + 7 * 86400)}}},
       {"unused", "unused"},
       12 * 3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as if nothing was ever seen and carries each decided state into the next call, as the
    // cache does.
    std::optional<AlertState> state;
    std::vector<std::string> announced;
    for (const Call& call : c.calls) {
      Usage figures = fresh(call.fiveHour, call.sevenDay);
      // The fetch time and the clock passed as now both follow the call's clock, so passed resets
      // and clocks running ahead and back are seen as they would be live.
      figures.FetchedAt = at(call.clock);
      AlertDecision d =
          decideAlerts(state, figures, kLevels, Instant{kNow + call.clock, 0}, c.unusedWithin);
      for (const AlertEvent& e : d.events) announced.push_back(nameOf(e));
      // Stored after every call, since no other caller changes the state between calls here.
      state = d.state;
    }
    EXPECT_EQ(announced, c.events);
  }
}

TEST(Alerts, HandsBackANoticeThatWasNotDelivered) {
  // Aggregate order: kind, window, level, utilization, reset text, reset date, runsOutAt, then the
  // former reset text and date for a move.
  const AlertEvent reached80{
      AlertKind::LevelReached, WindowKind::FiveHour, 80, 85, kReset, parseRFC3339(kReset), {}};
  const AlertEvent reached95{
      AlertKind::LevelReached, WindowKind::FiveHour, 95, 96, kReset, parseRFC3339(kReset), {}};
  const AlertEvent reset{
      AlertKind::WindowReset, WindowKind::FiveHour, 0, 4, kNextReset, parseRFC3339(kNextReset), {}};
  // A reset five hours on, two hours after kReset, for the move whose notice failed.
  const std::string later = at(5 * 3600);
  const AlertEvent moved{
      AlertKind::ResetMoved, WindowKind::FiveHour, 0, 50, later, parseRFC3339(later), {}, kReset,
      parseRFC3339(kReset)};
  // A weekly reset ten hours on, inside the 12 hours used when deciding again below.
  const std::string week = at(10 * 3600);
  const AlertEvent unused{
      AlertKind::LeftUnused, WindowKind::SevenDay, 0, 59, week, parseRFC3339(week), {}};
  // Traced outcomes: a failed 80 sets announcedTo to 79 so 80 is due again, with failedLevel 80
  // and one try. A third try reaches kNoticeTries and keeps 85, given up. A failed 95 replaces
  // 80's spent tries with its own count. A claim already at 96 covers a failed 80 and changes
  // nothing. A reset sets resetOwed, a move sets moveOwed under level -1, and the unused notice
  // clears unusedTold under level -2.
  const struct {
    const char* name;
    AlertState claimed;
    std::vector<AlertEvent> events;
    Usage figures;  // what the next call sees
    AlertState after;
    bool triesAgain;
    bool givenUp;
  } cases[] = {
      {"a first failure",
       fiveHourState(kReset, 85, 85),
       {reached80},
       fresh(Window{85, kReset}),
       fiveHourPeriods({{kReset, 85, 79, false, 80, 1}}),
       true,
       false},
      {"the last try",
       fiveHourPeriods({{kReset, 85, 85, false, 80, 2}}),
       {reached80},
       fresh(Window{85, kReset}),
       fiveHourPeriods({{kReset, 85, 85, false, 80, 3}}),
       false,
       true},
      {"another level has tries of its own",
       fiveHourPeriods({{kReset, 96, 96, false, 80, 3}}),
       {reached95},
       fresh(Window{96, kReset}),
       fiveHourPeriods({{kReset, 96, 94, false, 95, 1}}),
       true,
       false},
      {"a higher level claimed since covers it",
       fiveHourState(kReset, 96, 96),
       {reached80},
       fresh(Window{96, kReset}),
       fiveHourState(kReset, 96, 96),
       false,
       false},
      {"a reset notice",
       fiveHourPeriods({{kReset, 100, 100}, {kNextReset, 4, 4}}),
       {reset},
       fresh(Window{4, kNextReset}),
       fiveHourPeriods({{kReset, 100, 100}, {kNextReset, 4, 4, true, 0, 1}}),
       true,
       false},
      {"a move's notice",
       fiveHourPeriods({{later, 50, 50, false, 0, 0, kReset}}),
       {moved},
       fresh(Window{50, later}),
       fiveHourPeriods({{later, 50, 50, false, -1, 1, kReset, true}}),
       true,
       false},
      {"a move's notice on its last try",
       fiveHourPeriods({{later, 50, 50, false, -1, 2, kReset}}),
       {moved},
       fresh(Window{50, later}),
       fiveHourPeriods({{later, 50, 50, false, -1, 3, kReset}}),
       false,
       true},
      {"the week's unused notice",
       sevenDayState({week, 59, 59, false, 0, 0, "", false, true}),
       {unused},
       fresh(std::nullopt, Window{59, week}),
       sevenDayState({week, 59, 59, false, -2, 1}),
       true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Releases the claimed state as if the notice of these events had not reached the desktop.
    AlertRelease r = releaseAlerts(c.claimed, c.events, kLevels);
    EXPECT_EQ(r.state, c.after);
    EXPECT_EQ(r.triesAgain, c.triesAgain);
    EXPECT_EQ(r.givenUp, c.givenUp);
    // The next call announces the same again, or nothing.
    AlertDecision next = decideAlerts(r.state, c.figures, kLevels, Instant{kNow, 0}, 12 * 3600);
    // A released notice must return exactly, one event per released event; one given up or covered
    // must not return at all.
    ASSERT_EQ(next.events.size(), c.triesAgain ? c.events.size() : 0);
    for (std::size_t i = 0; i < next.events.size(); ++i) {
      EXPECT_EQ(next.events[i].kind, c.events[i].kind);
      EXPECT_EQ(next.events[i].level, c.events[i].level);
    }
  }
}

// Each text either parses to ascending levels without repeats or is refused.
TEST(Alerts, ReadsLevels) {
  // Spaces around numbers are allowed and repeats merged ("100, 50 ,50" gives 50 and 100). An
  // empty text, an empty item, values outside 1..100, a sign, a letter or leading zeros are
  // refused.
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
    // Every refusal is expected to mention "no level" in its failure text.
    if (c.levels.empty()) {
      ASSERT_NE(failureOf(parsed), nullptr);
      EXPECT_NE(failureOf(parsed)->text.find("no level"), std::string::npos);
    } else {
      ASSERT_EQ(failureOf(parsed), nullptr) << failureOf(parsed)->text;
      // The parsed list is compared whole, so order and the merging of repeats are both checked.
      EXPECT_EQ(valueOf(parsed), c.levels);
    }
  }
}

}  // namespace
