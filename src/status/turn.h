#ifndef ZENTOR_USAGE_STATUS_TURN_H_
#define ZENTOR_USAGE_STATUS_TURN_H_

#include <cstdint>
#include <optional>
#include <string>

#include "status/cache/request_timing.h"
#include "status/forms/form_table.h"
#include "status/forms/view.h"
#include "status/history/history.h"
#include "status/history/week_profile_file.h"
#include "status/options.h"

// One call's turn, for every front end: whether to ask (or wait for whoever
// asks), the alerts, the history and the view to print.

// What to print: the cache as it is, or after the request this call made or
// waited for. Never fails; what went wrong on the way is in the view's
// Problems. `self` is this program's path, where zentor-usage is looked for
// first.
StatusView takeTurn(const StatusOptions& options, const std::string& self);

// The turn of a front end that asks beside what it shows (the live view):
// the cache as it is, no request made or waited for, and its newest
// attempt, from which requestDue tells when to take a turn that asks. No
// history is read: the front end reads what it draws (keptHistory).
struct CacheLook {
  StatusView view;
  std::optional<LastAttempt> lastAttempt;
};
CacheLook lookAtCache(const StatusOptions& o);

// The history kept in the cache directory the options choose, fetched at or
// after `since` (with the sample in effect then), its outside text made
// visible; no request, and no directory is made. The problem says which
// directories were refused or why the file could not be read.
HistoryRead keptHistory(const StatusOptions& o, std::int64_t since);

// The week profile kept in the first cache directory the options choose
// that holds one, read as keptHistory reads the history.
std::optional<WeekPaceChoice> keptWeekProfile(const StatusOptions& o);
// The ranges the back-test gave the projections, as kept beside the
// history in the directory the options choose; none when there is no such
// file.
PaceErrors keptPaceErrors(const StatusOptions& o);

// How the options ask the figures to be drawn; ASCII under a locale that is
// not UTF-8.
RenderOptions renderOptionsOf(const StatusOptions& o);

// -history: what the file holds of the last -days days, in the form asked
// for; no request. The problem says why it could not all be read.
struct HistoryOutput {
  std::string text;
  std::optional<Failure> problem;
};
HistoryOutput historyOutput(const StatusOptions& options, const RenderOptions& render);

#endif  // ZENTOR_USAGE_STATUS_TURN_H_
