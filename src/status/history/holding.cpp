/*
 * Reads a window's figures over time. Each sample's figure holds until its reset date, or until
 * one window length after its fetch when it has no date, and reads 0 after that. timeAtLimit walks
 * the samples oldest first and credits each at-limit figure up to the next sample, its end or
 * `to`, grouping samples into stretches by those ends.
 */
#include "status/history/holding.h"

#include <algorithm>

std::int64_t figureEndsAt(const SampleWindow& w, std::int64_t fetchedAt, WindowKind kind) {
  return w.reset ? *w.reset : fetchedAt + windowLength(kind);
}

std::optional<std::int64_t> heldFigure(const HistorySample& s, WindowKind kind, std::int64_t t) {
  const std::optional<SampleWindow>& w = windowOf(s, kind);
  if (!w) return std::nullopt;
  if (t >= figureEndsAt(*w, s.fetchedAt, kind)) return 0;
  return w->utilization;
}

TimeAtLimit timeAtLimit(std::span<const HistorySample> samples, WindowKind kind, std::int64_t from,
                        std::int64_t to) {
  TimeAtLimit at;
  // When the figure of the sample before, at the limit, ends: a sample at
  // the limit before then goes on with the same stretch.
  std::optional<std::int64_t> stretchEnds;
  bool counted = false;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const HistorySample& s = samples[i];
    const std::optional<SampleWindow>& w = windowOf(s, kind);
    if (!w || w->utilization < 100) {
      stretchEnds.reset();
      continue;
    }
    // A sample fetched at or after the last at-limit figure ended, or after a lower or missing
    // figure, opens a new stretch.
    if (!stretchEnds || s.fetchedAt >= *stretchEnds) counted = false;
    const std::int64_t ends = figureEndsAt(*w, s.fetchedAt, kind);
    stretchEnds = ends;
    const std::int64_t next = i + 1 < samples.size() ? samples[i + 1].fetchedAt : to;
    const std::int64_t end = std::min({ends, next, to});
    const std::int64_t start = std::max(s.fetchedAt, from);
    if (end <= start) continue;
    at.seconds += end - start;
    // A stretch is counted at its first sample with time in range, so a stretch begun before
    // `from` still counts once.
    if (!counted) ++at.count;
    counted = true;
  }
  return at;
}
