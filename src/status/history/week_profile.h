#ifndef ZENTOR_USAGE_STATUS_HISTORY_WEEK_PROFILE_H_
#define ZENTOR_USAGE_STATUS_HISTORY_WEEK_PROFILE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "status/history/sample.h"

// The user's week: how much of the seven-day figure each hour of the week
// takes, learned from the history, and the pace that projects a window by it.
//
// Use is read from the rises of the seven-day figure between two samples
// that both report the window, each rise counted in the hour of the later
// sample (a figure holds until the next sample, so that is where the rise
// shows). A rise past the earlier figure's end (its reset) counts from 0:
// a new period starts there. Nothing is counted across a sample that does
// not report the window.
//
// Hours are those of local time, each sample's in the zone rules of the
// machine now: under summer time the user's nine o'clock stays in the nine
// o'clock slot, and after a move to another zone the weeks before the move
// are read in the new one until they age out of the profile.

inline constexpr int kWeekSlots = 7 * 24;
// The hour of the week an instant falls in: 0 is Monday 00:00 to 01:00.
using HourOfWeek = std::function<int(std::int64_t)>;
int localHourOfWeek(std::int64_t t);
// The same at a fixed offset from UTC (seconds east), for tests and tools.
int hourOfWeekAt(std::int64_t t, std::int64_t offsetSeconds);
// The start of the hour of UTC that `t` falls in: the profile's hours end
// there in every zone of whole hours.
std::int64_t hourStartOf(std::int64_t t);

// The rises of the seven-day figure fetched in [from, to), added up by the
// hour of the week they fell in. `samples` oldest first; those before
// `from` give the figure the first rise counts from.
std::array<std::int64_t, kWeekSlots> risesByHour(std::span<const HistorySample> samples,
                                                 std::int64_t from, std::int64_t to,
                                                 const HourOfWeek& hourOf);

// The profile learns from at most the last four weeks, and needs three.
inline constexpr std::int64_t kProfileDays = 28;
inline constexpr std::int64_t kProfileMinDays = 21;

struct WeekProfile {
  // The seven-day figure's mean rise in each hour of the week, points a week.
  std::array<double, kWeekSlots> perWeek{};
  double weekly = 0;  // their sum: the user's recent use in a week
};

// The profile of the history up to `now`; none when the history of the
// seven-day window reaches back less than kProfileMinDays.
std::optional<WeekProfile> learnWeekProfile(std::span<const HistorySample> samples,
                                            std::int64_t now, const HourOfWeek& hourOf);

// The points the profile expects from `from` to `to` (a part of an hour
// takes that part of the hour's).
double profilePoints(const WeekProfile& profile, std::int64_t from, std::int64_t to,
                     const HourOfWeek& hourOf);

#endif  // ZENTOR_USAGE_STATUS_HISTORY_WEEK_PROFILE_H_
