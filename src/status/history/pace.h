#ifndef ZENTOR_USAGE_STATUS_HISTORY_PACE_H_
#define ZENTOR_USAGE_STATUS_HISTORY_PACE_H_

#include <cstdint>
#include <optional>
#include <span>

#include "core/time_format.h"
#include "status/history/sample.h"

// Which pace a projection comes from: today's capped rate of the recent
// hours, or the user's week (week_pace.h).
enum class PaceSource { Recent, Week };

// Where a window is heading: the figure it reaches at its reset at the rate
// used, and when it reaches 100 % if that comes first. Both absent when too
// little of the window has passed to say, and once the figure is at 100 % or
// above: the limit is reached, there is nowhere left to head for.
struct Pace {
  std::optional<std::int64_t> projected;
  std::optional<Instant> runsOutAt;
  // The two rates the projection chooses from, in figure points an hour
  // (never below 0): the window's average so far, and the recent one over
  // recentSpan, absent without a sample that far back. Set exactly when
  // `projected` is.
  std::optional<double> averagePerHour;
  std::optional<double> recentPerHour;
  PaceSource source = PaceSource::Recent;
  // The range the projection's past errors give it (withRange in
  // backtest.h), both or neither; absent without enough past windows.
  std::optional<std::int64_t> projectedLow;
  std::optional<std::int64_t> projectedHigh;
};

// How far back the recent rate looks: an hour of a five-hour window, a day
// of a week.
constexpr std::int64_t recentSpan(WindowKind kind) {
  return kind == WindowKind::FiveHour ? kHourSeconds : kDaySeconds;
}

// The pace of a window whose figure was `utilization` at `fetchedAt`, the
// window resetting at `reset`. `history` holds earlier samples in any
// order; only those of the same window count.
//
// The rate used is the recent one (over recentSpan) but never more than the
// window's average so far: bursts are what make projections wrong, so a
// burst never raises the projection above the window's own average.
Pace paceOf(std::int64_t utilization, std::optional<Instant> reset, Instant fetchedAt,
            WindowKind kind, std::span<const HistorySample> history);

// The samples a pace can take its recent figure from, for a record fetched
// at `fetched`: those fetched a day or more before it (a week's), and those
// of its five-hour window fetched an hour or more before it.
inline constexpr std::int64_t paceHistorySince(std::int64_t fetched) {
  return fetched - recentSpan(WindowKind::SevenDay);
}
inline constexpr bool paceMayUse(std::int64_t fetchedAt, std::int64_t fetched) {
  return fetchedAt <= paceHistorySince(fetched) ||
         (fetchedAt <= fetched - recentSpan(WindowKind::FiveHour) &&
          fetchedAt >= fetched - windowLength(WindowKind::FiveHour) - kSameResetSeconds);
}

#endif  // ZENTOR_USAGE_STATUS_HISTORY_PACE_H_
