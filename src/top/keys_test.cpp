/*
 * Tests the key handling of the interactive view: applyKey takes a ViewState, a key and the
 * current instant, and returns the next state and what the loop should do; messageAt reads the
 * note that state shows at a given instant. refreshWait gives how many seconds r must still wait
 * after a last attempt, capped at kLongestRetryDelay. Every case runs against the fixed instant
 * kNow, so waits and notes are exact.
 */
#include "top/keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The half second matters: an attempt at a whole second therefore ended half a second further back
// than its seconds alone say.
constexpr Instant kNow{1'800'000'000, 500'000'000};

LastAttempt attemptAt(Instant endedAt, bool stale, std::int64_t retryAfter) {
  LastAttempt a;
  a.endedAt = endedAt;
  a.stale = stale;
  a.retryAfter = retryAfter;
  // A failure's backoff, which r skips as -refresh does.
  if (stale) a.streak = 5;
  return a;
}

LastAttempt attemptAgo(std::int64_t seconds, bool stale, std::int64_t retryAfter) {
  // A negative `seconds` puts the attempt after kNow, as a clock set back would.
  return attemptAt(Instant{kNow.seconds - seconds, kNow.nanos}, stale, retryAfter);
}

// Every key, from a state, to the state it leaves and what it asks of the
// loop; the fields a row does not name stay as they were.
TEST(Keys, ApplyKey) {
  ViewState start;
  start.rangeDays = 7;
  ViewState help = start;
  help.help = true;
  ViewState busy = start;
  busy.asking = true;
  ViewState limited = start;
  // Ended 1s before kNow with a 60s delay, so 59s remain, which the "r waits" row expects in its
  // note.
  limited.lastAttempt = attemptAgo(1, true, 60);
  // Each row names the key's expected action and the fields it should leave; message is the note
  // messageAt gives at kNow.
  struct Case {
    const char* name;
    ViewState from;
    int key;
    KeyAction action;
    int rangeDays;
    bool help;
    bool remaining;
    bool pace;
    bool sessions;
    std::string message;
  } cases[] = {
      {"q quits", start, 'q', KeyAction::Quit, 7, false, false, false, false, ""},
      {"Esc quits", start, kKeyEscape, KeyAction::Quit, 7, false, false, false, false, ""},
      {"r asks", start, 'r', KeyAction::Ask, 7, false, false, false, false, "asking now"},
      {"r waits for a rate limit", limited, 'r', KeyAction::None, 7, false, false, false, false,
       "rate limited: the service asks to wait 59s"},
      {"r during a request", busy, 'r', KeyAction::None, 7, false, false, false, false,
       "a request is under way"},
      {"u turns to what is left", start, 'u', KeyAction::None, 7, false, true, false, false, ""},
      {"p shows the pace", start, 'p', KeyAction::None, 7, false, false, true, false, ""},
      {"s shows the sessions", start, 's', KeyAction::None, 7, false, false, false, true, ""},
      {"? opens the help", start, '?', KeyAction::None, 7, true, false, false, false, ""},
      {"any key closes the help", help, 'q', KeyAction::None, 7, false, false, false, false, ""},
      {"left", start, kKeyLeft, KeyAction::ReadRange, 1, false, false, false, false, ""},
      {"right", start, kKeyRight, KeyAction::ReadRange, 30, false, false, false, false, ""},
      {"1", start, '1', KeyAction::ReadRange, 1, false, false, false, false, ""},
      {"7", start, '7', KeyAction::ReadRange, 7, false, false, false, false, ""},
      {"3", start, '3', KeyAction::ReadRange, 30, false, false, false, false, ""},
      {"9", start, '9', KeyAction::ReadRange, 90, false, false, false, false, ""},
      {"another key", start, 'x', KeyAction::None, 7, false, false, false, false, ""},
  };
  // SCOPED_TRACE adds the row's name to any failure, since every row shares the same expectations.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyResult got = applyKey(c.from, c.key, kNow);
    EXPECT_EQ(got.action, c.action);
    EXPECT_EQ(got.state.rangeDays, c.rangeDays);
    EXPECT_EQ(got.state.help, c.help);
    EXPECT_EQ(got.state.render.remaining, c.remaining);
    EXPECT_EQ(got.state.render.pace, c.pace);
    EXPECT_EQ(got.state.sessions, c.sessions);
    // An empty string means no note shows at kNow.
    EXPECT_EQ(messageAt(got.state, kNow), c.message);
  }
  // u, p and s turn back; a note passes after a while.
  const KeyResult twice = applyKey(applyKey(start, 'u', kNow).state, 'u', kNow);
  EXPECT_FALSE(twice.state.render.remaining);
  EXPECT_FALSE(applyKey(applyKey(start, 's', kNow).state, 's', kNow).state.sessions);
  // w and s each take the charts' place: one turns the other off.
  const ViewState week = applyKey(start, 'w', kNow).state;
  EXPECT_TRUE(week.week);
  EXPECT_FALSE(applyKey(week, 'w', kNow).state.week);
  const ViewState sessions = applyKey(week, 's', kNow).state;
  EXPECT_TRUE(sessions.sessions && !sessions.week);
  const ViewState weekAgain = applyKey(sessions, 'w', kNow).state;
  EXPECT_TRUE(weekAgain.week && !weekAgain.sessions);
  const KeyResult asked = applyKey(start, 'r', kNow);
  // The note "asking now" is gone 4.5 seconds later, since the later instant drops kNow's half
  // second.
  EXPECT_EQ(messageAt(asked.state, Instant{kNow.seconds + 5, 0}), "");
}

// What holds r back is what holds -refresh back: only a rate limit's
// delay, never max-age nor a failure that asked for no delay.
TEST(Keys, RefreshWait) {
  // wait is in whole seconds; 0 means r may ask at once.
  struct Case {
    const char* name;
    std::optional<LastAttempt> last;
    std::int64_t wait;
  } cases[] = {
      {"no attempt yet", std::nullopt, 0},
      {"fresh figures, max-age not over", attemptAgo(10, false, 0), 0},
      {"fresh figures that once carried a delay", attemptAgo(10, false, 600), 0},
      {"a failure without a delay", attemptAgo(1, true, 0), 0},
      {"a rate limit's delay running", attemptAgo(1, true, 60), 59},
      {"half a second of it left", attemptAt(Instant{kNow.seconds - 60, 0}, true, 61), 1},
      {"a rate limit's delay over", attemptAgo(61, true, 60), 0},
      {"a delay past the longest honoured", attemptAgo(0, true, 1'000'000), kLongestRetryDelay},
      {"an attempt in the future: the clock was set back", attemptAgo(-100, true, 60), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The half-second row shows the rounding: the attempt ended 60.5s before kNow, so 0.5s of its
    // 61s delay is left, and that counts as 1.
    EXPECT_EQ(refreshWait(c.last, kNow), c.wait);
  }
}

}  // namespace
