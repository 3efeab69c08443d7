/*
 * Builds the week-profile pace on top of paceOf. It replaces paceOf's projection and limit time
 * with what the profile expects over the rest of the window, and it chooses between the two paces
 * by their replayed error.
 */
#include "status/history/week_pace.h"

#include <algorithm>
#include <cmath>

#include "core/rounding.h"

namespace {

// When, from `from` on and before `to`, the profile's points times `scale`
// add up to `needed`; rounded up to the second.
std::optional<std::int64_t> whenReached(const WeekProfile& profile, std::int64_t from,
                                        std::int64_t to, double scale, double needed,
                                        const HourOfWeek& hourOf) {
  double sum = 0;
  // Walks [from, to) one clock hour at a time. In the hour where the sum crosses `needed`, the
  // time is interpolated linearly: with 6 points summed, 10 needed and 8 points in a full hour,
  // the limit comes 4/8 of 3600, so 1800 seconds, into that hour.
  for (std::int64_t t = from; t < to;) {
    const std::int64_t end = std::min(hourStartOf(t) + kHourSeconds, to);
    const double part = scale * profilePoints(profile, t, end, hourOf);
    if (part > 0 && sum + part >= needed) {
      const double into = (needed - sum) / part * static_cast<double>(end - t);
      const std::int64_t at = t + static_cast<std::int64_t>(ceiledWhole(into));
      // A crossing that rounds up to `to`, or past it, counts as none.
      return at < to ? std::optional<std::int64_t>(at) : std::nullopt;
    }
    sum += part;
    t = end;
  }
  return std::nullopt;
}

}  // namespace

Pace weekPaceOf(std::int64_t utilization, std::optional<Instant> reset, Instant fetchedAt,
                WindowKind kind, std::span<const HistorySample> history, const WeekProfile& profile,
                const HourOfWeek& hourOf) {
  Pace pace = paceOf(utilization, reset, fetchedAt, kind, history);
  if (!pace.projected) return pace;
  const std::int64_t fetched = fetchedAt.seconds, resets = reset->seconds;
  double scale = 1;
  if (kind == WindowKind::FiveHour) {
    const double passed = profilePoints(profile, resets - windowLength(kind), fetched, hourOf);
    // The negated test also returns paceOf's pace when `passed` is NaN.
    if (!(passed > 0)) return pace;
    // For example, with 20 used where the profile expected 4 so far, the scale is 5, and each
    // expected point of the hours left counts as five.
    scale = static_cast<double>(utilization) / passed;
  }
  const double u = static_cast<double>(utilization);
  const double expected = scale * profilePoints(profile, fetched, resets, hourOf);
  const double projected = u + expected;
  // This guards the cast to int64. NaN and infinity fail the test too, and then there is no pace
  // at all.
  if (!(std::fabs(projected) < 0x1p62)) return Pace{};
  pace.projected = static_cast<std::int64_t>(roundedWhole(projected));
  // paceOf's limit time is dropped even when the profile never reaches the limit, so only the
  // profile's time can stand.
  pace.runsOutAt.reset();
  if (std::optional<std::int64_t> at =
          whenReached(profile, fetched, resets, scale, 100 - u, hourOf)) {
    pace.runsOutAt = Instant{*at, 0};
  }
  pace.source = PaceSource::Week;
  return pace;
}

PaceSource choosePaceSource(std::optional<double> recentMeanError,
                            std::optional<double> weekMeanError) {
  // A tie, or a missing error on either side, keeps today's pace.
  if (recentMeanError && weekMeanError && *weekMeanError < *recentMeanError) {
    return PaceSource::Week;
  }
  return PaceSource::Recent;
}
