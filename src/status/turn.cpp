#include "status/turn.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "core/text.h"
#include "record/usage_json.h"
#include "status/alerts/alerts.h"
#include "status/alerts/notifier.h"
#include "status/cache/alert_claim.h"
#include "status/cache/cache_lock.h"
#include "status/cache/query_child.h"
#include "status/cache/request_timing.h"
#include "status/cache/shared_request.h"
#include "status/cache/usable_dir.h"
#include "status/forms/alert_notice.h"
#include "status/forms/shown.h"
#include "status/history/backtest.h"
#include "status/history/history.h"
#include "status/history/outside_text.h"
#include "status/history/pace.h"
#include "status/history/pace_errors_file.h"
#include "status/history/plan.h"
#include "status/history/session_cost_file.h"
#include "status/history/week_choice.h"
#include "status/history/week_profile_file.h"
#include "status/os/background.h"
#include "status/os/charset.h"
#include "status/os/platform.h"

namespace {

RequestOptions requestOptions(const StatusOptions& o, const std::string& self) {
  return RequestOptions{o.program, self, o.timeoutMs, RequestPolicy{o.maxAgeSeconds, o.refresh}};
}

// Hands the due request to a detached worker, which prints nothing: this
// call prints from the cache at once. When no worker can be started, asks
// here, and says why it waited.
Outcome requestInBackground(const CacheChoice& choice, const StatusOptions& o,
                            const std::string& self) {
  Outcome out{choice.seen.contents, {}, {}, std::nullopt};
  note(out, choice.seen.problem);
  // The detached worker's own turn at the lock is bounded like ours, and
  // its request after that like any other.
  const std::int64_t limitMs = lockWaitMs(o.timeoutMs) + boundedMs(o.timeoutMs) + kChildGraceMs;
  // The worker starts from "/": the paths it is given must not depend on
  // where the caller was.
  RequestOptions detached = requestOptions(o, self);
  detached.program = absolutePath(o.program);
  const std::string detachedDir = absolutePath(choice.path);
  std::optional<Failure> started = runDetached(
      [&] {
        Result<int> reopened = openCacheDir(detachedDir);
        if (failureOf(reopened) != nullptr) return;
        OwnedFd dir(valueOf(reopened));
        requestShared(dir.get(), choice.seen, detached, choice.alertsElsewhere);
      },
      limitMs);
  if (started) {
    out.problems.push_back(*started);
    Outcome here = requestShared(choice.dir.get(), choice.seen, requestOptions(o, self),
                                 choice.alertsElsewhere);
    out.contents = std::move(here.contents);
    out.problems.insert(out.problems.end(), here.problems.begin(), here.problems.end());
    out.said = std::move(here.said);
  }
  return out;
}

// The cache after this call's request, if one is due: made here, left to a
// worker (-background), or someone else's that is under way.
Outcome requestIfDue(const CacheChoice& choice, const StatusOptions& o, const std::string& self) {
  const int dirFd = choice.dir.get();
  const RequestOptions request = requestOptions(o, self);
  // Someone holding the lock under -background: their answer will be in the
  // cache for the next call, so there is nothing for a worker of ours to do.
  if (!requestDue(lastAttempt(choice.seen.contents), request.policy, currentInstant()) ||
      (o.background && dirFd >= 0 && cacheLockHeld(dirFd))) {
    Outcome out{choice.seen.contents, {}, {}, std::nullopt};
    note(out, choice.seen.problem);
    return out;
  }
  if (o.background && dirFd >= 0) return requestInBackground(choice, o, self);
  // Without a usable directory there is nothing to share, so even
  // -background asks here: there would be nothing to print otherwise.
  return requestShared(dirFd, choice.seen, request, choice.alertsElsewhere);
}

// What of the history the form shows: a sparkline takes every sample of the
// week; a pace only those it can look back to, and before the day it looks
// back over, the latest that reported a week at all (an older one belongs
// to an earlier week).
HistoryQuery historyQuery(const Usage& fresh, bool sparklines, bool sessions = false) {
  const std::int64_t fetched = fetchedInstant(fresh).seconds;
  // The sessions left are learned from weeks, which hold the week and the day.
  if (sessions) return HistoryQuery{sessionsHistorySince(fetched), {}, {}};
  if (sparklines) return HistoryQuery{fetched - 7 * kDaySeconds, {}, {}};
  return HistoryQuery{paceHistorySince(fetched),
                      [fetched](std::int64_t at) { return paceMayUse(at, fetched); },
                      [](const HistorySample& s) { return s.sevenDay.has_value(); }};
}

// When each window that reached a level runs out at its pace, for the
// notice; the history is read only when there is something to announce.
void addPace(int dirFd, const Usage& fresh, std::vector<AlertEvent>& events) {
  if (events.empty()) return;
  HistoryRead read = readHistory(dirFd, historyQuery(fresh, false));
  for (AlertEvent& e : events) {
    if (e.kind != AlertKind::LevelReached) continue;
    e.runsOutAt =
        paceOf(e.utilization, e.resetsAt, fetchedInstant(fresh), e.window, read.samples).runsOutAt;
  }
}

// The notice that tells the claimed events, their outside text made visible.
std::optional<Notice> noticeOf(int dirFd, const Outcome& out, std::vector<AlertEvent>& claimed,
                               const StatusOptions& o) {
  if (out.contents && out.contents->lastFresh) addPace(dirFd, *out.contents->lastFresh, claimed);
  std::vector<AlertEvent> shown = claimed;
  for (AlertEvent& e : shown) e.resetsAtText = visibleText(e.resetsAtText);
  return alertNotice(shown, o.showRemaining, currentInstant());
}

// Why the notice did not reach the desktop, if it did not.
std::optional<Failure> deliver(const Notice& notice, const StatusOptions& o) {
  Result<std::vector<std::string>> command = notifierCommand(
      o.notifyCommand, notice, desktopNotifier(), std::getenv("PATH"), workingDirectory());
  if (const Failure* f = failureOf(command)) return *f;
  return sendNotice(valueOf(command));
}

// Claims and sends the notice that is due. Why one was not delivered is
// said too: a timer with -format none has no other output.
void announceAlerts(int dirFd, Outcome& out, const StatusOptions& o) {
  std::vector<AlertEvent> claimed =
      claimAlerts(dirFd, out, o.notifyAt, o.notifyUnusedHours * kHourSeconds);
  if (claimed.empty()) return;
  std::optional<Notice> notice = noticeOf(dirFd, out, claimed, o);
  if (!notice) return;
  std::optional<Failure> failed = deliver(*notice, o);
  if (!failed) return;
  Failure told = wrapFailure("cannot send the notification: ", *failed);
  told.text += releaseClaim(dirFd, claimed, o.notifyAt);
  out.said.push_back(told);
  out.problems.push_back(std::move(told));
}

void notifyIfAsked(int dirFd, Outcome& out, const StatusOptions& o) {
  if (!o.notify) return;
  if (dirFd < 0) {
    out.problems.push_back(Failure{
        "-notify sends nothing: without a usable cache directory there is nowhere to remember "
        "what was announced"});
    return;
  }
  announceAlerts(dirFd, out, o);
}

// The refused directories come first among the problems, and are said.
void withRefusals(Outcome& out, const std::vector<Failure>& refusals) {
  if (refusals.empty()) return;
  out.problems.insert(out.problems.begin(), refusals.begin(), refusals.end());
  out.said.insert(out.said.begin(), Failure{joinedProblems(refusals)});
}

// Where the resets of the fresh figures stood before they last moved, as
// the alerts remember it; no reset that never moved costs a date's reading.
void addPreviousResets(StatusView& view, const CacheContents& contents) {
  if (!contents.alerts || !contents.lastFresh) return;
  for (WindowKind kind : kWindowKinds) {
    const std::optional<Window>& w =
        kind == WindowKind::FiveHour ? contents.lastFresh->FiveHour : contents.lastFresh->SevenDay;
    if (!w) continue;
    view.PreviousResetsAt[slotOf(kind)] =
        visibleText(previousResetOf(*contents.alerts, kind, w->ResetsAt));
  }
}

// The view of the outcome, with the end of the history the form reads.
StatusView viewOf(int dirFd, Outcome out, const StatusOptions& o) {
  StatusView view;
  // Leading with the binding window takes the paces.
  view.ReadsHistory = formReadsHistory(o.form, o.pace || o.showBinding);
  view.ReadsSessions = formShowsSessions(o.form);
  if (view.ReadsHistory && dirFd >= 0 && out.contents && out.contents->lastFresh) {
    const Usage& fresh = *out.contents->lastFresh;
    // The kept cost spares the weeks of history when it is current.
    if (view.ReadsSessions) {
      view.KeptSessionCost = currentSessionCost(dirFd, fetchedInstant(fresh).seconds);
    }
    const bool weeks = view.ReadsSessions && !view.KeptSessionCost;
    HistoryRead read = readHistory(dirFd, historyQuery(fresh, formShowsSparklines(o.form), weeks));
    note(out, read.problem);
    view.History = std::move(read.samples);
    view.WeekPace = readWeekProfile(dirFd);
    if (std::optional<PaceErrorsFile> errors = readPaceErrors(dirFd)) {
      view.PaceRanges = errors->errors;
    }
  }
  if (out.contents) {
    view.Latest = visibleUsage(out.contents->latest);
    if (out.contents->lastFresh) view.LastFresh = visibleUsage(*out.contents->lastFresh);
    addPreviousResets(view, *out.contents);
  }
  const NextRequest next =
      nextRequest(lastAttempt(out.contents), o.maxAgeSeconds, currentInstant());
  view.NextRequestAt = next.at;
  view.NextRequestWhy = next.reason;
  view.Problems = std::move(out.problems);
  view.Said = std::move(out.said);
  view.HistoryUnwritten = std::move(out.historyUnwritten);
  view.NoCache = dirFd < 0;
  return view;
}

}  // namespace

StatusView takeTurn(const StatusOptions& o, const std::string& self) {
  const RequestPolicy policy{o.maxAgeSeconds, o.refresh};
  CacheChoice choice = chooseUsableDir(o.cacheDir, policy);
  Outcome out = requestIfDue(choice, o, self);
  withRefusals(out, choice.refusals);
  notifyIfAsked(choice.dir.get(), out, o);
  StatusView view = viewOf(choice.dir.get(), std::move(out), o);
  if (choice.dir.get() >= 0) view.CacheDir = choice.path;
  return view;
}

CacheLook lookAtCache(const StatusOptions& o) {
  const RequestPolicy policy{o.maxAgeSeconds, o.refresh};
  CacheChoice choice = chooseUsableDir(o.cacheDir, policy);
  Outcome out{choice.seen.contents, {}, {}, std::nullopt};
  note(out, choice.seen.problem);
  withRefusals(out, choice.refusals);
  notifyIfAsked(choice.dir.get(), out, o);
  CacheLook look;
  look.lastAttempt = lastAttempt(out.contents);
  // The front end reads the history it draws itself.
  StatusOptions noHistory = o;
  noHistory.form = OutputForm{"none", {}};
  noHistory.pace = false;
  look.view = viewOf(choice.dir.get(), std::move(out), noHistory);
  return look;
}

HistoryRead keptHistory(const StatusOptions& o, std::int64_t since) {
  HistoryDirs kept = historyDirs(o.cacheDir);
  std::vector<Failure> problems = std::move(kept.refusals);
  HistoryRead out;
  for (const OwnedFd& dir : kept.dirs) {
    HistoryRead read = readHistorySince(dir.get(), since);
    if (read.problem) problems.push_back(*read.problem);
    out.samples.insert(out.samples.end(), std::make_move_iterator(read.samples.begin()),
                       std::make_move_iterator(read.samples.end()));
  }
  std::stable_sort(
      out.samples.begin(), out.samples.end(),
      [](const HistorySample& a, const HistorySample& b) { return a.fetchedAt < b.fetchedAt; });
  makeVisible(out.samples);
  if (!problems.empty()) out.problem = Failure{joinedProblems(problems)};
  return out;
}

std::optional<WeekPaceChoice> keptWeekProfile(const StatusOptions& o) {
  for (const OwnedFd& dir : historyDirs(o.cacheDir).dirs) {
    if (std::optional<WeekPaceChoice> kept = readWeekProfile(dir.get())) return kept;
  }
  return std::nullopt;
}

namespace {

// The back-test over all of each history kept, the windows of the last
// -days reported: one file is taken a line at a time; several are merged.
HistoryOutput accuracyOutput(const StatusOptions& o) {
  PaceReplays test = startPaceReplays(currentInstant().seconds, o.days, localHourOfWeek);
  HistoryDirs kept = historyDirs(o.cacheDir);
  std::vector<Failure> problems = std::move(kept.refusals);
  std::vector<HistorySample> merged;
  for (const OwnedFd& dir : kept.dirs) {
    std::optional<Failure> failed = eachSample(dir.get(), [&](HistorySample s) {
      if (kept.dirs.size() == 1) {
        takeSample(test, s);
      } else {
        merged.push_back(std::move(s));
      }
    });
    if (failed) problems.push_back(*failed);
  }
  sortByFetch(merged);
  for (const HistorySample& s : merged) takeSample(test, s);
  HistoryOutput out{renderAccuracy(finishPaceReplays(std::move(test)), o.form), std::nullopt};
  if (!problems.empty()) out.problem = Failure{joinedProblems(problems)};
  return out;
}

}  // namespace

HistoryOutput historyOutput(const StatusOptions& o, const RenderOptions& render) {
  if (isAccuracyForm(o.form)) return accuracyOutput(o);
  const std::int64_t to = currentInstant().seconds;
  // Past the 400 days the file keeps, more days change nothing.
  const std::int64_t from = to - std::min<std::int64_t>(o.days, 100'000) * kDaySeconds;
  HistoryRead read = keptHistory(o, from);
  return HistoryOutput{renderHistory(read.samples, o.form, from, to, render),
                       std::move(read.problem)};
}

PaceErrors keptPaceErrors(const StatusOptions& o) {
  HistoryDirs kept = historyDirs(o.cacheDir);
  if (kept.dirs.empty()) return {};
  std::optional<PaceErrorsFile> file = readPaceErrors(kept.dirs.front().get());
  return file ? file->errors : PaceErrors{};
}

RenderOptions renderOptionsOf(const StatusOptions& o) {
  RenderOptions render;
  render.warn = o.warn;
  render.crit = o.crit;
  render.pace = o.pace;
  render.remaining = o.showRemaining;
  render.binding = o.showBinding;
  render.ascii = !localeIsUtf8();
  render.palette = o.palette;
  render.colorsGiven = o.colorsGiven;
  return render;
}
