#include "status/history/pace.h"

#include <algorithm>
#include <cmath>

#include "core/rounding.h"

namespace {

// A rate as figure points over seconds, kept as a fraction so that a
// projection landing on a whole second or figure is exact.
struct Rate {
  double points = 0;
  double seconds = 1;
};

bool slower(const Rate& a, const Rate& b) { return a.points * b.seconds < b.points * a.seconds; }

double perHour(const Rate& r) {
  return std::max(0.0, r.points * static_cast<double>(kHourSeconds) / r.seconds);
}

// The figure of the latest sample of the same window at or before `at`.
std::optional<std::int64_t> figureAt(std::span<const HistorySample> history, WindowKind kind,
                                     std::int64_t reset, std::int64_t at) {
  const HistorySample* best = nullptr;
  for (const HistorySample& s : history) {
    const std::optional<SampleWindow>& w = windowOf(s, kind);
    if (s.fetchedAt > at || !w || !sameReset(*w, reset)) continue;
    if (best == nullptr || s.fetchedAt >= best->fetchedAt) best = &s;
  }
  if (best == nullptr) return std::nullopt;
  return windowOf(*best, kind)->utilization;
}

std::optional<std::int64_t> roundedFigure(double value) {
  // Figures out of all proportion make no projection rather than overflow.
  if (!(std::fabs(value) < 0x1p62)) return std::nullopt;
  return static_cast<std::int64_t>(roundedWhole(value));  // half away from zero
}

}  // namespace

Pace paceOf(std::int64_t utilization, std::optional<Instant> reset, Instant fetchedAt,
            WindowKind kind, std::span<const HistorySample> history) {
  Pace pace;
  // A window at its limit is going nowhere until its reset.
  if (!reset || utilization >= 100) return pace;
  const std::int64_t length = windowLength(kind);
  const std::int64_t fetched = fetchedAt.seconds;
  const std::int64_t resets = reset->seconds;
  const std::int64_t left = resets - fetched;
  const std::int64_t passed = length - left;
  // Too little has passed to say when under a twentieth of the window has.
  if (left <= 0 || left > length || passed * 20 < length) return pace;

  const double u = static_cast<double>(utilization);
  const Rate average{u, static_cast<double>(passed)};
  const std::int64_t recent = recentSpan(kind);
  Rate rate = average;
  std::optional<double> recentPerHour;
  if (std::optional<std::int64_t> before = figureAt(history, kind, resets, fetched - recent)) {
    Rate lately{u - static_cast<double>(*before), static_cast<double>(recent)};
    recentPerHour = perHour(lately);
    if (slower(lately, average)) rate = lately;
  }
  if (rate.points < 0) rate.points = 0;

  pace.projected = roundedFigure(u + rate.points * static_cast<double>(left) / rate.seconds);
  if (!pace.projected) return pace;
  pace.averagePerHour = perHour(average);
  pace.recentPerHour = recentPerHour;
  if (rate.points > 0) {
    // Rounded up to the second, and only when that still comes before the reset.
    const double exact = (100 - u) * rate.seconds / rate.points;
    const double needed = exact < static_cast<double>(left) ? ceiledWhole(exact) : exact;
    if (needed < static_cast<double>(left)) {
      pace.runsOutAt = Instant{fetched + static_cast<std::int64_t>(needed), 0};
    }
  }
  return pace;
}
