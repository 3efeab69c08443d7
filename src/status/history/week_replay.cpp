#include "status/history/week_replay.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "status/history/week_pace.h"

namespace {

std::int64_t dayStart(std::int64_t t) {
  const std::int64_t day = t / kDaySeconds - (t % kDaySeconds < 0 ? 1 : 0);
  return day * kDaySeconds;
}

// The profile as learned at `at` from the samples fetched before it.
std::optional<WeekProfile> profileAt(std::span<const HistorySample> samples, std::int64_t at,
                                     const HourOfWeek& hourOf) {
  const auto before = [](const HistorySample& s, std::int64_t t) { return s.fetchedAt < t; };
  auto end = std::lower_bound(samples.begin(), samples.end(), at, before);
  auto begin = std::lower_bound(samples.begin(), end, at - kProfileDays * kDaySeconds, before);
  // The sample before the four weeks gives the figure the first rise counts from.
  if (begin != samples.begin()) --begin;
  return learnWeekProfile(std::span<const HistorySample>(begin, end), at, hourOf);
}

}  // namespace

PaceProjection weekProjectionOver(std::span<const HistorySample> samples, HourOfWeek hourOf) {
  auto learned = std::make_shared<std::map<std::int64_t, std::optional<WeekProfile>>>();
  return [samples, hourOf = std::move(hourOf), learned](
             std::int64_t utilization, std::optional<Instant> reset, Instant fetchedAt,
             WindowKind kind, std::span<const HistorySample> history) {
    const std::int64_t day = dayStart(fetchedAt.seconds);
    auto it = learned->find(day);
    if (it == learned->end()) it = learned->emplace(day, profileAt(samples, day, hourOf)).first;
    if (!it->second) return paceOf(utilization, reset, fetchedAt, kind, history);
    return weekPaceOf(utilization, reset, fetchedAt, kind, history, *it->second, hourOf);
  };
}
