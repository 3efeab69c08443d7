#ifndef ZENTOR_USAGE_STATUS_WAIT_DECISION_H_
#define ZENTOR_USAGE_STATUS_WAIT_DECISION_H_

#include <cstdint>

#include "core/time_format.h"
#include "status/cache/request_timing.h"
#include "status/forms/view.h"
#include "status/history/sample.h"

// What -wait waits for: a pure function of the view's figures, the level
// every window must stand below, and `now`.

enum class WaitHold {
  Free,        // every window stands below the level (one not reported counts as free)
  Window,      // a window at or above the level, until its reset
  NewFigures,  // a window reset (or its reset is not a date): its figures are asked for
  NoFigures,   // no figures at all yet: asked for as the backoff allows
};

struct WaitDecision {
  WaitHold hold = WaitHold::Free;
  // The window that holds it back (Window, NewFigures): of two, the one
  // whose reset comes last, for both must be below the level.
  WindowKind window = WindowKind::FiveHour;
  std::int64_t utilization = 0;
  Instant resetAt;  // Window: the reset waited for
  // When to take the next turn: a little after the reset, when the
  // engine asks for the new window's figures, or the view's next request.
  Instant until;
  NextRequestReason why =
      NextRequestReason::Now;  // what sets `until` after a reset or without figures
};

// How long after a reset the loop looks again: when the engine begins to
// ask for the new window (request_timing's kAfterReset).
inline constexpr std::int64_t kWaitAfterReset = kAfterReset;

// `below` is -wait-below, 1 to 100. The figures are the newest fresh ones,
// stale or not. A window at the level whose reset has passed needs its new
// figures before the wait can end: a reset can move later.
WaitDecision waitDecision(const StatusView& view, std::int64_t below, Instant now);

#endif  // ZENTOR_USAGE_STATUS_WAIT_DECISION_H_
