/*
 * Makes alert announcements happen once among callers that share the cache. claimAlerts first
 * decides without the lock and stops when the state would not change. Otherwise it takes the lock,
 * decides again on the locked contents and writes the new state before handing back the events.
 * releaseClaim is called after a failed delivery: under the lock, releaseAlerts undoes the claim,
 * the cache is rewritten, and a suffix reports whether another try follows.
 */
#include "status/cache/alert_claim.h"

#include <chrono>

#include "status/alerts/notifier.h"
#include "status/cache/cache_lock.h"

namespace {

// A caller making a request holds the lock that long; the next call claims
// what this one could not.
std::chrono::steady_clock::time_point claimDeadline() {
  // A deadline two seconds from now, the notifier's own time limit.
  return std::chrono::steady_clock::now() + std::chrono::seconds(kNotifierDeadlineSeconds);
}

}  // namespace

std::vector<AlertEvent> claimAlerts(int dirFd, Outcome& out,
                                    const std::vector<std::int64_t>& notifyAt,
                                    std::int64_t unusedWithin) {
  const std::optional<AlertState> known = out.contents ? out.contents->alerts : std::nullopt;
  const std::optional<Usage> lastFresh =
      out.contents ? out.contents->lastFresh : std::optional<Usage>();
  // This decision is made without the lock and used only as a test; the one that counts is made
  // again under the lock.
  if (decideAlerts(known, lastFresh, notifyAt, currentInstant(), unusedWithin).state == known) {
    return {};
  }
  Result<CacheLock> lock = lockCache(dirFd, claimDeadline());
  if (const Failure* f = failureOf(lock)) {
    // A lock held by another caller for the whole wait is no problem to report, since a later call
    // claims what is still due.
    if (f->code != FailureCode::CacheStayedLocked)
      out.problems.push_back(wrapFailure("alerts cannot be claimed: ", *f));
    return {};
  }
  CacheRead& locked = std::get<CacheLock>(lock).locked;
  if (!locked.contents) return {};
  // The locked contents may differ from those read earlier, because another caller can claim the
  // same events in between.
  AlertDecision d = decideAlerts(locked.contents->alerts, locked.contents->lastFresh, notifyAt,
                                 currentInstant(), unusedWithin);
  // out takes the locked contents even when nothing changes, so it holds what this claim was
  // decided on.
  out.contents = locked.contents;
  if (d.state != locked.contents->alerts) {
    out.contents->alerts = d.state;
    if (std::optional<Failure> f = writeCacheFile(dirFd, *out.contents)) {
      // Unremembered, a notice would come again with every call.
      out.problems.push_back(wrapFailure("alerts cannot be remembered, so none is sent: ", *f));
      return {};
    }
  }
  // Events are handed back only once their state has been written, so no other caller claims them
  // again.
  return std::move(d.events);
}

std::string releaseClaim(int dirFd, const std::vector<AlertEvent>& claimed,
                         const std::vector<std::int64_t>& notifyAt) {
  Result<CacheLock> lock = lockCache(dirFd, claimDeadline());
  // The returned texts begin with "; " to follow the delivery failure's own reason.
  if (const Failure* f = failureOf(lock)) return "; it is not sent again: " + f->text;
  CacheRead& locked = std::get<CacheLock>(lock).locked;
  if (!locked.contents) return "; it is not sent again: the cache is gone";
  AlertRelease r = releaseAlerts(locked.contents->alerts, claimed, notifyAt);
  if (r.state != locked.contents->alerts) {
    locked.contents->alerts = r.state;
    if (std::optional<Failure> f = writeCacheFile(dirFd, *locked.contents)) {
      return "; it is not sent again: " + f->text;
    }
  }
  if (r.triesAgain) return "; the next call tries again";
  if (r.givenUp) return "; given up after " + std::to_string(kNoticeTries) + " tries";
  return {};
}
