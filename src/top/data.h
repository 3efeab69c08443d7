#ifndef ZENTOR_USAGE_TOP_DATA_H_
#define ZENTOR_USAGE_TOP_DATA_H_

#include <string>
#include <vector>

#include "core/time_format.h"
#include "status/forms/shown.h"
#include "status/history/sample.h"
#include "status/turn.h"

// All the live view takes from the companion's engine: a turn at the shared
// cache (a request only when one is due, under its lock and rules), and
// the history, read again only when the cache's figures or the range
// changed.
struct TopData {
  StatusView view;  // its History holds the range's samples, oldest first
  std::string historyProblem;
  std::string readFor;  // which figures and range `history` was read for
};

// One turn. `refresh` asks now unless a rate limit's delay runs.
void takeTopTurn(TopData& data, const StatusOptions& options, const std::string& self,
                 int rangeDays, bool refresh);

// The seconds a rate limit still asks to wait; 0 when none runs.
std::int64_t rateLimitWait(const StatusView& view, Instant now);

#endif  // ZENTOR_USAGE_TOP_DATA_H_
