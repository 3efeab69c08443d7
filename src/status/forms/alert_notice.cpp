/*
 * Builds the single notice for a batch of alert events. alertNotice picks the event with the
 * highest urgency as the lead and gives its title and body. It then appends one line, "title:
 * body", for each other event in input order. A reset time shows as a local clock time with a
 * countdown when its instant is known, else as the service's own text.
 */
#include "status/forms/alert_notice.h"

#include <string>

#include "status/forms/shown.h"

namespace {

// "2026-12-18T15:00:00Z" as "Fri 15:00", or the service's own text.
std::string resetTime(const std::optional<Instant>& at, const std::string& text, Instant now) {
  return at ? localTime(*at, now) : text;
}

std::string title(const AlertEvent& e, Instant now) {
  std::string window(longName(e.window));
  // Keeps the text before the first space, such as "5-hour" from "5-hour window", for the shorter
  // titles; a name with no space stays whole.
  const std::string length = window.substr(0, window.find(' '));
  switch (e.kind) {
    case AlertKind::WindowReset:
      return window + " has reset";
    case AlertKind::ResetMoved:
      return length + " reset moved to " + resetTime(e.resetsAt, e.resetsAtText, now) + " (was " +
             resetTime(e.previousResetsAt, e.previousResetsAtText, now) + ")";
    case AlertKind::LeftUnused: {
      std::string text = length + ": " + percent(remainingOf(e.utilization)) + " left, resets ";
      // Without a known reset instant the raw reset text follows "resets " and there is no
      // countdown.
      if (!e.resetsAt) return text + e.resetsAtText;
      return text + "in " + formatDuration(secondsBetween(now, *e.resetsAt));
    }
    case AlertKind::LevelReached:
      break;
  }
  // LevelReached falls out of the switch to here; a level of 100 or more reads as the limit.
  if (e.level >= 100) return length + " limit reached";
  return window + " reached " + percent(e.level);
}

// Which event leads the notice: the highest level reached, then what is
// about to be lost, a move, a reset.
std::int64_t urgency(const AlertEvent& e) {
  switch (e.kind) {
    case AlertKind::LevelReached:
      // A level scores 10 plus itself, above the 3, 2 and 1 of the other kinds for any level of 0
      // or more; a level of 95 (105) beats 80 (90).
      return 10 + e.level;
    case AlertKind::LeftUnused:
      return 3;
    case AlertKind::ResetMoved:
      return 2;
    case AlertKind::WindowReset:
      break;
  }
  return 1;
}

std::string figure(const AlertEvent& e, bool remaining) {
  return remaining ? percent(remainingOf(e.utilization)) + " left"
                   : percent(e.utilization) + " used";
}

std::string resetText(const AlertEvent& e, Instant now) {
  if (e.resetsAt) {
    return localTime(*e.resetsAt, now) + " (in " +
           formatDuration(secondsBetween(now, *e.resetsAt)) + ")";
  }
  return e.resetsAtText;
}

std::string body(const AlertEvent& e, bool remaining, Instant now) {
  std::string reset = resetText(e, now);
  if (e.kind == AlertKind::WindowReset) {
    std::string text = "now ";
    text += figure(e, remaining);
    // A reset leads with its new figure; when no reset text is known, the ", next reset" part is
    // left off.
    return reset.empty() ? text : text + ", next reset " + reset;
  }
  std::string text = figure(e, remaining);
  if (!reset.empty()) text += ", resets " + reset;
  // The run-out clock time is added only when the event carries one.
  if (e.runsOutAt) text += "; at this pace: limit at " + localTime(*e.runsOutAt, now);
  return text;
}

}  // namespace

std::optional<Notice> alertNotice(std::span<const AlertEvent> events, bool remaining, Instant now) {
  if (events.empty()) return std::nullopt;
  std::size_t main = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Only a strictly greater urgency moves the lead, so among equal scores the earliest event
    // leads.
    if (urgency(events[i]) > urgency(events[main])) main = i;
  }
  Notice notice{title(events[main], now), body(events[main], remaining, now)};
  for (std::size_t i = 0; i < events.size(); ++i) {
    // The lead is skipped here because its title and body already open the notice.
    if (i == main) continue;
    // Appended piece by piece: GCC 12 at -O3 takes "x" + string for an
    // overlapping copy (-Wrestrict).
    notice.body += '\n';
    notice.body += title(events[i], now);
    notice.body += ": ";
    notice.body += body(events[i], remaining, now);
  }
  return notice;
}
