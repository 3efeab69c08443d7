#ifndef ZENTOR_USAGE_STATUS_HISTORY_PACE_ERRORS_FILE_H_
#define ZENTOR_USAGE_STATUS_HISTORY_PACE_ERRORS_FILE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/format_version.h"
#include "status/history/backtest.h"
#include "status/history/sample.h"

// The file beside the history that keeps what the back-test of the whole
// history gives each projection (the percentiles of its past errors), so
// that a call that shows a pace reads a few hundred bytes, not weeks of
// history. Same rules as the history: mode 0600, never through a symlink,
// written only by the holder of the cache's lock, by an atomic rename.

inline constexpr const char* kPaceErrorsFileName = "pace_errors";
inline constexpr std::string_view kPaceErrorsFormatName = "zentor-usage-status pace errors";
inline constexpr FormatVersions kPaceErrorsFormatVersions{1, 1};

struct PaceErrorsFile {
  PaceErrors errors;
  // What it was made from: the reset of each window then open, and the
  // history's size; a window ending or a compaction makes it old.
  std::array<std::optional<std::int64_t>, 2> openResets;
  std::int64_t historyBytes = 0;
  bool newer = false;  // a later version's, read but never written
};

std::string encodePaceErrorsFile(const PaceErrorsFile& file);
// A failure when the text is no file of ours, or a later version's that
// this program cannot read.
Result<PaceErrorsFile> decodePaceErrorsFile(std::string_view text);

// What the directory keeps; none when there is no file or it cannot be
// read (the pace then has no range).
std::optional<PaceErrorsFile> readPaceErrors(int dirFd);

// For the writer of the history, after it took `fresh`: makes the file
// anew from the whole history when a window has ended since it was made
// (a reset of `fresh` it did not know), when the history shrank (it was
// compacted), or when there is none. A later version's file is left alone.
std::optional<Failure> refreshPaceErrors(int dirFd, const HistorySample& fresh, std::int64_t now);

// Whether a file made from `made` is out of date for `fresh` and a history
// of `historyBytes`.
bool paceErrorsOutOfDate(const PaceErrorsFile& made, const HistorySample& fresh,
                         std::int64_t historyBytes);

#endif  // ZENTOR_USAGE_STATUS_HISTORY_PACE_ERRORS_FILE_H_
