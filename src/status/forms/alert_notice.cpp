#include "status/forms/alert_notice.h"

#include <string>

#include "status/forms/shown.h"

namespace {

std::string title(const AlertEvent& e) {
  std::string window(longName(e.window));
  if (e.kind == AlertKind::WindowReset) return window + " has reset";
  if (e.level >= 100) return window.substr(0, window.find(' ')) + " limit reached";
  return window + " reached " + percent(e.level);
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
    return reset.empty() ? text : text + ", next reset " + reset;
  }
  std::string text = figure(e, remaining);
  if (!reset.empty()) text += ", resets " + reset;
  if (e.runsOutAt) text += "; at this pace: limit at " + localTime(*e.runsOutAt, now);
  return text;
}

}  // namespace

std::optional<Notice> alertNotice(std::span<const AlertEvent> events, bool remaining, Instant now) {
  if (events.empty()) return std::nullopt;
  std::size_t main = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const AlertEvent& e = events[i];
    const AlertEvent& best = events[main];
    bool higher = e.kind == AlertKind::LevelReached &&
                  (best.kind == AlertKind::WindowReset || e.level > best.level);
    if (higher) main = i;
  }
  Notice notice{title(events[main]), body(events[main], remaining, now)};
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i == main) continue;
    // Appended piece by piece: GCC 12 at -O3 takes "x" + string for an
    // overlapping copy (-Wrestrict).
    notice.body += '\n';
    notice.body += title(events[i]);
    notice.body += ": ";
    notice.body += body(events[i], remaining, now);
  }
  return notice;
}
