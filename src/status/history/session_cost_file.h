#ifndef ZENTOR_USAGE_STATUS_HISTORY_SESSION_COST_FILE_H_
#define ZENTOR_USAGE_STATUS_HISTORY_SESSION_COST_FILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/format_version.h"
#include "status/history/plan.h"

// The cost of a five-hour window to the week, learned from weeks of history,
// kept beside it so that a call showing the sessions left reads one small
// file instead of those weeks. The caller that appends to the history (it
// holds the cache's lock) learns it again once a day; a reader without a
// current one learns it from the history itself.

inline constexpr const char* kSessionCostFileName = "session_cost";
inline constexpr std::string_view kSessionCostFormatName = "zentor-usage-status session cost";
inline constexpr FormatVersions kSessionCostVersions{1, 1};

struct KeptSessionCost {
  std::int64_t learnedAt = 0;  // the fetch of the newest sample it was learned with
  SessionCost cost;
};

std::string encodeSessionCost(const KeptSessionCost& kept);

// What the file says: the cost when it is ours to read, and whether it is a
// later version's, which this program never replaces.
struct SessionCostRead {
  std::optional<KeptSessionCost> kept;
  bool newer = false;
};
SessionCostRead decodeSessionCost(std::string_view text);

// A kept cost stands in for the history for a day after it was learned.
constexpr bool sessionCostCurrent(std::int64_t learnedAt, std::int64_t fetched) {
  return learnedAt <= fetched && fetched - learnedAt < kDaySeconds;
}

// The file's cost when it is current for a record fetched at `fetched`.
std::optional<SessionCost> currentSessionCost(int dirFd, std::int64_t fetched);

// For the caller that just appended the sample fetched at `fetched`: learns
// the cost from the history and keeps it, unless the file's is current or a
// later version's. The failure says why the history could not be read or
// the file written.
std::optional<Failure> keepSessionCost(int dirFd, std::int64_t fetched);

#endif  // ZENTOR_USAGE_STATUS_HISTORY_SESSION_COST_FILE_H_
