#ifndef ZENTOR_USAGE_STATUS_HISTORY_PLAN_H_
#define ZENTOR_USAGE_STATUS_HISTORY_PLAN_H_

#include <cstdint>
#include <optional>
#include <span>

#include "core/time_format.h"
#include "status/history/sample.h"

// What a user plans with, beside where a window is heading: how fast they
// may go, which window stops them first, how many full five-hour windows
// the week still holds. Pure functions of figures, paces, samples and a
// time; every front end shows these and computes none of its own.

// The rate, in figure points an hour, that uses what is left of a window
// exactly by its reset: (100 - used) / hours to the reset. None at or above
// 100, without a reset, or once the reset has come.
std::optional<double> affordableRate(std::int64_t utilization, std::optional<Instant> reset,
                                     Instant now);

// A window as the binding rule reads it: its figure, its reset and when its
// pace runs it out (absent when it lasts to the reset or has no pace).
struct PlanWindow {
  WindowKind kind = WindowKind::FiveHour;
  std::int64_t utilization = 0;
  std::optional<Instant> reset;
  std::optional<Instant> runsOutAt;
};

// The window that reaches its limit first at the current pace: one at 100
// or above binds already, one whose pace runs out before its reset binds
// then; the earlier wins, and of two at once the one that resets later
// (it holds the user back longer). None when every window lasts to its
// reset. Only the windows with a current figure are passed.
std::optional<WindowKind> bindingWindow(std::span<const PlanWindow> windows);

// What the history teaches about the cost of a five-hour window to the
// week: the rises of both figures summed over pairs of consecutive samples
// that lie in one five-hour period and in one seven-day period, and how
// many five-hour periods rose.
struct SessionCost {
  std::int64_t fiveHourPoints = 0;
  std::int64_t sevenDayPoints = 0;
  std::int64_t windows = 0;
};

// How far back the cost is learned, and the least it is learned from: rises
// of at least kSessionsMinPoints five-hour points over at least
// kSessionsMinWindows five-hour windows.
inline constexpr std::int64_t kSessionsLearnDays = 28;
inline constexpr std::int64_t kSessionsMinPoints = 150;
inline constexpr std::int64_t kSessionsMinWindows = 4;

inline constexpr std::int64_t sessionsHistorySince(std::int64_t fetched) {
  return fetched - kSessionsLearnDays * kDaySeconds;
}

// The cost learned from `history` (oldest first) over the samples fetched
// at or after `since`.
SessionCost sessionCostOf(std::span<const HistorySample> history, std::int64_t since);

// About how many more full five-hour windows (100 points each) the week
// holds at `sevenDayUsed`: (100 - used) / (100 x the week's points per
// five-hour point). None when the cost was learned from too little, or the
// week never rose with it.
std::optional<double> sessionsLeft(std::int64_t sevenDayUsed, const SessionCost& cost);

#endif  // ZENTOR_USAGE_STATUS_HISTORY_PLAN_H_
