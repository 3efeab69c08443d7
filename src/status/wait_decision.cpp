#include "status/wait_decision.h"

#include <optional>

#include "record/usage.h"
#include "status/forms/shown.h"

namespace {

// The figures a wait goes by: the newest fresh ones, whether or not an
// attempt failed since.
const Usage* figuresOf(const StatusView& view) {
  if (view.LastFresh && !view.LastFresh->Stale) return &*view.LastFresh;
  if (view.Latest && !view.Latest->Stale) return &*view.Latest;
  return nullptr;
}

Instant laterBy(Instant t, std::int64_t seconds) { return Instant{t.seconds + seconds, t.nanos}; }

Instant latestOf(Instant a, Instant b) { return a < b ? b : a; }

}  // namespace

WaitDecision waitDecision(const StatusView& view, std::int64_t below, Instant now) {
  WaitDecision d;
  const Usage* figures = figuresOf(view);
  if (figures == nullptr) {
    d.hold = WaitHold::NoFigures;
    d.until = view.NextRequestAt;
    d.why = view.NextRequestWhy;
    return d;
  }
  std::optional<WaitDecision> held;   // by a window until its reset
  std::optional<WaitDecision> asked;  // for a window's new figures
  for (WindowKind kind : kWindowKinds) {
    const std::optional<Window>& window =
        kind == WindowKind::FiveHour ? figures->FiveHour : figures->SevenDay;
    const WindowShown w = showWindow(window, now);
    // Below the level it stays below after a reset too, moved or not.
    if (!w.present || w.utilization < below) continue;
    WaitDecision one;
    one.window = kind;
    one.utilization = w.utilization;
    if (w.resetInstant && !w.expired) {
      one.hold = WaitHold::Window;
      one.resetAt = *w.resetInstant;
      // Never before the engine would ask: a retry delay may run past the reset.
      one.until = latestOf(laterBy(*w.resetInstant, kWaitAfterReset), view.NextRequestAt);
      if (!held || held->resetAt < one.resetAt) held = one;
    } else if (!asked) {
      one.hold = WaitHold::NewFigures;
      one.until = view.NextRequestAt;
      one.why = view.NextRequestWhy;
      asked = one;
    }
  }
  if (held) return *held;
  if (asked) return *asked;
  return d;
}
