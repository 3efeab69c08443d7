#include "status/forms/shown.h"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <utility>
#include <vector>

#include "record/failures.h"
#include "status/cache/request_timing.h"
#include "status/history/sparkline.h"
#include "status/history/week_pace.h"
#include "status/os/platform.h"

namespace {

// The few words a status bar has room for, from a failed attempt's text.
std::string shortStatus(const Usage& failed, Instant now) {
  // Receives the HTTP status code that the HttpStatus case prints, as in "HTTP 503"; it stays 0
  // unless classifyFailure sets it.
  long status = 0;
  // Each known kind returns its own short words; Unknown, and any value outside the enum, falls
  // out of the switch to "error".
  switch (classifyFailure(failed.Error, &status)) {
    case FailureKind::SignIn:
      return "sign in";
    case FailureKind::TokenExpired:
      return "token expired";
    case FailureKind::RateLimited: {
      // Counted as elapsed time so that no delay, however long, overflows;
      // an attempt stamped in the future has only just been made.
      std::int64_t elapsed = secondsBetween(fetchedInstant(failed), now);
      const std::int64_t delay = honouredRetryDelay(failed.RetryAfter);
      // Example: a retry delay of 300 s with 120 s since the fetch leaves 180 s; a future stamp
      // counts as 0 s elapsed and leaves the full 300.
      std::int64_t left = delay - (elapsed > 0 ? elapsed : 0);
      // No usable delay, or one already spent, gives the bare words with no countdown.
      if (delay <= 0 || left <= 0) return "rate limited";
      return "rate limited, retry in " + formatDuration(left);
    }
    case FailureKind::Offline:
      return "offline";
    case FailureKind::TimedOut:
      return "timed out";
    case FailureKind::BadAnswer:
      return "bad answer";
    case FailureKind::HttpStatus:
      return "HTTP " + std::to_string(status);
    case FailureKind::CannotRun:
      return "cannot run zentor-usage";
    case FailureKind::ChildFailed:
      return "zentor-usage failed";
    case FailureKind::Unknown:
      break;
  }
  return "error";
}

}  // namespace

WindowShown showWindow(const std::optional<Window>& window, Instant now) {
  WindowShown w;
  // An absent window keeps every default: not present, so hasFigure is false and the forms skip
  // it.
  if (!window) return w;
  w.present = true;
  // A share used: below 0 it means nothing. Past 100 it is use beyond the
  // limit, which the service reports and the forms show as it is.
  w.utilization = std::max<std::int64_t>(window->Utilization, 0);
  w.resetsAt = window->ResetsAt;
  // When ResetsAt is not a date, resetInstant stays empty, expired stays false and resetsIn 0, so
  // the figure is still shown but without a countdown.
  w.resetInstant = parseRFC3339(window->ResetsAt);
  if (w.resetInstant) {
    // A reset at exactly now counts as passed and hides the figure; resetsIn is then 0 rather than
    // negative.
    w.expired = *w.resetInstant <= now;
    w.resetsIn = w.expired ? 0 : secondsBetween(now, *w.resetInstant);
  }
  return w;
}

std::string previousResetText(const WindowShown& w, Instant now) {
  // Prefers the parsed instant in local time and falls back to the service's raw text; both are
  // empty when the reset never moved.
  return w.previousReset ? localTime(*w.previousReset, now) : w.previousResetsAt;
}

bool hasFigure(const WindowShown& w) { return w.present && !w.expired; }

// Example: 100 or 130 is reached and 99 is not; an expired window never is, whatever its figure.
bool limitReached(const WindowShown& w) { return hasFigure(w) && w.utilization >= 100; }

std::optional<std::int64_t> drawnProjection(const WindowShown& w) {
  // A stale window's pace comes from an older fetch, so it draws no projection even though the
  // pace is still stored.
  if (!hasFigure(w) || w.stale) return std::nullopt;
  return w.pace.projected;
}

namespace {

// The plan's figures from what is shown: the affordable rates, and from
// the paces the binding window and from the history the sessions left.
void addPlan(Shown& s, Instant now, bool paced, bool sessions,
             std::span<const HistorySample> history, const std::optional<SessionCost>& kept) {
  std::vector<PlanWindow> windows;
  for (WindowKind kind : kWindowKinds) {
    WindowShown& w = windowShown(s, kind);
    // Windows without a current figure get no affordable rate and take no part in choosing the
    // binding window.
    if (!hasFigure(w)) continue;
    w.affordable = affordableRate(w.utilization, w.resetInstant, now);
    windows.push_back({kind, w.utilization, w.resetInstant, w.pace.runsOutAt});
  }
  // The binding window is chosen only under paces; otherwise s.binding stays empty.
  if (paced) s.binding = bindingWindow(windows);
  const WindowShown& week = windowShown(s, WindowKind::SevenDay);
  // Sessions need the seven-day figure; when either is missing, sessionsRead stays false and the
  // forms say nothing about sessions.
  if (!sessions || !hasFigure(week)) return;
  // Set before the count is known, so that an empty sessionsLeft reads as too little history
  // rather than as not asked for.
  s.sessionsRead = true;
  // addPlan is only called with s.fresh set, so this dereference holds.
  const std::int64_t fetched = fetchedInstant(*s.fresh).seconds;
  s.sessionsLeft = sessionsLeft(
      week.utilization, kept ? *kept : sessionCostOf(history, sessionsHistorySince(fetched)));
}

Shown decided(const StatusView& view, Instant now, bool paced, bool sessions,
              std::span<const HistorySample> history,
              const std::optional<SessionCost>& kept = std::nullopt) {
  Shown s;
  // The last fresh record wins, a non-stale Latest is the fallback, and when both are stale no
  // figures are shown.
  if (view.LastFresh && !view.LastFresh->Stale) {
    s.fresh = &*view.LastFresh;
  } else if (view.Latest && !view.Latest->Stale) {
    s.fresh = &*view.Latest;
  }
  // A stale Latest is the failure to report; when older fresh figures are shown as well, they are
  // marked stale below.
  if (view.Latest && view.Latest->Stale) s.failed = &*view.Latest;
  s.noCache = view.NoCache;
  s.historyUnwritten = view.HistoryUnwritten.has_value();
  if (s.fresh) {
    s.windows = {showWindow(s.fresh->FiveHour, now), showWindow(s.fresh->SevenDay, now)};
    const Instant fetched = fetchedInstant(*s.fresh);
    for (WindowKind kind : kWindowKinds) {
      WindowShown& w = windowShown(s, kind);
      // Previous resets belong to LastFresh, so they are copied only when it is the record shown
      // and the window still has a figure.
      if (!hasFigure(w) || !view.LastFresh || s.fresh != &*view.LastFresh) continue;
      w.previousResetsAt = view.PreviousResetsAt[slotOf(kind)];
      if (!w.previousResetsAt.empty()) w.previousReset = parseRFC3339(w.previousResetsAt);
    }
    for (WindowKind kind : kWindowKinds) {
      if (!paced) break;
      WindowShown& w = windowShown(s, kind);
      if (!hasFigure(w)) continue;
      // A window uses the week profile only when the view chose it for that window's slot;
      // otherwise the plain pace from the history.
      const std::optional<WeekPaceChoice>& week = view.WeekPace;
      const Pace pace = week && week->sources[slotOf(kind)] == PaceSource::Week
                            ? weekPaceOf(w.utilization, w.resetInstant, fetched, kind, history,
                                         week->profile, localHourOfWeek)
                            : paceOf(w.utilization, w.resetInstant, fetched, kind, history);
      // The range is added on top of either pace, so projectedLow and projectedHigh follow
      // whichever source was picked.
      w.pace = withRange(pace, w.utilization, w.resetInstant, fetched, kind, view.PaceRanges);
      w.spark = sparkline(kind, w.utilization, w.resetInstant, fetched, history);
    }
    // Runs after the paces because addPlan passes each window's runsOutAt to bindingWindow.
    addPlan(s, now, paced, sessions, history, kept);
    std::int64_t age = secondsBetween(fetchedInstant(*s.fresh), now);
    s.age = age > 0 ? age : 0;  // a clock set back makes no negative age
  }
  if (s.failed) {
    // Only windows that exist are marked stale, so drawnProjection drops their projections while
    // their figures stay shown.
    for (WindowShown& w : s.windows) w.stale = w.present;
    s.status = shortStatus(*s.failed, now);
    s.error = failureText(s.failed->Error, hasKeychain());
  } else if (!s.fresh) {
    s.status = "no figures yet";
  }
  return s;
}

}  // namespace

Shown decideShown(const StatusView& view, Instant now) {
  // Paces and sessions follow what the view read, and the kept session cost spares learning it
  // again from the history.
  return decided(view, now, view.ReadsHistory, view.ReadsSessions, view.History,
                 view.KeptSessionCost);
}

Shown decideShown(const StatusView& view, Instant now, std::span<const HistorySample> history) {
  // Always paced and with sessions, and with no kept cost, so the sessions figure comes from
  // `history` alone.
  return decided(view, now, true, true, history);
}

std::string failureText(std::string_view error, bool keychain) {
  // Only without a Keychain and only for the Keychain error; any other text passes unchanged.
  if (!keychain && keychainFailed(error)) return std::string(kSignInAdvice);
  return std::string(error);
}

std::string asciiGlyphs(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kStandIns[] = {
      {"\u00b7", "|"}, {"\u2192", "->"}, {"\u2014", "-"}, {"\u2013", "-"},
      {"\u2581", "_"}, {"\u2582", "."},  {"\u2583", ":"}, {"\u2584", "-"},
      {"\u2585", "="}, {"\u2586", "+"},  {"\u2587", "*"}, {"\u2588", "#"},
  };
  std::string out;
  // At each position the table's glyphs are tried first; any other byte, including each byte of
  // other multi-byte characters, is copied unchanged.
  while (!text.empty()) {
    const auto* match = std::find_if(std::begin(kStandIns), std::end(kStandIns),
                                     [&](const auto& g) { return text.starts_with(g.first); });
    if (match == std::end(kStandIns)) {
      out += text.front();
      text.remove_prefix(1);
    } else {
      out += match->second;
      text.remove_prefix(match->first.size());
    }
  }
  return out;
}

std::int64_t remainingOf(std::int64_t utilization) {
  // Compared before subtracting, so that no figure, however far out, overflows.
  if (utilization >= 100) return 0;
  // Example: 42 gives 58, 130 gives 0 and -5 gives 100.
  if (utilization <= 0) return 100;
  return 100 - utilization;
}

std::string figureText(std::int64_t utilization, bool remaining) {
  return remaining ? percent(remainingOf(utilization)) + " left" : percent(utilization);
}

std::optional<ShownRange> shownRange(const WindowShown& w, bool remaining) {
  // Needs both ends of the range and a drawn projection, so stale or expired windows never show a
  // range.
  if (!drawnProjection(w) || !w.pace.projectedLow || !w.pace.projectedHigh) return std::nullopt;
  if (!remaining) return ShownRange{*w.pace.projectedLow, *w.pace.projectedHigh};
  // The ends swap because more use leaves less: a range of 64 to 88 used becomes 12 to 36 left.
  return ShownRange{remainingOf(*w.pace.projectedHigh), remainingOf(*w.pace.projectedLow)};
}

std::string rangeText(const WindowShown& w, bool remaining) {
  std::optional<ShownRange> range = shownRange(w, remaining);
  if (!range) return {};
  // Only the high end carries the percent sign, as in " (64–88%)".
  return " (" + std::to_string(range->low) + "\u2013" + percent(range->high) + ")";
}

std::string windowText(const WindowShown& w, std::string_view name, bool remaining) {
  std::string text(name);
  // An expired window shows no figure and no countdown, since its figure no longer holds.
  if (w.expired) return text + " reset";
  text += ' ';
  text += figureText(w.utilization, remaining);
  // Without a parsed reset the countdown is left off.
  if (w.resetInstant) {
    text += ' ';
    text += formatDuration(w.resetsIn);
  }
  return text;
}

namespace {

Level levelOf(std::int64_t figure, const RenderOptions& options) {
  // Crit is tested first, so a figure at or above both thresholds is Crit; with warn 80 and crit
  // 90, 85 is Warn, 95 Crit and 79 Ok.
  if (figure >= options.crit) return Level::Crit;
  if (figure >= options.warn) return Level::Warn;
  return Level::Ok;
}

Level usedLevel(const WindowShown& w, const RenderOptions& options) {
  return hasFigure(w) ? levelOf(w.utilization, options) : Level::Ok;
}

}  // namespace

Level windowLevel(const WindowShown& w, const RenderOptions& options) {
  if (!hasFigure(w)) return Level::Ok;
  // Example with warn 80 and crit 90: 40% used but projected to 92% is Crit under -pace and Ok
  // without it; a stale window falls back to its figure.
  std::optional<std::int64_t> projected = options.pace ? drawnProjection(w) : std::nullopt;
  return levelOf(projected.value_or(w.utilization), options);
}

Level highestLevel(const Shown& s, const RenderOptions& options) {
  Level highest = Level::Ok;
  // std::max relies on the enum's order Ok < Warn < Crit.
  for (const WindowShown& w : s.windows) highest = std::max(highest, windowLevel(w, options));
  return highest;
}

Level highestUsedLevel(const Shown& s, const RenderOptions& options) {
  Level highest = Level::Ok;
  for (const WindowShown& w : s.windows) highest = std::max(highest, usedLevel(w, options));
  return highest;
}

std::string_view levelWord(Level level) {
  // Ok, and any value outside the enum, falls out of the switch to "ok" below.
  switch (level) {
    case Level::Ok:
      break;
    case Level::Warn:
      return "warn";
    case Level::Crit:
      return "crit";
  }
  return "ok";
}

std::string_view levelHex(Level level, const Palette& palette) {
  switch (level) {
    case Level::Ok:
      break;
    case Level::Warn:
      return palette.warn;
    case Level::Crit:
      return palette.crit;
  }
  return palette.ok;
}

std::string joinedProblems(std::span<const Failure> problems) {
  std::string text;
  for (const Failure& p : problems) {
    // The separator goes only between texts, so no problems give an empty string and one gives its
    // text alone.
    if (!text.empty()) text += "; ";
    text += p.text;
  }
  return text;
}

std::string problemsText(const StatusView& view) { return joinedProblems(view.Problems); }
