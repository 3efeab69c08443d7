#ifndef ZENTOR_USAGE_STATUS_HISTORY_COMPACTION_H_
#define ZENTOR_USAGE_STATUS_HISTORY_COMPACTION_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "status/sample.h"

// Every sample of the last 8 days is kept; older ones at one an hour;
// nothing older than 400 days.
inline constexpr std::int64_t kKeepEverySampleSeconds = 8 * kDaySeconds;
inline constexpr std::int64_t kKeepAnySampleSeconds = 400 * kDaySeconds;

// What a rewritten history keeps of `samples` at `now`, oldest first. An
// hour's samples become one, with the highest figure each window had in
// that hour, at the time of the hour's last sample. When the lines would
// still take more than `byteBudget` bytes with the header, the oldest go.
std::vector<HistorySample> compactSamples(std::vector<HistorySample> samples, std::int64_t now,
                                          std::size_t byteBudget);

#endif  // ZENTOR_USAGE_STATUS_HISTORY_COMPACTION_H_
