#ifndef ZENTOR_USAGE_STATUS_HISTORY_WEEK_REPLAY_H_
#define ZENTOR_USAGE_STATUS_HISTORY_WEEK_REPLAY_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/time_format.h"
#include "status/history/pace.h"
#include "status/history/sample.h"
#include "status/history/week_profile.h"

// A projection in the shape of paceOf, as a replay of the history runs it.
using PaceProjection =
    std::function<Pace(std::int64_t utilization, std::optional<Instant> reset, Instant fetchedAt,
                       WindowKind kind, std::span<const HistorySample> history)>;

// The week's pace as a call at each moment of a replayed history would have
// made it: with the profile learned from the samples fetched before the
// start of that moment's day (UTC), so a replayed window never learns from
// itself or from what came after; without a profile then (under three
// weeks of history before it), today's pace.
//
// The replay hands it the samples oldest first as it reads them, and it
// keeps only as many as a profile learns from plus the week a window is
// replayed after: memory in proportion to five weeks, whatever the
// history's length. Each day's profile is learned once.
struct WeekReplay {
  HourOfWeek hourOf;
  std::vector<HistorySample> kept;                             // oldest first
  std::map<std::int64_t, std::optional<WeekProfile>> learned;  // by the day's start
};

void takeReplaySample(WeekReplay& replay, const HistorySample& sample);

// The projection over what `replay` has taken so far; it must outlive it.
PaceProjection weekProjectionOf(std::shared_ptr<WeekReplay> replay);

#endif  // ZENTOR_USAGE_STATUS_HISTORY_WEEK_REPLAY_H_
