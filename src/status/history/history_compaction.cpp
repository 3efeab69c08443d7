#include "status/history/history_compaction.h"

#include <algorithm>
#include <optional>

#include "status/history/history_line.h"

namespace {

constexpr std::size_t kWitnesses = 4;

std::int64_t floorDiv(std::int64_t t, std::int64_t d) { return t >= 0 ? t / d : (t - d + 1) / d; }

void keepHigher(std::optional<SampleWindow>& kept, const std::optional<SampleWindow>& w) {
  if (w && (!kept || w->utilization >= kept->utilization)) kept = w;
}

// Which tier a sample of this age falls in; none past the last.
std::optional<std::size_t> tierOf(std::int64_t age) {
  for (std::size_t i = 0; i < std::size(kHistoryTiers); ++i) {
    if (age <= kHistoryTiers[i].upToAge) return i;
  }
  return std::nullopt;
}

}  // namespace

std::vector<HistorySample> compactSamples(std::vector<HistorySample> samples, std::int64_t now,
                                          std::size_t byteBudget) {
  sortByFetch(samples);
  std::vector<HistorySample> kept;
  kept.reserve(samples.size());
  // The tier and bucket of kept.back(), when it may take more samples.
  std::optional<std::pair<std::size_t, std::int64_t>> open;
  for (HistorySample& s : samples) {
    const std::optional<std::size_t> tier = tierOf(now - s.fetchedAt);
    if (!tier) continue;
    const std::int64_t size = kHistoryTiers[*tier].bucket;
    if (size == 0) {
      open.reset();
      kept.push_back(std::move(s));
      continue;
    }
    const std::pair<std::size_t, std::int64_t> bucket{*tier, floorDiv(s.fetchedAt, size)};
    if (open == bucket) {
      HistorySample& merged = kept.back();
      merged.fetchedAt = s.fetchedAt;
      keepHigher(merged.fiveHour, s.fiveHour);
      keepHigher(merged.sevenDay, s.sevenDay);
      continue;
    }
    open = bucket;
    kept.push_back(std::move(s));
  }

  std::size_t bytes = historyHeaderLine().size();
  std::size_t first = kept.size();
  while (first > 0) {
    const std::size_t line = encodeSampleLine(kept[first - 1]).size();
    if (bytes + line > byteBudget) break;
    bytes += line;
    --first;
  }
  kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(first));
  return kept;
}

std::int64_t compactionTime(std::span<const HistorySample> written, std::int64_t fetchedAt) {
  std::vector<std::int64_t> times{fetchedAt};
  for (std::size_t i = written.size(); i > 0 && times.size() <= kWitnesses; --i) {
    times.push_back(written[i - 1].fetchedAt);
  }
  std::sort(times.begin(), times.end());
  // With an even count the earlier of the middle two: never ahead of both.
  return times[(times.size() - 1) / 2];
}
