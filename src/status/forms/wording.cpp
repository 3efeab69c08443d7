/*
 * Turns seconds, rates, counts and instants into the short words the forms print. Both durations
 * go through one cutter that keeps the two largest of seconds, minutes, hours and days; countdowns
 * are first rounded up to the minute, ages are not. Rates and counts clamp negatives, NaN and huge
 * values before rounding to tenths. Local times use localtime_r and strftime, and fall back to
 * formatTimestamp when either fails.
 */
#include "status/forms/wording.h"

#include <cstdio>
#include <ctime>
#include <limits>

namespace {

constexpr std::int64_t kMinute = 60, kHour = 60 * kMinute, kDay = 24 * kHour;

// The largest unit sets the form: seconds alone under a minute, whole minutes under an hour, then
// hours with minutes or days with hours, each remainder truncated: 90061s is 1d1h1m1s and prints
// "1d1h".
std::string cutDuration(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  auto two = [](std::int64_t major, char majorUnit, std::int64_t minor, char minorUnit) {
    std::string text = std::to_string(major) + majorUnit;
    if (minor != 0) text += std::to_string(minor) + minorUnit;
    return text;
  };
  if (seconds < kMinute) return std::to_string(seconds) + "s";
  if (seconds < kHour) return std::to_string(seconds / kMinute) + "m";
  if (seconds < kDay) return two(seconds / kHour, 'h', seconds % kHour / kMinute, 'm');
  return two(seconds / kDay, 'd', seconds % kDay / kHour, 'h');
}

}  // namespace

std::string formatDuration(std::int64_t seconds) {
  // Up to the next whole minute, short of the largest span, which stays as it is.
  if (seconds > kMinute && seconds % kMinute != 0 &&
      seconds < std::numeric_limits<std::int64_t>::max() - kMinute) {
    // 2h12m30s is 7950s; 7950 % 60 is 30, so 30 is added for 7980s, which cuts to "2h13m". A span
    // of 60s or less is left alone, so "42s" stays in seconds.
    seconds += kMinute - seconds % kMinute;
  }
  return cutDuration(seconds);
}

std::string formatAge(std::int64_t seconds) { return cutDuration(seconds); }

std::string percent(std::int64_t utilization) { return std::to_string(utilization) + "%"; }

std::string rateText(double pointsPerHour, WindowKind kind) {
  const bool week = kind == WindowKind::SevenDay;
  double rate = pointsPerHour * (week ? 24 : 1);
  // The negated comparison is also true for NaN, which every ordered comparison rejects.
  if (!(rate >= 0)) rate = 0;  // and NaN
  if (rate > 1e9) rate = 1e9;  // figures out of all proportion stay printable
  // Tenths, rounded half up, then whole from 10 on.
  auto tenths = static_cast<std::int64_t>(rate * 10 + 0.5);
  // From ten on, the tenths round half up to a whole: 14.5 gives 145 tenths, then 150, printed
  // "15%/h"; 9.96 already makes 100 tenths, so it prints "10%/h".
  if (tenths >= 100) tenths = (tenths + 5) / 10 * 10;
  char buf[40];
  const char* unit = week ? "%/d" : "%/h";
  const long long whole = tenths / 10, tenth = tenths % 10;
  // A zero tenth is dropped, so whole rates print without ".0".
  if (tenth != 0) {
    std::snprintf(buf, sizeof buf, "%lld.%lld%s", whole, tenth, unit);
  } else {
    std::snprintf(buf, sizeof buf, "%lld%s", whole, unit);
  }
  return buf;
}

std::string oneDecimalText(double value) {
  if (!(value >= 0)) value = 0;
  if (value > 1e9) value = 1e9;
  // The same clamps as in rateText keep the cast in range; unlike there, the decimal always shows,
  // so 12 gives "12.0".
  const auto tenths = static_cast<std::int64_t>(value * 10 + 0.5);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string sessionsLeftText(double sessions) {
  const std::string count = oneDecimalText(sessions);
  // The test is on the rounded text, so anything under 0.05 reads as none: 0.04 gives "0.0".
  if (count == "0.0") return "no full 5-hour session left this week";
  return "about " + count + " more full 5-hour sessions this week";
}

namespace {

// Only calendar fields are compared, not the offset, so two instants an hour apart across a clock
// change can match.
bool sameMinute(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday && a.tm_hour == b.tm_hour &&
         a.tm_min == b.tm_min;
}

// Whether another instant shows the same clock minute as `when` (`local`):
// one as far off as the zone's offset changes within half a day on either
// side, which finds the repeated hour of any change of the clocks.
bool shownTwice(std::time_t when, const std::tm& local) {
  constexpr std::time_t kHalfDay = 12 * 3600;
  for (std::time_t probe : {when - kHalfDay, when + kHalfDay}) {
    std::tm there{};
    // A probe in the same offset, or one localtime_r cannot convert, says nothing about a change.
    if (localtime_r(&probe, &there) == nullptr || there.tm_gmtoff == local.tm_gmtoff) continue;
    // Shifting by the difference of offsets gives the instant the other offset shows as the same
    // wall time: at +7200 beside a probe at +3600 it is one hour later.
    const std::time_t other = when + (local.tm_gmtoff - there.tm_gmtoff);
    std::tm then{};
    if (localtime_r(&other, &then) != nullptr && sameMinute(then, local)) return true;
  }
  return false;
}

}  // namespace

std::string localTime(Instant t, Instant now) {
  std::time_t when = static_cast<std::time_t>(t.seconds);
  std::time_t today = static_cast<std::time_t>(now.seconds);
  std::tm local{}, nowLocal{};
  if (localtime_r(&when, &local) == nullptr || localtime_r(&today, &nowLocal) == nullptr) {
    return formatTimestamp(t);
  }
  bool sameDay = local.tm_year == nowLocal.tm_year && local.tm_yday == nowLocal.tm_yday;
  // When the time is shown twice, %Z is added to the pattern so the two readings differ.
  const bool twice = shownTwice(when, local);
  char buf[64];
  const char* pattern =
      sameDay ? (twice ? "%H:%M %Z" : "%H:%M") : (twice ? "%a %d %b %H:%M %Z" : "%a %d %b %H:%M");
  if (std::strftime(buf, sizeof buf, pattern, &local) == 0) return formatTimestamp(t);
  return buf;
}

std::string_view nextRequestNote(NextRequestReason reason) {
  switch (reason) {
    case NextRequestReason::Reset:
      return ", after the reset";
    case NextRequestReason::RetryAfter:
      return ", as the service asked";
    case NextRequestReason::Backoff:
      return ", backing off";
    case NextRequestReason::SignIn:
      return " or once you sign in";
    case NextRequestReason::Now:
    case NextRequestReason::MaxAge:
      break;
  }
  return {};
}
