/*
 * Applies one key to a copy of the view state, returning the new state and what the caller must
 * do: quit, request, or read a new range's history. Notes last five seconds through messageUntil,
 * and r is refused while a request runs or while the last attempt still holds -refresh back.
 */
#include "top/keys.h"

#include <utility>

#include "status/forms/wording.h"
#include "top/layout.h"

namespace {

constexpr std::int64_t kMessageSeconds = 5;

void note(ViewState& s, std::string text, Instant now) {
  s.message = std::move(text);
  s.messageUntil = now.seconds + kMessageSeconds;
}

KeyAction ask(ViewState& s, Instant now) {
  if (s.asking) {
    note(s, "a request is under way", now);
    return KeyAction::None;
  }
  // Checked after asking, so a request under way is reported before any rate limit.
  if (const std::int64_t wait = refreshWait(s.lastAttempt, now); wait > 0) {
    note(s, "rate limited: the service asks to wait " + formatDuration(wait), now);
    return KeyAction::None;
  }
  note(s, "asking now", now);
  return KeyAction::Ask;
}

KeyAction showRange(ViewState& s, int days) {
  s.rangeDays = days;
  return KeyAction::ReadRange;
}

}  // namespace

KeyResult applyKey(ViewState s, int key, Instant now) {
  // Any key closes the help, and does nothing else.
  if (s.help) {
    s.help = false;
    return {std::move(s), KeyAction::None};
  }
  KeyAction action = KeyAction::None;
  switch (key) {
    case 'q':
    case kKeyEscape:
      action = KeyAction::Quit;
      break;
    case 'r':
      action = ask(s, now);
      break;
    case 'u':
      s.render.remaining = !s.render.remaining;
      break;
    case 'p':
      s.render.pace = !s.render.pace;
      break;
    case '?':
      s.help = true;
      break;
    // Each of s and w clears the other, so at most one replaces the charts.
    case 's':
      s.sessions = !s.sessions;
      s.week = false;
      break;
    case 'w':
      s.week = !s.week;
      s.sessions = false;
      break;
    case kKeyLeft:
      action = showRange(s, stepRange(s.rangeDays, -1));
      break;
    case kKeyRight:
      action = showRange(s, stepRange(s.rangeDays, 1));
      break;
    case '1':
      action = showRange(s, 1);
      break;
    case '7':
      action = showRange(s, 7);
      break;
    // 3 picks thirty days, 9 ninety.
    case '3':
      action = showRange(s, 30);
      break;
    case '9':
      action = showRange(s, 90);
      break;
    default:
      break;
  }
  return {std::move(s), action};
}

std::int64_t refreshWait(const std::optional<LastAttempt>& last, Instant now) {
  const Instant at = forcedRequestAt(last, now);
  if (!(now < at)) return 0;
  // Rounded up: a wait of half a second is not over yet.
  std::int64_t seconds = secondsBetween(now, at);
  // If the whole seconds counted fall short, say now 10.2 s, at 12.5 s and 2 counted, 12.2 is
  // still before 12.5 and 3 is returned.
  if (Instant{now.seconds + seconds, now.nanos} < at) ++seconds;
  return seconds;
}

std::string messageAt(const ViewState& s, Instant now) {
  return now.seconds < s.messageUntil ? s.message : std::string();
}
