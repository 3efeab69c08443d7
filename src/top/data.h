#ifndef ZENTOR_USAGE_TOP_DATA_H_
#define ZENTOR_USAGE_TOP_DATA_H_

#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/time_format.h"
#include "status/cache/request_timing.h"
#include "status/forms/shown.h"
#include "status/history/sample.h"
#include "status/turn.h"

// All the live view takes from the companion's engine: the shared cache as
// it is, and the history, read again only when the cache's figures or the
// range changed. Requests are the engine's turns too, made beside the
// screen (top/request_worker).
struct TopData {
  StatusView view;  // no history: that is `history`
  std::optional<LastAttempt> lastAttempt;
  std::vector<HistorySample> history;  // the range's samples, oldest first
  std::string historyProblem;
  std::optional<WeekPaceChoice> weekPace;  // read with the history
  PaceErrors paceRanges;                   // read with `history`
  std::string readFor;                     // which figures and range `history` was read for
  std::vector<Failure> lastRequest;        // what the latest request's turn had to say
};

// The cache as it is now; no request.
void lookAtTopData(TopData& data, const StatusOptions& options, int rangeDays);

// Whether a request is due for the figures looked at, under the options'
// policy; `refresh` as -refresh asks.
bool requestDueNow(const TopData& data, const StatusOptions& options, bool refresh, Instant now);

// The figures as shown, their paces drawn from the history kept here.
Shown shownOf(const TopData& data, Instant now);

// Every problem there is, each once, on one line: the cache's, the
// history's, and what the latest request said (its child's own words
// among them).
std::string problemsOf(const TopData& data);

#endif  // ZENTOR_USAGE_TOP_DATA_H_
