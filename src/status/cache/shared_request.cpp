#include "status/cache/shared_request.h"

#include <chrono>
#include <cstdlib>
#include <utility>

#include "record/usage_json.h"
#include "status/cache/cache_lock.h"
#include "status/cache/query_child.h"
#include "status/history/history.h"
#include "status/history/history_line.h"
#include "status/os/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// A waiter gives the caller that asks a little longer than that caller
// gives its child, so in the ordinary case it sees the answer.
constexpr std::int64_t kWaiterSlackMs = 250;

// The cache after one more attempt.
CacheContents askOnce(const std::optional<CacheContents>& before, const RequestOptions& o) {
  const Instant start = currentInstant();
  Result<std::string> program =
      chooseProgram(o.program, o.self, std::getenv("PATH"), workingDirectory());
  Usage attempt = failureOf(program) != nullptr ? errorUsage(*failureOf(program), 0, start)
                                                : requestRecord(valueOf(program), o.timeoutMs);
  // Stamped when the attempt ended: its request reached the service before
  // that, so the next one, max-age later, can never arrive closer to it.
  return withAttempt(before, std::move(attempt), currentInstant());
}

std::int64_t generationOf(const std::optional<CacheContents>& c) { return c ? c->generation : -1; }

// The lock could not be had in time: whoever held it may have stored an
// answer, which is ours too.
Outcome afterWaiting(int dirFd, const CacheRead& seen) {
  Outcome out;
  CacheRead now = readCacheFile(dirFd);
  if (generationOf(now.contents) != generationOf(seen.contents)) {
    out.contents = now.contents;
  } else {
    out.contents = seen.contents;
    note(out, seen.problem);
  }
  return out;
}

// As the holder of the lock: asks, stores, and adds a fresh answer to the
// history.
Outcome askAndStore(int dirFd, const CacheRead& locked, const RequestOptions& o) {
  Outcome out;
  removeLeftovers(dirFd, {kCacheFileName, kHistoryFileName});
  out.contents = askOnce(locked.contents, o);
  const std::optional<Failure> unstored = writeCacheFile(dirFd, *out.contents);
  note(out, unstored);
  // Only this holder of the lock, who made the fresh request, writes it,
  // and only once it is stored: unstored, the next call asks again.
  if (!unstored && !out.contents->latest.Stale) {
    out.historyUnwritten = appendSample(dirFd, sampleOf(out.contents->latest));
    note(out, out.historyUnwritten);
  }
  return out;
}

}  // namespace

void note(Outcome& out, const std::optional<Failure>& f) {
  if (f) out.problems.push_back(*f);
}

std::optional<LastAttempt> lastAttempt(const std::optional<CacheContents>& c) {
  if (!c) return std::nullopt;
  return LastAttempt{c->attemptedAt, c->latest.Stale, c->latest.RetryAfter};
}

std::int64_t lockWaitMs(std::int64_t timeoutMs) {
  return boundedMs(timeoutMs) + kChildGraceMs + kWaiterSlackMs;
}

Outcome requestShared(int dirFd, const CacheRead& seen, const RequestOptions& o) {
  if (dirFd < 0) return Outcome{askOnce(seen.contents, o), {}, std::nullopt};
  const auto waitStart = Clock::now();
  Result<CacheLock> lock =
      lockCache(dirFd, waitStart + std::chrono::milliseconds(lockWaitMs(o.timeoutMs)));
  if (const Failure* f = failureOf(lock)) {
    if (*f == kCacheStayedLocked) return afterWaiting(dirFd, seen);
    // The directory was checked for this just before; without the lock
    // callers cannot agree, and asking anyway is how requests pile up.
    Outcome out{seen.contents, {*f}, std::nullopt};
    note(out, seen.problem);
    return out;
  }
  const CacheRead& locked = valueOf(lock).locked;
  const bool someoneAsked = generationOf(locked.contents) != generationOf(seen.contents) ||
                            !requestDue(lastAttempt(locked.contents), o.policy, currentInstant());
  // When the holder we waited for stored nothing (it was killed, say), a
  // request of our own now would overrun the wait this caller promises;
  // the next call asks.
  const bool waitedLong = Clock::now() - waitStart > std::chrono::milliseconds(kWaiterSlackMs);
  if (someoneAsked || waitedLong) {
    // Someone asked while we waited: their answer is ours too.
    Outcome out{locked.contents, {}, std::nullopt};
    note(out, locked.problem);
    return out;
  }
  return askAndStore(dirFd, locked, o);
}
