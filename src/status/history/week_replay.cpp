#include "status/history/week_replay.h"

#include <algorithm>
#include <utility>

#include "status/history/week_pace.h"

namespace {

// A profile learns from kProfileDays; a window is replayed once it has
// ended, up to a week after its first point, and a day more for the day's
// start the profile is learned at.
constexpr std::int64_t kKeptSeconds = (kProfileDays + 8) * kDaySeconds;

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

void takeReplaySample(WeekReplay& r, const HistorySample& sample) {
  // Out of order (a clock set back): too late for the days learned already.
  if (!r.kept.empty() && sample.fetchedAt < r.kept.back().fetchedAt) return;
  r.kept.push_back(sample);
  const std::int64_t keepFrom = sample.fetchedAt - kKeptSeconds;
  // Dropped in batches, so that a long history costs a move now and then.
  if (r.kept.size() > 64 && r.kept[r.kept.size() / 2].fetchedAt < keepFrom) {
    const auto first =
        std::lower_bound(r.kept.begin(), r.kept.end(), keepFrom,
                         [](const HistorySample& s, std::int64_t t) { return s.fetchedAt < t; });
    r.kept.erase(r.kept.begin(), first == r.kept.begin() ? first : first - 1);
  }
  while (!r.learned.empty() && r.learned.begin()->first < keepFrom) {
    r.learned.erase(r.learned.begin());
  }
}

PaceProjection weekProjectionOf(std::shared_ptr<WeekReplay> replay) {
  return [replay = std::move(replay)](std::int64_t utilization, std::optional<Instant> reset,
                                      Instant fetchedAt, WindowKind kind,
                                      std::span<const HistorySample> history) {
    const std::int64_t day = dayStart(fetchedAt.seconds);
    auto it = replay->learned.find(day);
    if (it == replay->learned.end()) {
      it = replay->learned.emplace(day, profileAt(replay->kept, day, replay->hourOf)).first;
    }
    if (!it->second) return paceOf(utilization, reset, fetchedAt, kind, history);
    return weekPaceOf(utilization, reset, fetchedAt, kind, history, *it->second, replay->hourOf);
  };
}
