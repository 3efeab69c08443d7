#ifndef ZENTOR_USAGE_STATUS_HISTORY_RESET_MOVES_H_
#define ZENTOR_USAGE_STATUS_HISTORY_RESET_MOVES_H_

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "status/history/sample.h"

// Where the service moved a window's reset within its period, as the
// history shows it: two samples of the window in a row whose resets are
// more than kSameResetSeconds apart, while the period goes on
// (resetMovesWithin: the earlier reset had not passed, the figure did not
// fall, the move is less than a window long). A window missing from a
// sample is no reset; a reset that is no date cannot be said to move.

struct ResetMove {
  std::size_t sample = 0;  // the first sample with the new reset
  std::string from;        // the reset before, as the sample before had it
};

// `samples` oldest first; the moves in their order.
std::vector<ResetMove> resetMoves(std::span<const HistorySample> samples, WindowKind kind);

#endif  // ZENTOR_USAGE_STATUS_HISTORY_RESET_MOVES_H_
