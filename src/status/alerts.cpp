/*
 * Turns the latest fresh usage record into alert events for the five-hour and seven-day windows,
 * remembering one period per window: its reset time, its last utilization and the highest
 * utilization already announced. decideAlerts compares each window with that memory and returns
 * LevelReached and WindowReset events with the updated state. parseAlertLevels yields the sorted,
 * duplicate-free levels decideAlerts expects. The state is written by writeAlertState and read
 * back event by event through collectAlertStateEvent, using the ids in alertStateMembers.
 */
#include "status/alerts.h"

#include <algorithm>
#include <utility>

namespace {

// Reset times that both parse are one period when within kSamePeriodSeconds of each other either
// way; if either fails to parse, only identical texts match.
bool samePeriod(const AlertWindowState& before, const std::string& resetsAt,
                const std::optional<Instant>& reset) {
  std::optional<Instant> old = parseRFC3339(before.resetsAt);
  if (!old || !reset) return before.resetsAt == resetsAt;
  std::int64_t apart = reset->seconds - old->seconds;
  return apart >= -kSamePeriodSeconds && apart <= kSamePeriodSeconds;
}

// True only when both times parse and the new reset lies more than kSamePeriodSeconds past the
// stored one, so jitter or unparsable text is never a move forward.
bool movedForward(const AlertWindowState& before, const std::optional<Instant>& reset) {
  std::optional<Instant> old = parseRFC3339(before.resetsAt);
  return old && reset && reset->seconds > old->seconds + kSamePeriodSeconds;
}

// Keeps the last level in (from, to]; with levels ascending, as parseAlertLevels leaves them, that
// is the highest. Levels 50,80,90 from 40 to 85 give 80.
std::optional<std::int64_t> highestCrossed(std::span<const std::int64_t> levels, std::int64_t from,
                                           std::int64_t to) {
  std::optional<std::int64_t> highest;
  for (std::int64_t level : levels) {
    if (level > from && level <= to) highest = level;
  }
  return highest;
}

}  // namespace

AlertDecision decideAlerts(const std::optional<AlertState>& before,
                           const std::optional<Usage>& lastFresh,
                           std::span<const std::int64_t> levels, Instant now) {
  AlertDecision d;
  d.state = before;
  if (!lastFresh || lastFresh->Stale) return d;
  // Sorted levels put the highest last; with no levels, 100 is the top.
  const std::int64_t top = levels.empty() ? 100 : levels.back();
  AlertState next = before.value_or(AlertState{});
  const std::array<const std::optional<Window>*, 2> windows = {&lastFresh->FiveHour,
                                                               &lastFresh->SevenDay};
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const std::optional<Window>& w = *windows[i];
    // A window missing from one answer is no reset, and figures whose reset
    // has passed no longer hold: both leave what was announced alone.
    if (!w) continue;
    std::optional<Instant> reset = parseRFC3339(w->ResetsAt);
    if (reset && *reset <= now) continue;
    std::optional<AlertWindowState>& slot = next.windows[i];
    // announcedTo starts at the utilization itself, so levels already passed on first sight are
    // never announced.
    AlertWindowState seen{w->ResetsAt, w->Utilization, w->Utilization};
    if (!slot) {
      // The first figures seen: what they have reached is old news.
      slot = seen;
      continue;
    }
    const bool same = samePeriod(*slot, w->ResetsAt, reset);
    // A new period counts from 0, so every level up to the current figure can be crossed again.
    const std::int64_t from = same ? slot->announcedTo : 0;
    // A reset is told only when the period moved forward, the old one was announced up to the top
    // level, and utilization has since dropped.
    if (!same && movedForward(*slot, reset) && slot->announcedTo >= top &&
        w->Utilization < slot->utilization) {
      d.events.push_back(
          AlertEvent{AlertKind::WindowReset, i, 0, w->Utilization, w->ResetsAt, reset, {}});
    }
    if (std::optional<std::int64_t> level = highestCrossed(levels, from, w->Utilization)) {
      d.events.push_back(
          AlertEvent{AlertKind::LevelReached, i, *level, w->Utilization, w->ResetsAt, reset, {}});
    }
    // Within a period announcedTo never falls: with 70 announced, a drop to 40 and a rise to 60
    // announce nothing.
    seen.announcedTo = std::max(from, w->Utilization);
    slot = seen;
  }
  // State stays absent until some window has been seen.
  if (before || next.windows[0] || next.windows[1]) d.state = next;
  return d;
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
    // Three characters at most keeps accumulation far from overflow; "007" still reads as 7, while
    // "0100" is refused.
    bool digits = !part.empty() && part.size() <= 3;
    for (char c : part) {
      if (c < '0' || c > '9') digits = false;
      if (digits) level = level * 10 + (c - '0');
    }
    // An empty part, from empty text or a stray comma, fails here too.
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
  // "80, 50,80" becomes 50,80.
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  return levels;
}

namespace {

// Ids start at 1 and tie each member below to the entries collectAlertStateEvent finds in its
// path.
enum Id { kFiveHour = 1, kSevenDay, kResetsAt, kUtilization, kAnnouncedTo };

constexpr JsonField kWindowStateMembers[] = {
    {"resets_at", JsonType::String, kResetsAt, {}, "string"},
    {"utilization", JsonType::Int64, kUtilization, {}, "int64"},
    {"announced_to", JsonType::Int64, kAnnouncedTo, {}, "int64"},
};
constexpr JsonField kStateMembers[] = {
    {"five_hour", JsonType::Object, kFiveHour, kWindowStateMembers, "alert window"},
    {"seven_day", JsonType::Object, kSevenDay, kWindowStateMembers, "alert window"},
};

void writeWindowState(JsonWriter& w, const std::optional<AlertWindowState>& window) {
  if (!window) {
    writeNull(w);
    return;
  }
  beginObject(w);
  memberName(w, "resets_at");
  writeString(w, window->resetsAt);
  memberName(w, "utilization");
  writeInt(w, window->utilization);
  memberName(w, "announced_to");
  writeInt(w, window->announcedTo);
  endObject(w);
}

}  // namespace

std::span<const JsonField> alertStateMembers() { return kStateMembers; }

void writeAlertState(JsonWriter& w, const AlertState& state) {
  beginObject(w);
  memberName(w, "five_hour");
  writeWindowState(w, state.windows[0]);
  memberName(w, "seven_day");
  writeWindowState(w, state.windows[1]);
  endObject(w);
}

// path[0] picks the window and path[1] its member; a null window clears it and an object start
// creates a default one. Member events of an unexpected kind are ignored, leaving that field as it
// was.
void collectAlertStateEvent(AlertState& state, std::span<const int> path, const JsonEvent& e) {
  if (path.empty() || (path[0] != kFiveHour && path[0] != kSevenDay)) return;
  std::optional<AlertWindowState>& window = state.windows[path[0] == kFiveHour ? 0 : 1];
  if (path.size() == 1) {
    if (e.kind == JsonEventKind::Null) window.reset();
    if (e.kind == JsonEventKind::ObjectBegin) window.emplace();
    return;
  }
  if (!window) return;
  if (path[1] == kResetsAt && e.kind == JsonEventKind::String) window->resetsAt = e.text;
  if (path[1] == kUtilization && e.kind == JsonEventKind::Int64) window->utilization = e.integer;
  if (path[1] == kAnnouncedTo && e.kind == JsonEventKind::Int64) window->announcedTo = e.integer;
}
