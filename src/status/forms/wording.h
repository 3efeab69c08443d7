#ifndef ZENTOR_USAGE_STATUS_FORMS_WORDING_H_
#define ZENTOR_USAGE_STATUS_FORMS_WORDING_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/time_format.h"
#include "status/cache/request_timing.h"
#include "status/history/sample.h"

// The words every form and the alert notices share: durations, percents,
// local times and the windows' names.

// The time until something, as the status line shows it: "42s" under a
// minute, else rounded up to the minute as a countdown is (a reset 2h12m30s
// away shows "2h13m", so that it agrees with the reset's clock time), then
// cut to its two largest units: "5m", "2h13m", "4d21h"; a zero second unit
// is left out ("2h", "4d"), and a negative span counts as 0.
std::string formatDuration(std::int64_t seconds);
// The time since something, in the same units, cut to the minute: a fetch
// 2m59s ago is "2m" old, never "3m".
std::string formatAge(std::int64_t seconds);

// What follows "next request in 4m" when the wait is not plain -max-age:
// ", backing off", " or when you sign in", ...; empty otherwise.
std::string_view nextRequestNote(NextRequestReason reason);

std::string percent(std::int64_t utilization);

// A rate of use as the window is read: points an hour for the five-hour
// window ("12%/h"), a day for the week ("9%/d"); one decimal below 10
// ("0.4%/h"), none from there or when it is whole.
std::string rateText(double pointsPerHour, WindowKind kind);

// A count with one decimal, rounded half up: "3.5", "12.0".
std::string oneDecimalText(double value);

// The sessions left as the forms with room word them: "about 3.5 more full
// 5-hour sessions this week", or that none is.
std::string sessionsLeftText(double sessions);

// The clock time alone when it falls today, else with the day; with the
// zone's abbreviation when the clocks show that time twice (the hour the
// clocks go back), so that "02:47 CEST" does not read as after "02:10 CET".
std::string localTime(Instant t, Instant now);

// "5h", "7d".
constexpr std::string_view shortName(WindowKind kind) {
  return kind == WindowKind::FiveHour ? "5h" : "7d";
}
// "5-hour window", "7-day window".
constexpr std::string_view longName(WindowKind kind) {
  return kind == WindowKind::FiveHour ? "5-hour window" : "7-day window";
}

#endif  // ZENTOR_USAGE_STATUS_FORMS_WORDING_H_
