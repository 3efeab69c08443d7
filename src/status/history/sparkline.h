#ifndef ZENTOR_USAGE_STATUS_HISTORY_SPARKLINE_H_
#define ZENTOR_USAGE_STATUS_HISTORY_SPARKLINE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/time_format.h"
#include "status/history/sample.h"

// One slot of a window's sparkline: half an hour of the five-hour window, a
// day of the week.
constexpr std::int64_t sparkSlot(WindowKind kind) {
  return kind == WindowKind::FiveHour ? kHourSeconds / 2 : kDaySeconds;
}

// How much the window's figure rose in each slot from its start up to the
// slot of `fetchedAt`, when it was `utilization`: one of ▁▂▃▄▅▆▇█ a slot,
// scaled to the largest rise (a slot without one is ▁). Every window starts
// at 0, so what it had reached by its first sample counts in that sample's
// slot. Empty when the history holds nothing of this window.
std::string sparkline(WindowKind kind, std::int64_t utilization, std::optional<Instant> reset,
                      Instant fetchedAt, std::span<const HistorySample> history);

#endif  // ZENTOR_USAGE_STATUS_HISTORY_SPARKLINE_H_
