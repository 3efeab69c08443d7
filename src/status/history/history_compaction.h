#ifndef ZENTOR_USAGE_STATUS_HISTORY_HISTORY_COMPACTION_H_
#define ZENTOR_USAGE_STATUS_HISTORY_HISTORY_COMPACTION_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "status/history/sample.h"

// How much a rewritten history keeps, by age: every sample up to a day old,
// then one every 5 minutes up to 8 days, one an hour up to 32 days, one
// every 4 hours up to 400 days, and nothing older. A sample exactly at a
// line belongs to the finer side. At one new figure a minute that is about
// 6,200 lines, 1.1 to 1.3 MB: inside kHistoryCompactedBytes.
struct HistoryTier {
  std::int64_t upToAge;  // seconds
  std::int64_t bucket;   // seconds; 0 keeps every sample
};
inline constexpr HistoryTier kHistoryTiers[] = {
    {1 * kDaySeconds, 0},
    {8 * kDaySeconds, 5 * 60},
    {32 * kDaySeconds, kHourSeconds},
    {400 * kDaySeconds, 4 * kHourSeconds},
};
inline constexpr std::int64_t kKeepAnySampleSeconds = 400 * kDaySeconds;

// What a rewritten history keeps of `samples` at `now`, oldest first. The
// samples of one bucket become one, at the time of the bucket's last sample,
// with the highest figure each window had in it and that sample's reset (on
// a tie the later sample's: its reset is the newer word). Samples fetched
// after `now` are kept as they are. When the lines would still take more
// than `byteBudget` bytes with the header, the oldest go.
std::vector<HistorySample> compactSamples(std::vector<HistorySample> samples, std::int64_t now,
                                          std::size_t byteBudget);

// The `now` of a compaction: the middle one of `fetchedAt` (the new sample's
// time, the clock's word) and the times of the last four samples written
// before it (`written` in file order). A clock that is wrong, ahead or
// behind, for one or two calls cannot move it, so it never thins or drops
// what the tiers would keep at the true time; a true jump (a machine back
// after weeks) counts from the next compaction on, which costs nothing but
// a later thinning.
std::int64_t compactionTime(std::span<const HistorySample> written, std::int64_t fetchedAt);

#endif  // ZENTOR_USAGE_STATUS_HISTORY_HISTORY_COMPACTION_H_
