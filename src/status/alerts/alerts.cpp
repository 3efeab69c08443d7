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

bool resetMoved(const AlertPeriod& latest, Instant latestReset, const Window& w, Instant reset,
                WindowKind kind, Instant now) {
  return resetMovesWithin(latestReset.seconds, latest.utilization, reset.seconds, w.Utilization,
                          now.seconds, kind);
}

// A move is told when it is of an hour or more between two dates.
bool toldMove(const std::string& from, const std::optional<Instant>& to) {
  std::optional<Instant> old = parseRFC3339(from);
  return old && to && std::abs(to->seconds - old->seconds) >= kToldMoveSeconds;
}

// The week about to reset with much of it left, unless that is off.
bool leftUnused(WindowKind kind, const Window& w, const std::optional<Instant>& reset, Instant now,
                std::int64_t unusedWithin) {
  return unusedWithin > 0 && kind == WindowKind::SevenDay && reset &&
         reset->seconds - now.seconds <= unusedWithin && w.Utilization <= 100 - kUnusedShare;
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
                           std::span<const std::int64_t> levels, Instant now,
                           std::int64_t unusedWithin) {
  AlertDecision d;
  d.state = before;
  if (!lastFresh || lastFresh->Stale) return d;
  const std::int64_t lowest = levels.empty() ? 100 : levels.front();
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
    auto announceMove = [&](const std::string& from) {
      announce(AlertKind::ResetMoved, 0);
      d.events.back().previousResetsAtText = from;
      d.events.back().previousResetsAt = parseRFC3339(from);
    };
    // The period the figures now hold, when they are news.
    AlertPeriod* current = nullptr;
    if (first || (!period && reset && latest && *reset < latestReset)) {
      // The first figures seen are old news, and so is a period that would
      // begin before the latest one seen.
      periods.push_back(AlertPeriod{w->ResetsAt, w->Utilization, w->Utilization});
      if (first) current = &periods.back();
    } else if (!period) {
      // A new period counts its levels afresh.
      if (reset && latest && latest->announcedTo >= lowest &&
          w->Utilization < latest->utilization) {
        announce(AlertKind::WindowReset, 0);
      }
      if (std::optional<std::int64_t> level = highestCrossed(levels, 0, w->Utilization)) {
        announce(AlertKind::LevelReached, *level);
      }
      periods.push_back(AlertPeriod{w->ResetsAt, w->Utilization, w->Utilization});
      current = &periods.back();
    } else {
      if (period->resetOwed) announce(AlertKind::WindowReset, 0);
      if (std::optional<std::int64_t> level =
              highestCrossed(levels, period->announcedTo, w->Utilization)) {
        announce(AlertKind::LevelReached, *level);
      }
      if (!sameReset(period->resetsAt, w->ResetsAt, reset)) {
        // A return to where it was before its last move is the service's
        // answers flipping between two reset times: shown, not told.
        const bool back = sameReset(period->previousResetsAt, w->ResetsAt, reset);
        if (!back && toldMove(period->resetsAt, reset)) {
          announceMove(period->resetsAt);
        } else if (!back && period->moveOwed) {
          // A small move on from one still to be told: told from where it was.
          announceMove(period->previousResetsAt);
        }
        period->previousResetsAt = period->resetsAt;
      } else if (period->moveOwed) {
        announceMove(period->previousResetsAt);
      }
      period->resetsAt = w->ResetsAt;
      period->utilization = w->Utilization;
      period->announcedTo = std::max(period->announcedTo, w->Utilization);
      period->resetOwed = false;
      period->moveOwed = false;
      current = period;
    }
    if (current && !current->unusedTold && leftUnused(kind, *w, reset, now, unusedWithin)) {
      announce(AlertKind::LeftUnused, 0);
      current->unusedTold = true;
    }
    forgetOldPeriods(periods, kind, now);
  }
  if (before || !next.windows[0].empty() || !next.windows[1].empty()) d.state = next;
  return d;
}

std::string previousResetOf(const AlertState& state, WindowKind kind, const std::string& resetsAt) {
  // Read as a date only once a period has moved: most never do.
  std::optional<std::optional<Instant>> reset;
  for (const AlertPeriod& p : state.windows[slotOf(kind)]) {
    if (p.previousResetsAt.empty()) continue;
    if (!reset) reset = parseRFC3339(resetsAt);
    if (sameReset(p.resetsAt, resetsAt, *reset)) return p.previousResetsAt;
  }
  return {};
}

namespace {

// The events of one window in one notice, each kind at most once.
struct WindowEvents {
  const AlertEvent* reached = nullptr;
  const AlertEvent* reset = nullptr;
  const AlertEvent* moved = nullptr;
  const AlertEvent* unused = nullptr;
};

WindowEvents eventsOf(std::span<const AlertEvent> events, WindowKind kind) {
  WindowEvents of;
  for (const AlertEvent& e : events) {
    if (e.window != kind) continue;
    switch (e.kind) {
      case AlertKind::LevelReached:
        of.reached = &e;
        break;
      case AlertKind::WindowReset:
        of.reset = &e;
        break;
      case AlertKind::ResetMoved:
        of.moved = &e;
        break;
      case AlertKind::LeftUnused:
        of.unused = &e;
        break;
    }
  }
  return of;
}

// Whose tries a failed notice counts: its level, else the other kinds'
// own marks (0: a reset notice alone).
constexpr std::int64_t kMovedTries = -1;
constexpr std::int64_t kUnusedTries = -2;

std::int64_t triesOf(const WindowEvents& of) {
  if (of.reached) return of.reached->level;
  if (of.unused) return kUnusedTries;
  if (of.moved) return kMovedTries;
  return 0;
}

}  // namespace

AlertRelease releaseAlerts(const std::optional<AlertState>& claimed,
                           std::span<const AlertEvent> events,
                           std::span<const std::int64_t> levels) {
  AlertRelease r{claimed, false, false};
  if (!r.state) return r;
  for (WindowKind kind : kWindowKinds) {
    const WindowEvents of = eventsOf(events, kind);
    const AlertEvent* any = of.reached  ? of.reached
                            : of.unused ? of.unused
                            : of.moved  ? of.moved
                                        : of.reset;
    if (!any) continue;
    AlertPeriod* period =
        periodOf(r.state->windows[slotOf(kind)], any->resetsAtText, any->resetsAt);
    // A higher level announced since covers this notice.
    if (!period || (of.reached && highestCrossed(levels, of.reached->level, period->announcedTo))) {
      continue;
    }
    const std::int64_t level = triesOf(of);
    period->failedTries = period->failedLevel == level ? period->failedTries + 1 : 1;
    period->failedLevel = level;
    if (period->failedTries >= kNoticeTries) {
      r.givenUp = true;
      continue;
    }
    if (of.reached) period->announcedTo = std::min(period->announcedTo, of.reached->level - 1);
    if (of.reset) period->resetOwed = true;
    if (of.moved) period->moveOwed = true;
    if (of.unused) period->unusedTold = false;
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
