#ifndef ZENTOR_USAGE_STATUS_WAIT_LOOP_H_
#define ZENTOR_USAGE_STATUS_WAIT_LOOP_H_

#include <functional>
#include <string>

#include "status/forms/view.h"
#include "status/options.h"

// -wait: turns through the engine, and sleeps between them, until every
// window stands below -wait-below. It asks no more than any call may: the
// turns share the cache's one request, its lock and its retry delays, and
// come when the window that holds the wait back resets, when the engine
// would ask again, or when another caller stored figures.

// The exit status when -wait-max passes first (EX_TEMPFAIL: try again later).
inline constexpr int kWaitGaveUpStatus = 75;

struct WaitEnd {
  StatusView view;      // the last turn's, to print; Said holds every turn's, each once
  bool gaveUp = false;  // -wait-max passed first
  std::string holding;  // then what it still waited for, as the terminal's line says it
};

// Draws the terminal's line as it changes (empty: erase it). Null when
// standard error is no terminal: nothing is shown until the wait ends.
using WaitShow = std::function<void(const std::string& line)>;

// Ends the program at once on SIGINT or SIGTERM, with the line erased, as
// the signal would have ended it; a request under way is first stored, so
// no lock is held and no temporary file is left.
WaitEnd waitForLimits(const StatusOptions& o, const std::string& self, const WaitShow& show);

#endif  // ZENTOR_USAGE_STATUS_WAIT_LOOP_H_
