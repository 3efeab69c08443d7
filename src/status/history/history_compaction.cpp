#include "status/history/history_compaction.h"

#include <algorithm>
#include <optional>

#include "status/history/history_line.h"

namespace {

constexpr std::size_t kWitnesses = 4;
// Strays are sorted in a batch at a time, so that a file in no order at all
// still costs bounded memory.
constexpr std::size_t kStrayBatch = 1 << 16;
// No line is shorter than this; more kept samples than the budget could
// hold this many times over are trimmed on the way.
constexpr std::size_t kShortestLine = 64;
constexpr std::size_t kTrimFactor = 4;

std::int64_t floorDiv(std::int64_t t, std::int64_t d) { return t >= 0 ? t / d : (t - d + 1) / d; }

// Which tier a sample fetched at `t` falls in; none past the last. A step
// that a tier's line runs through stays on the finer side whole, so that a
// compaction at an earlier `now` keeps every sample a later one keeps.
std::optional<std::size_t> tierOf(std::int64_t now, std::int64_t t) {
  std::size_t i = 0;
  while (i < std::size(kHistoryTiers) && now - t > kHistoryTiers[i].upToAge) ++i;
  if (i == std::size(kHistoryTiers)) return std::nullopt;
  while (i > 0) {
    const std::int64_t size = kHistoryTiers[i].bucket;
    if ((floorDiv(t, size) + 1) * size <= now - kHistoryTiers[i - 1].upToAge) break;
    --i;
  }
  return i;
}

// A window one of them does not report (the service left it out) is no
// change of period.
bool samePeriod(const std::optional<SampleWindow>& a, const std::optional<SampleWindow>& b) {
  if (!a || !b) return true;
  if (a->reset && b->reset) return resetsClose(*a->reset, *b->reset);
  return !a->reset && !b->reset && resetsAtText(*a) == resetsAtText(*b);
}

// Keeps the higher of the two figures, and when it was first reached.
void keepHigher(std::optional<SampleWindow>& kept, std::optional<SampleWindow>& w,
                std::int64_t& firstAtTop, std::int64_t at) {
  if (!w) return;
  if (!kept || w->utilization > kept->utilization) firstAtTop = at;
  if (!kept || w->utilization >= kept->utilization) kept = std::move(w);
}

void trimToBudget(std::vector<HistorySample>& kept, std::size_t byteBudget) {
  std::size_t bytes = historyHeaderLine().size();
  std::size_t first = kept.size();
  while (first > 0) {
    const std::size_t line = encodeSampleLine(kept[first - 1]).size();
    if (bytes + line > byteBudget) break;
    bytes += line;
    --first;
  }
  kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(first));
}

// Sorts the strays in among the kept and takes them all again: taking a
// kept sample again changes nothing, so this is what taking all of them in
// order would have made.
void resort(CompactionState& state) {
  std::vector<HistorySample> all = std::move(state.kept);
  all.insert(all.end(), std::make_move_iterator(state.strays.begin()),
             std::make_move_iterator(state.strays.end()));
  sortByFetch(all);
  CompactionState again;
  again.now = state.now;
  again.asDated = std::move(state.asDated);
  for (HistorySample& s : all) takeSample(again, std::move(s));
  again.resorted = true;
  state = std::move(again);
}

}  // namespace

std::optional<FetchBounds> fetchBounds(const HistorySample& s) {
  std::optional<FetchBounds> b;
  for (WindowKind kind : kWindowKinds) {
    const std::optional<SampleWindow>& w = windowOf(s, kind);
    if (!w || !w->reset) continue;
    // The service's resets wobble by seconds.
    const FetchBounds these{*w->reset - windowLength(kind) - kSameResetSeconds,
                            *w->reset + kSameResetSeconds};
    b = b ? FetchBounds{std::max(b->earliest, these.earliest), std::min(b->latest, these.latest)}
          : these;
  }
  return b;
}

void takeSample(CompactionState& state, HistorySample s) {
  if (s.fetchedAt < state.lastTaken) {
    state.strays.push_back(std::move(s));
    if (state.strays.size() >= kStrayBatch) resort(state);
    return;
  }
  state.lastTaken = s.fetchedAt;
  if (std::optional<FetchBounds> b = fetchBounds(s);
      b && (s.fetchedAt < b->earliest || s.fetchedAt > b->latest)) {
    // It goes once its resets, too, say it is older than any kept.
    if (state.now - b->latest <= kKeepAnySampleSeconds) state.asDated.push_back(std::move(s));
    return;
  }
  const std::optional<std::size_t> tier = tierOf(state.now, s.fetchedAt);
  if (!tier) return;
  const std::int64_t size = kHistoryTiers[*tier].bucket;
  const std::int64_t step = size == 0 ? 0 : floorDiv(s.fetchedAt, size);
  if (size != 0 && state.open && state.open->tier == *tier && state.open->step == step &&
      samePeriod(state.kept.back().fiveHour, s.fiveHour) &&
      samePeriod(state.kept.back().sevenDay, s.sevenDay)) {
    HistorySample& merged = state.kept.back();
    std::array<std::int64_t, 2>& first = state.open->firstAtTop;
    keepHigher(merged.fiveHour, s.fiveHour, first[0], s.fetchedAt);
    keepHigher(merged.sevenDay, s.sevenDay, first[1], s.fetchedAt);
    merged.fetchedAt = std::max(first[0], first[1]);
    return;
  }
  state.open.reset();
  if (size != 0) {
    state.open = CompactionState::Open{*tier, step, {s.fetchedAt, s.fetchedAt}};
  }
  state.kept.push_back(std::move(s));
  constexpr std::size_t kMostKept = kTrimFactor * (3 << 19) / kShortestLine;
  if (state.kept.size() > kMostKept) {
    // The oldest beyond what any budget keeps go now; what is open stays.
    state.kept.erase(state.kept.begin(),
                     state.kept.begin() + static_cast<std::ptrdiff_t>(kMostKept / kTrimFactor));
  }
}

std::vector<HistorySample> finishCompaction(CompactionState state, std::size_t byteBudget) {
  if (!state.strays.empty() || state.resorted) resort(state);
  std::vector<HistorySample> kept = std::move(state.kept);
  if (!state.asDated.empty()) {
    const auto middle = static_cast<std::ptrdiff_t>(kept.size());
    kept.insert(kept.end(), std::make_move_iterator(state.asDated.begin()),
                std::make_move_iterator(state.asDated.end()));
    std::inplace_merge(
        kept.begin(), kept.begin() + middle, kept.end(),
        [](const HistorySample& a, const HistorySample& b) { return a.fetchedAt < b.fetchedAt; });
  }
  trimToBudget(kept, byteBudget);
  return kept;
}

std::vector<HistorySample> compactSamples(std::vector<HistorySample> samples, std::int64_t now,
                                          std::size_t byteBudget) {
  sortByFetch(samples);
  CompactionState state;
  state.now = now;
  for (HistorySample& s : samples) takeSample(state, std::move(s));
  return finishCompaction(std::move(state), byteBudget);
}

std::int64_t compactionTime(const HistorySample& fresh, std::span<const HistorySample> written) {
  if (std::optional<FetchBounds> b = fetchBounds(fresh); b && b->earliest <= b->latest) {
    if (fresh.fetchedAt >= b->earliest && fresh.fetchedAt <= b->latest) return fresh.fetchedAt;
    return b->earliest;
  }
  std::vector<std::int64_t> times{fresh.fetchedAt};
  for (std::size_t i = written.size(); i > 0 && times.size() <= kWitnesses; --i) {
    times.push_back(written[i - 1].fetchedAt);
  }
  std::sort(times.begin(), times.end());
  // With an even count the earlier of the middle two: never ahead of both.
  return times[(times.size() - 1) / 2];
}
