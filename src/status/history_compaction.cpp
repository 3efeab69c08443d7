/*
 * Rewrites a history for storage: sorts samples by fetch time, drops any older than
 * kKeepAnySampleSeconds, folds each hour older than kKeepEverySampleSeconds into one sample, then
 * drops the oldest until the encoded lines and header fit byteBudget.
 */
#include "status/history_compaction.h"

#include <algorithm>
#include <optional>

#include "status/history_line.h"

namespace {

// Floor division: t = -1 gives hour -1, where plain division would give 0.
std::int64_t hourOf(std::int64_t t) {
  return t >= 0 ? t / kHourSeconds : (t - kHourSeconds + 1) / kHourSeconds;
}

void keepHigher(std::optional<SampleWindow>& kept, const std::optional<SampleWindow>& w) {
  // The >= lets a later sample win a tie; a missing window never replaces a kept one.
  if (w && (!kept || w->utilization >= kept->utilization)) kept = w;
}

}  // namespace

std::vector<HistorySample> compactSamples(std::vector<HistorySample> samples, std::int64_t now,
                                          std::size_t byteBudget) {
  sortByFetch(samples);
  std::vector<HistorySample> kept;
  kept.reserve(samples.size());
  for (HistorySample& s : samples) {
    if (s.fetchedAt < now - kKeepAnySampleSeconds) continue;
    const bool thinned = s.fetchedAt < now - kKeepEverySampleSeconds;
    if (thinned && !kept.empty() && hourOf(kept.back().fetchedAt) == hourOf(s.fetchedAt)) {
      HistorySample& hour = kept.back();
      hour.fetchedAt = s.fetchedAt;
      keepHigher(hour.fiveHour, s.fiveHour);
      keepHigher(hour.sevenDay, s.sevenDay);
      continue;
    }
    kept.push_back(std::move(s));
  }

  std::size_t bytes = historyHeaderLine().size();
  std::size_t first = kept.size();
  // Counts from the newest back and stops at the first line that overflows, so what is kept is a
  // contiguous newest run.
  while (first > 0) {
    const std::size_t line = encodeSampleLine(kept[first - 1]).size();
    if (bytes + line > byteBudget) break;
    bytes += line;
    --first;
  }
  kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(first));
  return kept;
}
