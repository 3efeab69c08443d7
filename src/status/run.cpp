#include "status/run.h"

#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "core/output.h"
#include "core/text.h"
#include "record/usage_json.h"
#include "status/alert_notice.h"
#include "status/alerts.h"
#include "status/background.h"
#include "status/cache_dir.h"
#include "status/charset.h"
#include "status/child.h"
#include "status/command_line.h"
#include "status/history.h"
#include "status/history_line.h"
#include "status/notifier.h"
#include "status/outside_text.h"
#include "status/pace.h"
#include "status/platform.h"
#include "status/refresh.h"

namespace {

using Clock = std::chrono::steady_clock;

// A waiter gives the caller that asks a little longer than that caller
// gives its child, so in the ordinary case it sees the answer.
constexpr std::int64_t kWaiterSlackMs = 250;

std::string workingDirectory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1 << 20)) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string absolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  return workingDirectory() + "/" + path;
}

// The cache after one more attempt.
CacheContents askOnce(const std::optional<CacheContents>& before, const StatusOptions& o,
                      const std::string& self) {
  const Instant start = currentInstant();
  Result<std::string> program =
      chooseProgram(o.program, self, std::getenv("PATH"), workingDirectory());
  Usage attempt = failureOf(program) != nullptr ? errorUsage(*failureOf(program), 0, start)
                                                : requestRecord(valueOf(program), o.timeoutMs);
  // Stamped when the attempt ended: its request reached the service before
  // that, so the next one, max-age later, can never arrive closer to it.
  return withAttempt(before, std::move(attempt), currentInstant());
}

std::optional<LastAttempt> lastAttempt(const std::optional<CacheContents>& c) {
  if (!c) return std::nullopt;
  return LastAttempt{c->attemptedAt, c->latest.Stale, c->latest.RetryAfter};
}

std::int64_t generationOf(const std::optional<CacheContents>& c) { return c ? c->generation : -1; }

// The cache after this call's turn, and what went wrong with it.
struct Outcome {
  std::optional<CacheContents> contents;
  std::vector<std::string> problems;
};

void note(Outcome& out, const std::optional<Failure>& f) {
  if (f) out.problems.push_back(f->text);
}

// A later turn's cache replaces ours; its problems add to ours.
void absorb(Outcome& out, Outcome later) {
  out.contents = std::move(later.contents);
  out.problems.insert(out.problems.end(), later.problems.begin(), later.problems.end());
}

// Makes the due request, or waits for whoever makes it. Only the holder of
// the lock asks; a caller that waited reads what the holder stored.
Outcome requestShared(int dirFd, const CacheRead& seen, const StatusOptions& o,
                      const std::string& self) {
  Outcome out;
  out.contents = seen.contents;
  if (dirFd < 0) {
    out.contents = askOnce(seen.contents, o, self);
    return out;
  }
  Result<int> lock = openLockFile(dirFd);
  if (const Failure* f = failureOf(lock)) {
    // The directory was checked for this just before; without the lock
    // callers cannot agree, and asking anyway is how requests pile up.
    out.problems.push_back(f->text);
    note(out, seen.problem);
    return out;
  }
  const int lockFd = valueOf(lock);
  const auto waitStart = Clock::now();
  const auto deadline = waitStart + std::chrono::milliseconds(boundedMs(o.timeoutMs) +
                                                              kChildGraceMs + kWaiterSlackMs);
  if (!lockUntil(lockFd, deadline)) {
    close(lockFd);
    CacheRead now = readCacheFile(dirFd);
    if (generationOf(now.contents) != generationOf(seen.contents)) {
      out.contents = now.contents;
    } else {
      note(out, seen.problem);
    }
    return out;
  }
  CacheRead locked = readCacheFile(dirFd);
  const RefreshPolicy policy{o.maxAgeSeconds, o.refresh};
  if (generationOf(locked.contents) != generationOf(seen.contents) ||
      !requestDue(lastAttempt(locked.contents), policy, currentInstant())) {
    // Someone asked while we waited: their answer is ours too.
    close(lockFd);
    out.contents = locked.contents;
    note(out, locked.problem);
    return out;
  }
  if (Clock::now() - waitStart > std::chrono::milliseconds(kWaiterSlackMs)) {
    // The holder we waited for stored nothing (it was killed, say). A
    // request of our own now would overrun the wait this caller promises;
    // the next call asks.
    close(lockFd);
    out.contents = locked.contents;
    note(out, locked.problem);
    return out;
  }
  removeLeftovers(dirFd, {kCacheFileName, kHistoryFileName});
  out.contents = askOnce(locked.contents, o, self);
  const std::optional<Failure> unstored = writeCacheFile(dirFd, *out.contents);
  note(out, unstored);
  // Only this holder of the lock, who made the fresh request, writes it,
  // and only once it is stored: unstored, the next call asks again.
  if (!unstored && !out.contents->latest.Stale) {
    note(out, appendSample(dirFd, sampleOf(out.contents->latest)));
  }
  close(lockFd);
  return out;
}

// Whether another caller holds the lock right now (it is left free).
bool requestUnderWay(int dirFd) {
  Result<int> lock = openLockFile(dirFd);
  if (failureOf(lock) != nullptr) return false;
  const bool held = flock(valueOf(lock), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(valueOf(lock));
  return held;
}

// What of the history the form shows: a sparkline takes every sample of the
// week; a pace only those it can look back to, and before the day it looks
// back over, the latest that reported a week at all (an older one belongs
// to an earlier week).
HistoryQuery historyQuery(const Usage& fresh, const OutputFormat& format) {
  const std::int64_t fetched = fetchedInstant(fresh).seconds;
  if (formShowsSparklines(format)) return HistoryQuery{fetched - 7 * kDaySeconds, {}, {}};
  return HistoryQuery{paceHistorySince(fetched),
                      [fetched](std::int64_t at) { return paceMayUse(at, fetched); },
                      [](const HistorySample& s) { return s.sevenDay.has_value(); }};
}

std::string joined(const std::vector<std::string>& parts);

// The cache directory a call uses: the chosen one, or when that cannot be
// trusted, or cannot keep what a due request brings, the private fallback,
// so a bad directory never turns every call into a request.
struct CacheChoice {
  int fd = -1;  // -1 when no directory can be used
  std::string path;
  CacheRead seen;        // what it holds, when `policy` was given
  std::string refusals;  // which directories were refused and why
};

// With a `policy`, reads the cache and, when a request is due, makes sure
// the directory can keep its outcome; without one (-history), only trust
// matters.
CacheChoice chooseUsableDir(const StatusOptions& o, const RefreshPolicy* policy) {
  CacheChoice choice;
  std::vector<std::string> refused;
  Result<std::string> chosen =
      chooseCacheDir(o.cacheDir, std::getenv("XDG_CACHE_HOME"), homeDirectory());
  const std::string fallback =
      fallbackCacheDir(std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"), geteuid());
  std::vector<std::string> candidates;
  if (const Failure* f = failureOf(chosen)) {
    refused.push_back(f->text);
  } else {
    candidates.push_back(valueOf(chosen));
  }
  if (candidates.empty() || candidates[0] != fallback) candidates.push_back(fallback);
  for (const std::string& path : candidates) {
    // Reading the history creates no directory: none yet is no history yet.
    struct stat st {};
    if (policy == nullptr && lstat(path.c_str(), &st) != 0 && errno == ENOENT) continue;
    Result<int> opened = openCacheDir(path);
    if (const Failure* f = failureOf(opened)) {
      refused.push_back(f->text);
      continue;
    }
    const int fd = valueOf(opened);
    CacheRead seen;
    if (policy != nullptr) {
      seen = readCacheFile(fd);
      if (requestDue(lastAttempt(seen.contents), *policy, currentInstant())) {
        if (std::optional<Failure> f = checkWritable(fd, path)) {
          close(fd);
          refused.push_back(f->text);
          continue;
        }
      }
    }
    choice.fd = fd;
    choice.path = path;
    choice.seen = std::move(seen);
    break;
  }
  if (!refused.empty()) {
    refused.push_back(choice.fd >= 0 ? "using " + choice.path + " instead"
                                     : "no cache directory can be used, so this call asks");
  }
  choice.refusals = joined(refused);
  return choice;
}

// When each window that reached a level runs out at its pace, for the
// notice; the history is read only when there is something to announce.
void addPace(int dirFd, const Usage& fresh, std::vector<AlertEvent>& events) {
  if (events.empty()) return;
  HistoryRead read = readHistory(dirFd, historyQuery(fresh, OutputFormat{}));
  for (AlertEvent& e : events) {
    if (e.kind != AlertKind::LevelReached) continue;
    const WindowKind kind = e.window == 0 ? WindowKind::FiveHour : WindowKind::SevenDay;
    e.runsOutAt =
        paceOf(e.utilization, e.resetsAt, fetchedInstant(fresh), kind, read.samples).runsOutAt;
  }
}

// What a call claimed to announce: the events, and the notice that tells them.
struct AlertClaim {
  std::vector<AlertEvent> events;
  std::optional<Notice> notice;
};

// Claims what is due to be announced, under the lock, and remembers it in
// the cache before anyone hears of it: of many callers that see the same
// figures, one finds the level new. Figures with nothing new to claim cost
// no lock and no write.
AlertClaim claimAlerts(int dirFd, Outcome& out, const StatusOptions& o) {
  const std::optional<AlertState> known = out.contents ? out.contents->alerts : std::nullopt;
  const std::optional<Usage> lastFresh =
      out.contents ? out.contents->lastFresh : std::optional<Usage>();
  if (decideAlerts(known, lastFresh, o.notifyAt, currentInstant()).state == known) return {};
  Result<int> lock = openLockFile(dirFd);
  if (const Failure* f = failureOf(lock)) {
    out.problems.push_back(wrapFailure("alerts cannot be claimed: ", *f).text);
    return {};
  }
  const int lockFd = valueOf(lock);
  // A caller making a request holds the lock that long; the next call
  // claims what this one could not.
  if (!lockUntil(lockFd, Clock::now() + std::chrono::seconds(kNotifierDeadlineSeconds))) {
    close(lockFd);
    return {};
  }
  CacheRead locked = readCacheFile(dirFd);
  if (!locked.contents) {
    close(lockFd);
    return {};
  }
  AlertDecision d = decideAlerts(locked.contents->alerts, locked.contents->lastFresh, o.notifyAt,
                                 currentInstant());
  out.contents = locked.contents;
  if (d.state != locked.contents->alerts) {
    out.contents->alerts = d.state;
    if (std::optional<Failure> f = writeCacheFile(dirFd, *out.contents)) {
      // Unremembered, a notice would come again with every call.
      close(lockFd);
      out.problems.push_back(
          wrapFailure("alerts cannot be remembered, so none is sent: ", *f).text);
      return {};
    }
  }
  close(lockFd);
  if (out.contents->lastFresh) addPace(dirFd, *out.contents->lastFresh, d.events);
  // Outside text reaches the notifier only once made visible.
  std::vector<AlertEvent> shown = d.events;
  for (AlertEvent& e : shown) e.resetsAtText = visibleText(e.resetsAtText);
  std::optional<Notice> notice = alertNotice(shown, o.showRemaining, currentInstant());
  return AlertClaim{std::move(d.events), std::move(notice)};
}

// Hands a claim whose notice was not delivered back to the cache, so that
// a later call sends it again; says what becomes of it.
std::string releaseClaim(int dirFd, const AlertClaim& claim, const StatusOptions& o) {
  Result<int> lock = openLockFile(dirFd);
  if (const Failure* f = failureOf(lock)) return "; it is not sent again: " + f->text;
  const int lockFd = valueOf(lock);
  if (!lockUntil(lockFd, Clock::now() + std::chrono::seconds(kNotifierDeadlineSeconds))) {
    close(lockFd);
    return "; it is not sent again: the cache stayed locked";
  }
  CacheRead locked = readCacheFile(dirFd);
  if (!locked.contents) {
    close(lockFd);
    return "; it is not sent again: the cache is gone";
  }
  AlertRelease r = releaseAlerts(locked.contents->alerts, claim.events, o.notifyAt);
  std::optional<Failure> unwritten;
  if (r.state != locked.contents->alerts) {
    locked.contents->alerts = r.state;
    unwritten = writeCacheFile(dirFd, *locked.contents);
  }
  close(lockFd);
  if (unwritten) return "; it is not sent again: " + unwritten->text;
  if (r.triesAgain) return "; the next call tries again";
  if (r.givenUp) return "; given up after " + std::to_string(kNoticeTries) + " tries";
  return {};
}

// Claims and sends the notice that is due. Why one was not delivered goes
// to standard error too: a timer with -format none has no other output.
void announceAlerts(int dirFd, Outcome& out, const StatusOptions& o) {
  AlertClaim claim = claimAlerts(dirFd, out, o);
  if (!claim.notice) return;
  Result<std::vector<std::string>> command = notifierCommand(
      o.notifyCommand, *claim.notice, desktopNotifier(), std::getenv("PATH"), workingDirectory());
  std::optional<Failure> failed = failureOf(command) ? std::optional<Failure>(*failureOf(command))
                                                     : sendNotice(valueOf(command));
  if (!failed) return;
  std::string text = wrapFailure("cannot send the notification: ", *failed).text;
  text += releaseClaim(dirFd, claim, o);
  writeAll(STDERR_FILENO, text + "\n");
  out.problems.push_back(std::move(text));
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& p : parts) {
    if (!text.empty()) text += "; ";
    text += p;
  }
  return text;
}

}  // namespace

StatusView statusView(const StatusOptions& o, const std::string& self) {
  Outcome out;
  const RefreshPolicy policy{o.maxAgeSeconds, o.refresh};
  CacheChoice choice = chooseUsableDir(o, &policy);
  if (!choice.refusals.empty()) {
    writeAll(STDERR_FILENO, choice.refusals + "\n");
    out.problems.push_back(choice.refusals);
  }
  const int dirFd = choice.fd;
  const std::string& dirPath = choice.path;
  const CacheRead& seen = choice.seen;
  out.contents = seen.contents;

  if (!requestDue(lastAttempt(seen.contents), RefreshPolicy{o.maxAgeSeconds, o.refresh},
                  currentInstant())) {
    note(out, seen.problem);
  } else if (o.background && dirFd >= 0 && requestUnderWay(dirFd)) {
    // Someone holds the lock: their answer will be in the cache for the
    // next call, so there is nothing for a worker of ours to do.
    note(out, seen.problem);
  } else if (o.background && dirFd >= 0) {
    // The detached worker's own turn at the lock is bounded like ours, and
    // its request after that like any other.
    const std::int64_t limitMs = 2 * (boundedMs(o.timeoutMs) + kChildGraceMs) + kWaiterSlackMs;
    // The worker starts from "/": the paths it is given must not depend on
    // where the caller was.
    StatusOptions detached = o;
    detached.program = absolutePath(o.program);
    const std::string detachedDir = absolutePath(dirPath);
    std::optional<Failure> started = runDetached(
        [&] {
          Result<int> reopened = openCacheDir(detachedDir);
          if (failureOf(reopened) != nullptr) return;
          requestShared(valueOf(reopened), seen, detached, self);
        },
        limitMs);
    note(out, seen.problem);
    if (started) {
      // Asked here instead, but the caller should know why it waited.
      out.problems.push_back(started->text);
      absorb(out, requestShared(dirFd, seen, o, self));
    }
  } else {
    // Without a usable directory there is nothing to share, so even
    // -background asks here: there would be nothing to print otherwise.
    absorb(out, requestShared(dirFd, seen, o, self));
  }
  if (o.notify && dirFd < 0) {
    out.problems.push_back(
        "-notify sends nothing: without a usable cache directory there is nowhere to remember "
        "what was announced");
  } else if (o.notify) {
    announceAlerts(dirFd, out, o);
  }
  StatusView view;
  view.ShowsPace = formNeedsHistory(o.format, o.pace);
  if (view.ShowsPace && dirFd >= 0 && out.contents && out.contents->lastFresh) {
    HistoryRead read = readHistory(dirFd, historyQuery(*out.contents->lastFresh, o.format));
    note(out, read.problem);
    view.History = std::move(read.samples);
  }
  if (dirFd >= 0) close(dirFd);

  if (out.contents) {
    view.Latest = visibleUsage(out.contents->latest);
    if (out.contents->lastFresh) view.LastFresh = visibleUsage(*out.contents->lastFresh);
  }
  view.NextRequestAt = nextRequestAt(lastAttempt(out.contents), o.maxAgeSeconds, currentInstant());
  view.CacheError = joined(out.problems);
  view.NoCache = dirFd < 0;
  return view;
}

HistoryRead keptHistory(const StatusOptions& o, std::int64_t since) {
  HistoryRead out;
  std::vector<std::string> problems;
  CacheChoice choice = chooseUsableDir(o, nullptr);
  if (!choice.refusals.empty()) problems.push_back(choice.refusals);
  if (choice.fd >= 0) {
    HistoryRead read = readHistorySince(choice.fd, since);
    if (read.problem) problems.push_back(read.problem->text);
    out.samples = std::move(read.samples);
    makeVisible(out.samples);
    close(choice.fd);
  }
  if (!problems.empty()) out.problem = Failure{joined(problems)};
  return out;
}

// -history: what the file holds of the last `days` days; no request.
std::string historyOutput(const StatusOptions& o, const RenderOptions& render) {
  const std::int64_t to = currentInstant().seconds;
  // Past the 400 days the file keeps, more days change nothing.
  const std::int64_t from = to - std::min<std::int64_t>(o.days, 100'000) * kDaySeconds;
  HistoryRead read = keptHistory(o, from);
  // Nothing else of ours goes to standard error; the history is printed
  // as far as it could be read. Each problem already says what it is about.
  if (read.problem) writeAll(STDERR_FILENO, read.problem->text + "\n");
  return renderHistory(read.samples, o.format.kind, from, to, render);
}

RenderOptions renderOptionsOf(const StatusOptions& o) {
  RenderOptions render;
  render.warn = o.warn;
  render.crit = o.crit;
  render.pace = o.pace;
  render.remaining = o.showRemaining;
  render.ascii = !localeIsUtf8();
  render.palette = o.palette;
  render.colorsGiven = o.colorsGiven;
  return render;
}

int statusMain(int argc, char** argv) {
  guardStandardDescriptors();

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  Result<ConfigFile> config = loadUserConfigFile(homeDirectory());
  CommandLine command = failureOf(config) != nullptr
                            ? refusedForConfigFile(args, failureOf(config)->text)
                            : readCommandLine(args, valueOf(config));
  writeAll(STDERR_FILENO, command.err);
  if (command.finished && command.out.empty()) return command.exitStatus;
  const StatusOptions& o = command.options;

  RenderOptions render = renderOptionsOf(o);
  std::string output;
  int status = 0;
  if (command.finished) {
    // -h and -version, written like any output.
    output = command.out;
    status = command.exitStatus;
  } else if (o.history) {
    output = historyOutput(o, render);
  } else {
    Result<std::string> selfPath = runningExecutablePath();
    const std::string self = failureOf(selfPath) == nullptr ? valueOf(selfPath) : std::string();
    StatusView view = statusView(o, self);
    // The menu bar runs the Refresh item from a directory of its own.
    render.refresh = RefreshCommand{self, absolutePath(o.cacheDir), absolutePath(o.program)};
    const Instant now = currentInstant();
    output = renderStatus(view, o.format, render, now);
    status = renderedExitStatus(view, o.format, render, now);
  }
  if (int err = writeResult(output); err != 0) {
    writeAll(STDERR_FILENO, "cannot write the status: write /dev/stdout: " +
                                lowerFirst(std::strerror(err)) + "\n");
    return 1;
  }
  return status;
}
