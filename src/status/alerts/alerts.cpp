#include "status/alerts/alerts.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "status/history/sample.h"

namespace {

bool sameReset(const std::string& known, const std::string& resetsAt,
               const std::optional<Instant>& reset) {
  if (known.empty()) return false;
  std::optional<Instant> old = parseRFC3339(known);
  if (!old || !reset) return known == resetsAt;
  return resetsClose(reset->seconds, old->seconds);
}

// A reset that moved back to where it was is still its period.
bool samePeriod(const AlertPeriod& period, const std::string& resetsAt,
                const std::optional<Instant>& reset) {
  return sameReset(period.resetsAt, resetsAt, reset) ||
         sameReset(period.previousResetsAt, resetsAt, reset);
}

AlertPeriod* periodOf(std::vector<AlertPeriod>& periods, const std::string& resetsAt,
                      const std::optional<Instant>& reset) {
  for (AlertPeriod& p : periods) {
    if (samePeriod(p, resetsAt, reset)) return &p;
  }
  return nullptr;
}

// The period with the latest reset that is a date.
AlertPeriod* latestPeriod(std::vector<AlertPeriod>& periods) {
  AlertPeriod* latest = nullptr;
  std::optional<Instant> latestReset;
  for (AlertPeriod& p : periods) {
    std::optional<Instant> reset = parseRFC3339(p.resetsAt);
    if (reset && (!latestReset || reset->seconds > latestReset->seconds)) {
      latest = &p;
      latestReset = reset;
    }
  }
  return latest;
}

// The service moves a reset time within its period, later or back. A
// period ends only when its reset has passed, or earlier when the figure
// falls (the window started again); until then a new reset is a move,
// unless it is a whole window away (a clock set ahead and back).
bool resetMoved(const AlertPeriod& latest, Instant latestReset, const Window& w, Instant reset,
                WindowKind kind, Instant now) {
  return now < latestReset && w.Utilization >= latest.utilization &&
         std::abs(reset.seconds - latestReset.seconds) < windowLength(kind);
}

std::optional<std::int64_t> highestCrossed(std::span<const std::int64_t> levels, std::int64_t from,
                                           std::int64_t to) {
  std::optional<std::int64_t> highest;
  for (std::int64_t level : levels) {
    if (level > from && level <= to) highest = level;
  }
  return highest;
}

// Forgets the periods that ended more than a window's length ago (a clock
// set back by less finds them still), and the oldest beyond the count kept.
void forgetOldPeriods(std::vector<AlertPeriod>& periods, WindowKind kind, Instant now) {
  std::erase_if(periods, [&](const AlertPeriod& p) {
    std::optional<Instant> reset = parseRFC3339(p.resetsAt);
    return reset && reset->seconds + windowLength(kind) < now.seconds;
  });
  if (periods.size() > kAlertPeriodsKept) {
    periods.erase(periods.begin(), periods.end() - kAlertPeriodsKept);
  }
}

}  // namespace

AlertDecision decideAlerts(const std::optional<AlertState>& before,
                           const std::optional<Usage>& lastFresh,
                           std::span<const std::int64_t> levels, Instant now) {
  AlertDecision d;
  d.state = before;
  if (!lastFresh || lastFresh->Stale) return d;
  const std::int64_t top = levels.empty() ? 100 : levels.back();
  AlertState next = before.value_or(AlertState{});
  for (WindowKind kind : kWindowKinds) {
    const std::optional<Window>& w =
        kind == WindowKind::FiveHour ? lastFresh->FiveHour : lastFresh->SevenDay;
    // A window missing from one answer is no reset, and figures whose reset
    // has passed no longer hold: both leave what was announced alone.
    if (!w) continue;
    std::optional<Instant> reset = parseRFC3339(w->ResetsAt);
    if (reset && *reset <= now) continue;
    std::vector<AlertPeriod>& periods = next.windows[slotOf(kind)];
    AlertPeriod* latest = latestPeriod(periods);
    // Only a period whose reset is a date is the latest.
    const Instant latestReset = latest ? *parseRFC3339(latest->resetsAt) : Instant{};
    const bool first = periods.empty();
    AlertPeriod* period = periodOf(periods, w->ResetsAt, reset);
    if (!period && reset && latest && resetMoved(*latest, latestReset, *w, *reset, kind, now)) {
      period = latest;
    }
    auto announce = [&](AlertKind what, std::int64_t level) {
      d.events.push_back(AlertEvent{what, kind, level, w->Utilization, w->ResetsAt, reset, {}});
    };
    if (first || (!period && reset && latest && *reset < latestReset)) {
      // The first figures seen are old news, and so is a period that would
      // begin before the latest one seen.
      periods.push_back(AlertPeriod{w->ResetsAt, w->Utilization, w->Utilization});
    } else if (!period) {
      // A new period counts its levels afresh.
      if (reset && latest && latest->announcedTo >= top && w->Utilization < latest->utilization) {
        announce(AlertKind::WindowReset, 0);
      }
      if (std::optional<std::int64_t> level = highestCrossed(levels, 0, w->Utilization)) {
        announce(AlertKind::LevelReached, *level);
      }
      periods.push_back(AlertPeriod{w->ResetsAt, w->Utilization, w->Utilization});
    } else {
      if (period->resetOwed) announce(AlertKind::WindowReset, 0);
      if (std::optional<std::int64_t> level =
              highestCrossed(levels, period->announcedTo, w->Utilization)) {
        announce(AlertKind::LevelReached, *level);
      }
      if (!sameReset(period->resetsAt, w->ResetsAt, reset)) {
        period->previousResetsAt = period->resetsAt;
      }
      period->resetsAt = w->ResetsAt;
      period->utilization = w->Utilization;
      period->announcedTo = std::max(period->announcedTo, w->Utilization);
      period->resetOwed = false;
    }
    forgetOldPeriods(periods, kind, now);
  }
  if (before || !next.windows[0].empty() || !next.windows[1].empty()) d.state = next;
  return d;
}

AlertRelease releaseAlerts(const std::optional<AlertState>& claimed,
                           std::span<const AlertEvent> events,
                           std::span<const std::int64_t> levels) {
  AlertRelease r{claimed, false, false};
  if (!r.state) return r;
  for (WindowKind kind : kWindowKinds) {
    const AlertEvent* reached = nullptr;
    const AlertEvent* reset = nullptr;
    for (const AlertEvent& e : events) {
      if (e.window != kind) continue;
      (e.kind == AlertKind::LevelReached ? reached : reset) = &e;
    }
    const AlertEvent* any = reached ? reached : reset;
    if (!any) continue;
    AlertPeriod* period =
        periodOf(r.state->windows[slotOf(kind)], any->resetsAtText, any->resetsAt);
    // A higher level announced since covers this notice.
    if (!period || (reached && highestCrossed(levels, reached->level, period->announcedTo))) {
      continue;
    }
    const std::int64_t level = reached ? reached->level : 0;
    period->failedTries = period->failedLevel == level ? period->failedTries + 1 : 1;
    period->failedLevel = level;
    if (period->failedTries >= kNoticeTries) {
      r.givenUp = true;
      continue;
    }
    if (reached) period->announcedTo = std::min(period->announcedTo, reached->level - 1);
    if (reset) period->resetOwed = true;
    r.triesAgain = true;
  }
  return r;
}

Result<std::vector<std::int64_t>> parseAlertLevels(std::string_view text) {
  std::vector<std::int64_t> levels;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    std::string_view part = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    std::int64_t level = 0;
    bool digits = !part.empty() && part.size() <= 3;
    for (char c : part) {
      if (c < '0' || c > '9') digits = false;
      if (digits) level = level * 10 + (c - '0');
    }
    if (!digits || level < 1 || level > 100) {
      std::string text(1, '"');
      text += part;
      text += "\" is no level (whole percentages from 1 to 100, separated by commas)";
      return Failure{std::move(text)};
    }
    levels.push_back(level);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  return levels;
}
