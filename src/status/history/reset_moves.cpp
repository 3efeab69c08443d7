/*
 * Walks the samples oldest first, pairing each sample that holds the window with the last earlier
 * one that held it. A move is recorded where both resets are dates, they are not close, and
 * resetMovesWithin accepts them.
 */
#include "status/history/reset_moves.h"

#include <optional>

std::vector<ResetMove> resetMoves(std::span<const HistorySample> samples, WindowKind kind) {
  std::vector<ResetMove> moves;
  const HistorySample* before = nullptr;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::optional<SampleWindow>& w = windowOf(samples[i], kind);
    if (!w) continue;
    if (before) {
      const SampleWindow& b = *windowOf(*before, kind);
      if (b.reset && w->reset && !resetsClose(*b.reset, *w->reset) &&
          resetMovesWithin(*b.reset, b.utilization, *w->reset, w->utilization, samples[i].fetchedAt,
                           kind)) {
        moves.push_back(ResetMove{i, resetsAtText(b)});
      }
    }
    before = &samples[i];
  }
  return moves;
}
