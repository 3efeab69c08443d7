/*
 * Computes the planning figures: the hourly rate that spends a window's rest by its reset, the
 * window whose limit stops the user first, and the five-hour windows left in the week as learned
 * from history. sessionCostOf feeds sessionsLeft, and bindingWindow ranks windows through bindsAt
 * and resetsLater; none of them share state.
 */
#include "status/history/plan.h"

#include <algorithm>
#include <limits>
#include <utility>

std::optional<double> affordableRate(std::int64_t utilization, std::optional<Instant> reset,
                                     Instant now) {
  // Returning none at or after the reset keeps left positive, so the division below never divides
  // by zero.
  if (!reset || utilization >= 100 || *reset <= now) return std::nullopt;
  const double left = static_cast<double>(reset->seconds - now.seconds) +
                      static_cast<double>(reset->nanos - now.nanos) / 1e9;
  const double rest = static_cast<double>(100 - std::max<std::int64_t>(utilization, 0));
  // A negative figure counts as 0 used. For 54 used and 5 h left: 46 x 3600 / 18000 = 9.2 an hour.
  return rest * static_cast<double>(kHourSeconds) / left;
}

namespace {

// When the window stops the user: now when at its limit, else when its
// pace runs it out before the reset; never when it lasts.
std::optional<Instant> bindsAt(const PlanWindow& w) {
  // The least instant sorts before any real run-out, so a window at its limit comes first. Two
  // windows at the limit tie here and fall to resetsLater.
  if (w.utilization >= 100) return Instant{std::numeric_limits<std::int64_t>::min(), 0};
  if (w.runsOutAt && (!w.reset || *w.runsOutAt < *w.reset)) return w.runsOutAt;
  return std::nullopt;
}

bool resetsLater(const PlanWindow& a, const PlanWindow& b) {
  // A window with a reset counts as resetting later than one without; two windows without a reset
  // never do.
  if (!a.reset || !b.reset) return !b.reset && a.reset;
  return *b.reset < *a.reset;
}

}  // namespace

std::optional<WindowKind> bindingWindow(std::span<const PlanWindow> windows) {
  const PlanWindow* first = nullptr;
  std::optional<Instant> firstAt;
  for (const PlanWindow& w : windows) {
    const std::optional<Instant> at = bindsAt(w);
    if (!at) continue;
    if (first == nullptr || *at < *firstAt || (*at == *firstAt && resetsLater(w, *first))) {
      first = &w;
      firstAt = at;
    }
  }
  if (first == nullptr) return std::nullopt;
  return first->kind;
}

namespace {

bool samePeriod(const std::optional<SampleWindow>& a, const std::optional<SampleWindow>& b) {
  return a && b && a->reset && sameReset(*b, *a->reset);
}

}  // namespace

SessionCost sessionCostOf(std::span<const HistorySample> history, std::int64_t since) {
  SessionCost cost;
  const HistorySample* before = nullptr;
  std::optional<std::int64_t> lastCounted;  // the reset of the last five-hour period counted
  for (const HistorySample& s : history) {
    // Skipped samples never become a pair's earlier half, so the next pair bridges over them.
    if (s.fetchedAt < since || !s.fiveHour || !s.sevenDay) continue;
    const HistorySample* a = std::exchange(before, &s);
    // A pair across either reset would mix two periods' figures.
    if (a == nullptr || !samePeriod(a->fiveHour, s.fiveHour) ||
        !samePeriod(a->sevenDay, s.sevenDay)) {
      continue;
    }
    const std::int64_t five = s.fiveHour->utilization - a->fiveHour->utilization;
    const std::int64_t seven = s.sevenDay->utilization - a->sevenDay->utilization;
    cost.fiveHourPoints += std::max<std::int64_t>(five, 0);
    cost.sevenDayPoints += std::max<std::int64_t>(seven, 0);
    // Each period counts once: later rises with a reset close to the last counted one add points
    // but no window.
    if (five > 0 && (!lastCounted || !resetsClose(*lastCounted, *s.fiveHour->reset))) {
      ++cost.windows;
      lastCounted = *s.fiveHour->reset;
    }
  }
  return cost;
}

std::optional<double> sessionsLeft(std::int64_t sevenDayUsed, const SessionCost& cost) {
  if (cost.fiveHourPoints < kSessionsMinPoints || cost.windows < kSessionsMinWindows ||
      cost.sevenDayPoints <= 0) {
    return std::nullopt;
  }
  // Used is clamped to 0..100, so at or past the limit no sessions are left. With 160 five-hour
  // points, 16 week points and 50 used: 50 x 160 / 1600 = 5.
  const double rest = static_cast<double>(100 - std::clamp<std::int64_t>(sevenDayUsed, 0, 100));
  // rest / (100 x seven / five), kept as one division.
  return rest * static_cast<double>(cost.fiveHourPoints) /
         (100.0 * static_cast<double>(cost.sevenDayPoints));
}
