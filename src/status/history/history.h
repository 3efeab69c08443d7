#ifndef ZENTOR_USAGE_STATUS_HISTORY_HISTORY_H_
#define ZENTOR_USAGE_STATUS_HISTORY_HISTORY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/failure.h"
#include "status/history/sample.h"

// The history file in the cache directory, beside the cache file and under
// the same rules: mode 0600, never through a symlink. Only the caller that
// made a fresh request writes it, while it holds the cache's lock; readers
// take what they need from its end and skip lines that do not read, so a
// crash costs at most one line.

inline constexpr const char* kHistoryFileName = "history";
// The file stays under this; a compaction leaves room below it for weeks of
// appends before the next one.
inline constexpr std::size_t kHistoryMaxBytes = 2 << 20;
inline constexpr std::size_t kHistoryCompactedBytes = 3 << 19;

// Appends the sample, unless its windows equal the last sample's and an
// hour has not passed since that one. A missing or foreign file (or
// anything but a regular file) is started anew; a file that would grow past
// kHistoryMaxBytes is compacted by an atomic rewrite. A file that cannot be
// read, whose header is damaged, or that a later version wrote is left as
// it is: the sample is not written, and the failure says why. A sample whose line would be
// longer than kMaxSampleLineBytes (a reset text no service sends) is not
// written.
std::optional<Failure> appendSample(int dirFd, const HistorySample& sample);

struct HistoryRead {
  std::vector<HistorySample> samples;  // oldest first
  std::optional<Failure> problem;      // why a file that is there cannot be read
};

// What a reader keeps: the samples fetched at or after `since` that
// `wanted` takes (all when it is empty), and the latest one fetched before
// `since` (the figures in effect then) that `enough` takes (the latest of
// all when it is empty).
// Samples fetched after `until` (the current clock when it is empty) are
// left out: they were written under a clock that was ahead.
struct HistoryQuery {
  std::int64_t since = 0;
  std::function<bool(std::int64_t fetchedAt)> wanted;
  std::function<bool(const HistorySample&)> enough;
  std::optional<std::int64_t> until = std::nullopt;
};

// Reads from the end of the file only as far back as the query needs, and
// never more than its last 16 MiB. A later version's file is read when it
// says this program may.
HistoryRead readHistory(int dirFd, const HistoryQuery& query);
inline HistoryRead readHistorySince(int dirFd, std::int64_t since,
                                    std::optional<std::int64_t> until = std::nullopt) {
  return readHistory(dirFd, HistoryQuery{since, {}, {}, until});
}

// Hands `take` every sample of the file in the file's order, holding none
// of them: a whole history in bounded memory. Nothing when there is no
// file; a failure when it cannot be read, or is a later version's that
// this program cannot read.
std::optional<Failure> eachSample(int dirFd, const std::function<void(HistorySample)>& take);

// Why the history file in the directory takes no sample of this program's,
// when it is a later version's; nothing when it is not (or is not there).
std::optional<Failure> laterHistory(int dirFd);

#endif  // ZENTOR_USAGE_STATUS_HISTORY_HISTORY_H_
