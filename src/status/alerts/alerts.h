#ifndef ZENTOR_USAGE_STATUS_ALERTS_ALERTS_H_
#define ZENTOR_USAGE_STATUS_ALERTS_ALERTS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/time_format.h"
#include "record/usage.h"
#include "status/history/sample.h"

// Threshold alerts: which levels a window has newly reached, decided from
// what was announced before and the newest fresh figures. Kept in the cache
// so that each level is announced once per window and reset, whoever asks.

// What has been dealt with for one window in one period.
struct AlertPeriod {
  std::string resetsAt;          // the period: the window's resets_at when last seen in it
  std::int64_t utilization = 0;  // the figure when last seen in it
  // Every level up to this figure has been announced, or passed over
  // silently when the figures were first seen.
  std::int64_t announcedTo = 0;
  bool resetOwed = false;  // its "has reset" notice was not delivered and is due again
  // The level whose notice was not delivered (0: a reset notice alone),
  // and how many times in a row.
  std::int64_t failedLevel = 0;
  std::int64_t failedTries = 0;
  // The service moves a reset within its period: the resets_at before the
  // latest move (empty: it never moved by more than a wobble).
  std::string previousResetsAt = {};
  bool moveOwed = false;    // the notice of its latest move was not delivered and is due again
  bool unusedTold = false;  // its notice of what is left before the reset went out
};

inline bool operator==(const AlertPeriod& a, const AlertPeriod& b) {
  return a.resetsAt == b.resetsAt && a.utilization == b.utilization &&
         a.announcedTo == b.announcedTo && a.resetOwed == b.resetOwed &&
         a.failedLevel == b.failedLevel && a.failedTries == b.failedTries &&
         a.previousResetsAt == b.previousResetsAt && a.moveOwed == b.moveOwed &&
         a.unusedTold == b.unusedTold;
}

// The periods a window is remembered by, in the order first seen, so that
// figures that return to an earlier period continue it. A period is kept
// until the window's length after its reset, and at most this many.
inline constexpr std::size_t kAlertPeriodsKept = 8;

// Five-hour, seven-day; a window never seen has no periods.
struct AlertState {
  std::array<std::vector<AlertPeriod>, 2> windows;
};

inline bool operator==(const AlertState& a, const AlertState& b) { return a.windows == b.windows; }

// A level newly reached; a window that reset after it reached one; a reset
// time that moved by kToldMoveSeconds or more; the seven-day window about
// to reset with kUnusedShare or more of it left.
enum class AlertKind { LevelReached, WindowReset, ResetMoved, LeftUnused };

// Moves of less than an hour change no plan; smaller ones are shown, not told.
inline constexpr std::int64_t kToldMoveSeconds = 3600;
// What must be left of the week for its coming reset to be worth a notice.
inline constexpr std::int64_t kUnusedShare = 30;

struct AlertEvent {
  AlertKind kind = AlertKind::LevelReached;
  WindowKind window = WindowKind::FiveHour;
  std::int64_t level = 0;  // the highest level newly reached (LevelReached)
  std::int64_t utilization = 0;
  std::string resetsAtText;         // the window's (new) resets_at
  std::optional<Instant> resetsAt;  // the same, when it is a date
  // When the window reaches 100% at its pace, if before the reset; filled
  // in by the caller, which has the history.
  std::optional<Instant> runsOutAt;
  // Where the reset was before it moved (ResetMoved).
  std::string previousResetsAtText = {};
  std::optional<Instant> previousResetsAt = {};
};

struct AlertDecision {
  std::optional<AlertState> state;  // what to remember; absent while nothing was ever seen
  std::vector<AlertEvent> events;   // what to announce, at most one per window and kind
};

// `levels` ascending, each 1..100; `unusedWithin`: the seconds before the
// seven-day reset from which what is left is told (0: never). Pure: the
// caller stores `state` and announces `events` only when the state it
// started from is still the cache's (it holds the lock).
AlertDecision decideAlerts(const std::optional<AlertState>& before,
                           const std::optional<Usage>& lastFresh,
                           std::span<const std::int64_t> levels, Instant now,
                           std::int64_t unusedWithin = 0);

// The reset a window's period had before it last moved, for the figures
// whose reset is `resetsAt`; empty when it never moved.
std::string previousResetOf(const AlertState& state, WindowKind kind, const std::string& resetsAt);

// A notice that did not reach the desktop is sent again by a later call,
// this many times in all for one level of one period, and then given up,
// so that a broken notifier does not run on every call.
inline constexpr std::int64_t kNoticeTries = 3;

struct AlertRelease {
  std::optional<AlertState> state;  // what to remember instead of the claim
  bool triesAgain = false;          // some of the notice is due again
  bool givenUp = false;             // some of it has used up its tries
};

// After the notice of `events`, claimed in `claimed`, was not delivered:
// the state in which it is due again, unless its level has used up its
// tries in that period or a later notice of the window covers it.
AlertRelease releaseAlerts(const std::optional<AlertState>& claimed,
                           std::span<const AlertEvent> events,
                           std::span<const std::int64_t> levels);

// The -notify-at value: levels 1..100 separated by commas, given ascending
// or not; the result is ascending without repeats.
Result<std::vector<std::int64_t>> parseAlertLevels(std::string_view text);

#endif  // ZENTOR_USAGE_STATUS_ALERTS_ALERTS_H_
