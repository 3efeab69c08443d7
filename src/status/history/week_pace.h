#ifndef ZENTOR_USAGE_STATUS_HISTORY_WEEK_PACE_H_
#define ZENTOR_USAGE_STATUS_HISTORY_WEEK_PACE_H_

#include <cstdint>
#include <optional>
#include <span>

#include "core/time_format.h"
#include "status/history/pace.h"
#include "status/history/sample.h"
#include "status/history/week_profile.h"

// The pace of a window by the user's week: paceOf's, with the projection
// and the limit's time taken from what the profile expects of the hours
// left. For the seven-day window that is the profile's own points, the
// user's recent use in a week laid out by hour; for the five-hour window,
// whose figure counts in other points, the window's own use so far scaled by
// the profile's share of the hours left against the hours passed. None
// where paceOf gives none; paceOf's own when the profile expects nothing of
// the five-hour window's hours passed (nothing to scale by).
Pace weekPaceOf(std::int64_t utilization, std::optional<Instant> reset, Instant fetchedAt,
                WindowKind kind, std::span<const HistorySample> history, const WeekProfile& profile,
                const HourOfWeek& hourOf);

// Which pace a window uses: the week's only where replaying the user's own
// history found it closer (a smaller mean error) than today's; without both
// figures, today's.
PaceSource choosePaceSource(std::optional<double> recentMeanError,
                            std::optional<double> weekMeanError);

#endif  // ZENTOR_USAGE_STATUS_HISTORY_WEEK_PACE_H_
