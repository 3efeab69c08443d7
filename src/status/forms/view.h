#ifndef ZENTOR_USAGE_STATUS_FORMS_VIEW_H_
#define ZENTOR_USAGE_STATUS_FORMS_VIEW_H_

#include <optional>
#include <string>
#include <vector>

#include "core/time_format.h"
#include "record/usage.h"
#include "status/history/sample.h"

// What the companion knows when it prints: the newest attempt's record (a
// failed attempt of the child becomes a stale record with our own error
// text) and the newest fresh one, which may be the same.
struct StatusView {
  std::optional<Usage> Latest;
  std::optional<Usage> LastFresh;
  Instant NextRequestAt;   // earliest moment a request may be made
  std::string CacheError;  // why the cache could not be used or written; empty when it served
  // Whether the form shows a pace or a sparkline; then History holds the end
  // of the history they are drawn from, oldest first (empty when there is
  // none yet).
  bool ShowsPace = false;
  std::vector<HistorySample> History;
  bool NoCache = false;  // no directory could hold the cache, so every call asks
};

#endif  // ZENTOR_USAGE_STATUS_FORMS_VIEW_H_
