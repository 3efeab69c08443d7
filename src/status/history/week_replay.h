#ifndef ZENTOR_USAGE_STATUS_HISTORY_WEEK_REPLAY_H_
#define ZENTOR_USAGE_STATUS_HISTORY_WEEK_REPLAY_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "core/time_format.h"
#include "status/history/pace.h"
#include "status/history/sample.h"
#include "status/history/week_profile.h"

// A projection in the shape of paceOf, as a replay of the history runs it.
using PaceProjection =
    std::function<Pace(std::int64_t utilization, std::optional<Instant> reset, Instant fetchedAt,
                       WindowKind kind, std::span<const HistorySample> history)>;

// The week's pace as a call at each moment of the history would have made
// it: with the profile learned from the samples before the start of that
// moment's day (UTC), so a replayed window never learns from itself or what
// came after. Without a profile then (under three weeks before), today's
// pace. `samples` oldest first, and they must outlive the projection; each
// day's profile is learned once.
PaceProjection weekProjectionOver(std::span<const HistorySample> samples, HourOfWeek hourOf);

#endif  // ZENTOR_USAGE_STATUS_HISTORY_WEEK_REPLAY_H_
