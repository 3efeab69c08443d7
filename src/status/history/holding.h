#ifndef ZENTOR_USAGE_STATUS_HISTORY_HOLDING_H_
#define ZENTOR_USAGE_STATUS_HISTORY_HOLDING_H_

#include <cstdint>
#include <optional>
#include <span>

#include "status/history/sample.h"

// The one reading of a history over time, for the charts, the live view and
// its summary alike: a window's figure holds from its sample until the next
// sample, and ends at its reset, after which the window stands at 0 until a
// sample says otherwise. A reset that is not a date ends the figure one
// window length after its sample at the latest: the window has started
// again by then, whatever the service called its reset.

// When `w`, read at `fetchedAt`, ends.
std::int64_t figureEndsAt(const SampleWindow& w, std::int64_t fetchedAt, WindowKind kind);

// The figure `s` gives its window at `t`, at or after its fetch and before
// the next sample: its own until it ends, 0 from then on. Nothing when the
// sample does not report the window.
std::optional<std::int64_t> heldFigure(const HistorySample& s, WindowKind kind, std::int64_t t);

// How long a window stood at its limit (100 % or more) from `from` to `to`,
// and in how many separate stretches. `samples` oldest first.
struct TimeAtLimit {
  int count = 0;
  std::int64_t seconds = 0;
};
TimeAtLimit timeAtLimit(std::span<const HistorySample> samples, WindowKind kind, std::int64_t from,
                        std::int64_t to);

#endif  // ZENTOR_USAGE_STATUS_HISTORY_HOLDING_H_
