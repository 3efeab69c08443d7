#include "status/cache/shared_request.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "record/usage_json.h"
#include "status/cache/cache_lock.h"
#include "status/cache/query_child.h"
#include "status/history/history.h"
#include "status/history/history_line.h"
#include "status/history/pace_errors_file.h"
#include "status/history/session_cost_file.h"
#include "status/history/week_profile_file.h"
#include "status/os/file_stamp.h"
#include "status/os/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

// A waiter gives the caller that asks a little longer than that caller
// gives its child, so in the ordinary case it sees the answer.
constexpr std::int64_t kWaiterSlackMs = 250;

// The cache after one more attempt, and what its child said.
Outcome askOnce(const std::optional<CacheContents>& before, const RequestOptions& o) {
  const Instant start = currentInstant();
  // Seen before the request, so that a sign-in while it runs counts as new.
  const FileStamp credentials = fileStampOf(credentialsFilePath(homeDirectory()));
  Result<std::string> program =
      chooseProgram(o.program, o.self, std::getenv("PATH"), workingDirectory());
  ChildRecord attempt = failureOf(program) != nullptr
                            ? ChildRecord{errorUsage(*failureOf(program), 0, start), std::nullopt}
                            : requestRecord(valueOf(program), o.timeoutMs);
  Outcome out;
  // Stamped when the attempt ended: its request reached the service before
  // that, so the next one, max-age later, can never arrive closer to it.
  CacheContents after = withAttempt(before, std::move(attempt.record), currentInstant());
  if (attemptKindOf(after.latest.Stale, after.latest.Error) == AttemptKind::SignIn) {
    after.credentials = credentials;
  }
  out.contents = std::move(after);
  if (attempt.said) out.said.push_back(std::move(*attempt.said));
  return out;
}

// Where an attempt's wait falls in the spread: the same for every call
// that reads it, different for machines whose attempts ended apart.
std::int32_t spreadPermilleOf(Instant attemptedAt) {
  std::uint64_t x = static_cast<std::uint64_t>(attemptedAt.seconds) * 1'000'000'007ULL +
                    static_cast<std::uint64_t>(attemptedAt.nanos);
  // splitmix64's finalizer: nearby moments land far apart.
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return static_cast<std::int32_t>(x % 1000);
}

// The resets the fresh figures of `u` announce after their own fetch.
std::vector<Instant> knownResets(const Usage& u) {
  std::vector<Instant> resets;
  const Instant fetched = fetchedInstant(u);
  for (const std::optional<Window>* w : {&u.FiveHour, &u.SevenDay}) {
    if (!*w) continue;
    const std::optional<Instant> reset = parseRFC3339((*w)->ResetsAt);
    if (reset && fetched < *reset) resets.push_back(*reset);
  }
  return resets;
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
Outcome askAndStore(int dirFd, const CacheRead& locked, const RequestOptions& o,
                    const std::optional<AlertsElsewhere>& elsewhere) {
  removeLeftovers(dirFd, {kCacheFileName, kHistoryFileName, kPaceErrorsFileName,
                          kSessionCostFileName, kWeekProfileFileName});
  Outcome out = askOnce(locked.contents, o);
  carryAlerts(*out.contents, locked.contents, elsewhere);
  const std::optional<Failure> unstored = writeCacheFile(dirFd, *out.contents);
  note(out, unstored);
  // Only this holder of the lock, who made the fresh request, writes it,
  // and only once it is stored: unstored, the next call asks again.
  if (!unstored && !out.contents->latest.Stale) {
    const HistorySample fresh = sampleOf(out.contents->latest);
    out.historyUnwritten = appendSample(dirFd, fresh);
    note(out, out.historyUnwritten);
    if (!out.historyUnwritten) {
      note(out, refreshPaceErrors(dirFd, fresh, currentInstant().seconds));
      // Once a day; without it the readers learn from the history themselves.
      note(out, keepSessionCost(dirFd, fetchedInstant(out.contents->latest).seconds));
      // Once a day, beside the history it learns from.
      note(out, refreshWeekProfile(dirFd, fresh.fetchedAt));
    }
  }
  return out;
}

}  // namespace

void note(Outcome& out, const std::optional<Failure>& f) {
  if (f) out.problems.push_back(*f);
}

LastAttempt lastAttemptOf(const CacheContents& c, const FileStamp* credentialsNow) {
  LastAttempt a;
  a.endedAt = c.attemptedAt;
  a.stale = c.latest.Stale;
  a.retryAfter = c.latest.RetryAfter;
  a.kind = attemptKindOf(c.latest.Stale, c.latest.Error);
  a.streak = a.stale ? std::max<std::int64_t>(c.streak, 1) : 0;
  if (!a.stale) a.resets = knownResets(c.latest);
  a.signedInSince = a.kind == AttemptKind::SignIn && c.credentials && credentialsNow != nullptr &&
                    !(*credentialsNow == *c.credentials);
  a.spreadPermille = spreadPermilleOf(c.attemptedAt);
  return a;
}

std::optional<LastAttempt> lastAttempt(const std::optional<CacheContents>& c) {
  if (!c) return std::nullopt;
  if (!c->latest.Stale || !c->credentials ||
      attemptKindOf(true, c->latest.Error) != AttemptKind::SignIn) {
    return lastAttemptOf(*c, nullptr);
  }
  const FileStamp now = fileStampOf(credentialsFilePath(homeDirectory()));
  return lastAttemptOf(*c, &now);
}

std::int64_t lockWaitMs(std::int64_t timeoutMs) {
  return boundedMs(timeoutMs) + kChildGraceMs + kWaiterSlackMs;
}

Outcome requestShared(int dirFd, const CacheRead& seen, const RequestOptions& o,
                      const std::optional<AlertsElsewhere>& elsewhere) {
  if (dirFd < 0) return askOnce(seen.contents, o);
  const auto waitStart = Clock::now();
  Result<CacheLock> lock =
      lockCache(dirFd, waitStart + std::chrono::milliseconds(lockWaitMs(o.timeoutMs)));
  if (const Failure* f = failureOf(lock)) {
    if (f->code == FailureCode::CacheStayedLocked) return afterWaiting(dirFd, seen);
    // The directory was checked for this just before; without the lock
    // callers cannot agree, and asking anyway is how requests pile up.
    Outcome out{seen.contents, {*f}, {}, std::nullopt};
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
    Outcome out{locked.contents, {}, {}, std::nullopt};
    note(out, locked.problem);
    return out;
  }
  return askAndStore(dirFd, locked, o, elsewhere);
}
