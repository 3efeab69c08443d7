/*
 * Learns how the seven-day figure rises by hour of the week, and reads that back over spans of
 * time. risesByHour sums the rises between consecutive seven-day samples into the hour slot of the
 * later sample. learnWeekProfile divides each slot's sum by how many times that hour lay in the
 * span learned from, giving the rise expected per week in that hour. profilePoints adds those
 * rates up over any span, counting part hours by their share. HourOfWeek maps an instant to a
 * slot, either in UTC or in local time.
 */
#include "status/history/week_profile.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "status/history/holding.h"

namespace {

// Rounds toward minus infinity, unlike `/`. floorDiv(-1, 3600) is -1, so hourStartOf(-1) is -3600,
// not 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int slotOfHour(const HourOfWeek& hourOf, std::int64_t t) {
  // An hour outside the range from the callback is pinned to the nearest slot instead of indexing
  // past the arrays.
  return std::clamp(hourOf(t), 0, kWeekSlots - 1);
}

// How far back the history of the seven-day window reaches.
std::optional<std::int64_t> firstWeekSample(std::span<const HistorySample> samples) {
  // This returns the first sample in span order that has the seven-day window.
  for (const HistorySample& s : samples) {
    if (s.sevenDay) return s.fetchedAt;
  }
  return std::nullopt;
}

}  // namespace

std::int64_t hourStartOf(std::int64_t t) { return floorDiv(t, kHourSeconds) * kHourSeconds; }

int hourOfWeekAt(std::int64_t t, std::int64_t offsetSeconds) {
  const std::int64_t local = t + offsetSeconds;
  // 1 January 1970 was a Thursday, day 3 of a week that starts on Monday.
  const std::int64_t day = floorDiv(local, kDaySeconds);
  // The double modulo keeps days before the epoch in 0..6. Day -1 gives 2, a Wednesday.
  const std::int64_t weekday = ((day + 3) % 7 + 7) % 7;
  // local - day * kDaySeconds lies in [0, kDaySeconds), so the hour is 0 to 23.
  const std::int64_t hour = (local - day * kDaySeconds) / kHourSeconds;
  return static_cast<int>(weekday * 24 + hour);
}

int localHourOfWeek(std::int64_t t) {
  const std::time_t when = static_cast<std::time_t>(t);
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return hourOfWeekAt(t, 0);
  // tm_wday counts Sunday as 0. Shifting by 6 makes Monday 0 and Sunday 6, as in hourOfWeekAt.
  return ((local.tm_wday + 6) % 7) * 24 + local.tm_hour;
}

std::array<std::int64_t, kWeekSlots> risesByHour(std::span<const HistorySample> samples,
                                                 std::int64_t from, std::int64_t to,
                                                 const HourOfWeek& hourOf) {
  std::array<std::int64_t, kWeekSlots> rises{};
  const HistorySample* before = nullptr;
  for (const HistorySample& s : samples) {
    if (s.fetchedAt >= to) break;
    const std::optional<SampleWindow>& w = s.sevenDay;
    if (!w) {
      // A sample without the week's window breaks the chain, so no rise is counted across the gap.
      before = nullptr;
      continue;
    }
    const HistorySample* earlier = std::exchange(before, &s);
    // Samples before `from` serve only as the earlier sample for the first one counted.
    if (earlier == nullptr || s.fetchedAt < from) continue;
    // The rise is measured against heldFigure's figure for the earlier sample at this fetch time,
    // or against 0 when there is none.
    const std::int64_t held = heldFigure(*earlier, WindowKind::SevenDay, s.fetchedAt).value_or(0);
    std::int64_t rise = w->utilization - held;
    // A fall within one period is the service's correction; a fall at a
    // new reset is a new period, whose figure is all use since.
    if (rise < 0) {
      const bool samePeriod = earlier->sevenDay->reset && sameReset(*w, *earlier->sevenDay->reset);
      rise = samePeriod ? 0 : std::max<std::int64_t>(w->utilization, 0);
    }
    // Each rise is credited to the hour of the week in which the later sample was fetched.
    if (rise > 0) rises[static_cast<std::size_t>(slotOfHour(hourOf, s.fetchedAt))] += rise;
  }
  return rises;
}

std::optional<WeekProfile> learnWeekProfile(std::span<const HistorySample> samples,
                                            std::int64_t now, const HourOfWeek& hourOf) {
  const std::optional<std::int64_t> first = firstWeekSample(samples);
  // With fewer than kProfileMinDays of week history, there is no profile.
  if (!first || *first > now - kProfileMinDays * kDaySeconds) return std::nullopt;
  const std::int64_t from = std::max(*first, now - kProfileDays * kDaySeconds);
  const std::array<std::int64_t, kWeekSlots> rises = risesByHour(samples, from, now, hourOf);
  // How many times each hour of the week lay in what was learned from.
  std::array<double, kWeekSlots> seen{};
  // Partial hours at both ends count by their share: a span that starts at 10:30 adds 0.5 to that
  // hour's slot.
  for (std::int64_t t = hourStartOf(from); t < now; t += kHourSeconds) {
    const double part = static_cast<double>(std::min(t + kHourSeconds, now) - std::max(t, from));
    seen[static_cast<std::size_t>(slotOfHour(hourOf, t))] += part / kHourSeconds;
  }
  WeekProfile profile;
  for (std::size_t i = 0; i < profile.perWeek.size(); ++i) {
    // Hours the span never covered stay at 0. `weekly` sums every slot, which is the rise expected
    // over a whole week.
    if (seen[i] > 0) profile.perWeek[i] = static_cast<double>(rises[i]) / seen[i];
    profile.weekly += profile.perWeek[i];
  }
  return profile;
}

double profilePoints(const WeekProfile& profile, std::int64_t from, std::int64_t to,
                     const HourOfWeek& hourOf) {
  double points = 0;
  // Each clock hour is counted by its share. For example, 10:15 to 11:30 adds 0.75 of the 10
  // o'clock slot and 0.5 of the 11 o'clock slot.
  for (std::int64_t t = from; t < to;) {
    const std::int64_t end = std::min(hourStartOf(t) + kHourSeconds, to);
    points += profile.perWeek[static_cast<std::size_t>(slotOfHour(hourOf, t))] *
              static_cast<double>(end - t) / kHourSeconds;
    t = end;
  }
  return points;
}
