#ifndef ZENTOR_USAGE_STATUS_FORMS_VIEW_H_
#define ZENTOR_USAGE_STATUS_FORMS_VIEW_H_

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/time_format.h"
#include "record/usage.h"
#include "status/cache/request_timing.h"
#include "status/history/backtest.h"
#include "status/history/plan.h"
#include "status/history/sample.h"
#include "status/history/week_profile_file.h"

// What the companion knows when it prints: the newest attempt's record (a
// failed attempt of the child becomes a stale record with our own error
// text) and the newest fresh one, which may be the same.
struct StatusView {
  std::optional<Usage> Latest;
  std::optional<Usage> LastFresh;
  // Where each window's reset stood before its period last moved, as the
  // alerts remember it (five-hour first; empty: it never moved).
  std::array<std::string, 2> PreviousResetsAt;
  Instant NextRequestAt;  // earliest moment a request may be made
  NextRequestReason NextRequestWhy = NextRequestReason::Now;  // what sets that moment
  // What went wrong on the way that did not stop the output: the cache
  // directory, its file or lock, the history, the notifier, the background
  // worker. Joined only by the forms that show it.
  std::vector<Failure> Problems;
  // What each program's main passes on (zentor-usage-status to standard
  // error, the live view to its screen): what zentor-usage wrote to its
  // standard error, the refused directories, a notice that was not sent.
  std::vector<Failure> Said;
  // Whether the form reads the history (for a pace or a sparkline); then
  // History holds the end of it they are drawn from, oldest first (empty
  // when there is none yet).
  bool ReadsHistory = false;
  std::vector<HistorySample> History;
  // The user's week and which pace each window takes, when the cache holds
  // one; read with the history.
  std::optional<WeekPaceChoice> WeekPace;
  // What the back-test of the whole history gives each projection as its
  // range, read with the history (none without enough past windows).
  PaceErrors PaceRanges;
  // Whether it shows the sessions left, and the cost they follow from as
  // the cache directory keeps it; without a current one History reaches
  // back the weeks it is learned from (sessionsHistorySince).
  bool ReadsSessions = false;
  std::optional<SessionCost> KeptSessionCost;
  bool NoCache = false;  // no directory could hold the cache, so every call asks
  // The directory the cache was read from, as given or found (empty with
  // none): -wait looks at its file's stamp for figures others store.
  std::string CacheDir;
  // This call's fresh figures are missing from the history, and why (also
  // among Problems): the short lines say so, main tells standard error.
  std::optional<Failure> HistoryUnwritten;
};

#endif  // ZENTOR_USAGE_STATUS_FORMS_VIEW_H_
