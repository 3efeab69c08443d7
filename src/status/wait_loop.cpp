#include "status/wait_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "status/cache/cache_dir.h"
#include "status/os/file_stamp.h"
#include "status/os/stop_signals.h"
#include "status/turn.h"
#include "status/wait_decision.h"
#include "status/wait_line.h"

namespace {

using Clock = std::chrono::steady_clock;

// The longest sleep: the countdown's step, and how soon figures another
// caller stored are seen.
constexpr std::int64_t kStepMs = 1000;
// The least time between two turns, however the figures read: a turn that
// could not ask (the lock stayed held) is not taken again at once.
constexpr auto kTurnSpacing = std::chrono::milliseconds(kStepMs);

FileStamp cacheStamp(const StatusView& view) {
  if (view.CacheDir.empty()) return FileStamp{};
  return fileStampOf(view.CacheDir + "/" + kCacheFileName);
}

std::int64_t msUntil(Instant until, Instant now) {
  if (!(now < until)) return 0;
  const std::int64_t seconds = until.seconds - now.seconds;
  if (seconds > 3600) return 3600 * 1000;  // far beyond a step, and no overflow
  return seconds * 1000 + (until.nanos - now.nanos) / 1'000'000;
}

std::int64_t msOf(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

void addSaid(std::vector<Failure>& said, const std::vector<Failure>& more) {
  for (const Failure& f : more) {
    if (std::find(said.begin(), said.end(), f) == said.end()) said.push_back(f);
  }
}

struct Waiting {
  StatusOptions turn;  // the options of each turn
  const std::string& self;
  StatusView view;
  FileStamp stamp;
  Clock::time_point lastTurn;
  std::vector<Failure> said;
};

void takeOne(Waiting& w) {
  w.view = takeTurn(w.turn, w.self);
  // -refresh asks once, at the start; later turns ask only when due.
  w.turn.refresh = false;
  w.lastTurn = Clock::now();
  w.stamp = cacheStamp(w.view);
  addSaid(w.said, w.view.Said);
}

WaitEnd ended(Waiting& w, const WaitShow& show, bool gaveUp, std::string holding) {
  if (show) show("");
  w.view.Said = std::move(w.said);
  return WaitEnd{std::move(w.view), gaveUp, std::move(holding)};
}

}  // namespace

WaitEnd waitForLimits(const StatusOptions& o, const std::string& self, const WaitShow& show) {
  holdStopSignals();
  const Clock::time_point deadline = o.waitMaxSeconds > 0
                                         ? Clock::now() + std::chrono::seconds(o.waitMaxSeconds)
                                         : Clock::time_point::max();
  const RenderOptions render = renderOptionsOf(o);
  Waiting w{o, self, {}, {}, {}, {}};
  // Its requests are its own to wait for: a detached worker would only
  // leave it to look at the cache.
  w.turn.background = false;
  takeOne(w);
  for (;;) {
    if (stopSignal() != 0) {
      if (show) show("");
      endByStopSignal();
    }
    const Instant now = currentInstant();
    const WaitDecision d = waitDecision(w.view, o.waitBelow, now);
    if (d.hold == WaitHold::Free) return ended(w, show, false, {});
    const Clock::time_point clock = Clock::now();
    if (clock >= deadline) return ended(w, show, true, waitLine(d, w.view, now, render));
    const bool due = !(now < d.until) && clock - w.lastTurn >= kTurnSpacing;
    // Someone else's figures: read at once, with no request of our own
    // unless the engine finds one due.
    if (due || !(cacheStamp(w.view) == w.stamp)) {
      takeOne(w);
      continue;
    }
    if (show) show(waitLine(d, w.view, now, render));
    std::int64_t ms = std::min(kStepMs, msUntil(d.until, now));
    if (ms <= 0) ms = msOf(kTurnSpacing - (clock - w.lastTurn));
    if (deadline != Clock::time_point::max()) ms = std::min(ms, msOf(deadline - clock) + 1);
    sleepUnlessStopped(std::max<std::int64_t>(ms, 10));
  }
}
