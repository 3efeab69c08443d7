#ifndef ZENTOR_USAGE_STATUS_HISTORY_HISTORY_COMPACTION_H_
#define ZENTOR_USAGE_STATUS_HISTORY_HISTORY_COMPACTION_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "status/history/sample.h"

// How much a rewritten history keeps, by age: every sample up to a day old,
// then one every 5 minutes up to 8 days, one an hour up to 32 days, one
// every 4 hours up to 400 days, and nothing older. A sample exactly at a
// line belongs to the finer side. The steps are whole ones of UTC. At one
// new figure a minute that is about 6,200 steps; a step that a window's
// reset falls in keeps one sample for each side of it, so back-to-back
// five-hour windows around the clock make it about 7,600 lines, 1.4 MB:
// inside kHistoryCompactedBytes.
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

// A rewrite in the making: samples are taken one at a time, in the file's
// order, so that a file of any size costs memory in proportion to what is
// kept, not to what is read.
//
// The samples of one step become one, unless a window's reset changes
// inside the step: each period of a window is kept apart, so no sample
// claims a figure past its reset. The one kept is dated when the last of
// its windows first reached the highest figure it had in the step (the
// sample fetched then, as the figures only rise within a period), with the
// highest figure of each window and that figure's reset (on a tie the
// later sample's: its reset is the newer word). Samples fetched after `now`
// are kept as they are, and so are those whose date their own resets
// contradict (written under a wrong clock): nothing tells where they
// belong.
struct CompactionState {
  std::int64_t now = 0;
  std::vector<HistorySample> kept;  // oldest first
  // Where kept.back() may take more samples: its tier, step and the time
  // each window first reached its figure there.
  struct Open {
    std::size_t tier;
    std::int64_t step;
    std::array<std::int64_t, 2> firstAtTop;
  };
  std::optional<Open> open;
  std::int64_t lastTaken = INT64_MIN;
  // Taken out of order (a clock set back) or kept as dated; sorted in when
  // the rewrite is finished.
  std::vector<HistorySample> strays;
  std::vector<HistorySample> asDated;
  bool resorted = false;
};

void takeSample(CompactionState& state, HistorySample sample);

// The lines of the rewrite, oldest first. When they would still take more
// than `byteBudget` bytes with the header, the oldest go.
std::vector<HistorySample> finishCompaction(CompactionState state, std::size_t byteBudget);

// All of the above for samples in any order.
std::vector<HistorySample> compactSamples(std::vector<HistorySample> samples, std::int64_t now,
                                          std::size_t byteBudget);

// The `now` of a compaction that `fresh`, a sample just fetched, causes.
// Its own resets say when it can have been fetched (after its window began,
// before the window's reset); when the clock's word is outside that, the
// clock is wrong, and the earliest time the resets allow is taken: never
// later than the true time, so no run of calls under a clock ahead or
// behind, however long, thins or drops what the tiers keep at the true
// time. A sample without a dated reset has nothing to go by: then the
// middle one of its time and those of the last four `written` before it
// (file order) is taken, which one or two wrong calls cannot move.
std::int64_t compactionTime(const HistorySample& fresh, std::span<const HistorySample> written);

// When, by its own resets, `s` can have been fetched; none when it has no
// dated reset.
struct FetchBounds {
  std::int64_t earliest, latest;
};
std::optional<FetchBounds> fetchBounds(const HistorySample& s);

#endif  // ZENTOR_USAGE_STATUS_HISTORY_HISTORY_COMPACTION_H_
