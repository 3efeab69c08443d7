#include "status/history/sparkline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "core/rounding.h"

namespace {

constexpr std::array<std::string_view, 8> kBars = {"\u2581", "\u2582", "\u2583", "\u2584",
                                                   "\u2585", "\u2586", "\u2587", "\u2588"};

struct Point {
  std::int64_t at;
  std::int64_t figure;
};

}  // namespace

std::string sparkline(WindowKind kind, std::int64_t utilization, std::optional<Instant> reset,
                      Instant fetchedAt, std::span<const HistorySample> history) {
  if (!reset) return {};
  const std::int64_t end = reset->seconds;
  const std::int64_t start = end - windowLength(kind);
  const std::int64_t fetched = fetchedAt.seconds;
  if (fetched < start || fetched >= end) return {};

  std::vector<Point> points;
  for (const HistorySample& s : history) {
    const std::optional<SampleWindow>& w = windowOf(s, kind);
    if (w && sameReset(*w, end) && s.fetchedAt <= fetched) {
      points.push_back(Point{std::max(s.fetchedAt, start), w->utilization});
    }
  }
  if (points.empty()) return {};
  points.push_back(Point{fetched, utilization});
  std::stable_sort(points.begin(), points.end(),
                   [](const Point& a, const Point& b) { return a.at < b.at; });

  const std::int64_t slot = sparkSlot(kind);
  const auto slots = static_cast<std::size_t>((fetched - start) / slot + 1);
  // Rises in double: figures from outside may be any int64, whose
  // differences and sums overflow one.
  std::vector<double> rise(slots, 0);
  std::int64_t level = 0;  // where the window stood before each point
  for (const Point& p : points) {
    const auto index = static_cast<std::size_t>((p.at - start) / slot);
    // A falling figure is no rise, and takes nothing from the slots before.
    if (p.figure > level) {
      rise[index] += static_cast<double>(p.figure) - static_cast<double>(level);
    }
    level = p.figure;
  }
  const double highest = *std::max_element(rise.begin(), rise.end());
  std::string line;
  for (double r : rise) {
    std::size_t bar = 0;
    if (r > 0) {
      // The largest rise is a full bar; any rise at all is more than ▁.
      const double share = r / highest;
      bar = std::clamp<std::size_t>(static_cast<std::size_t>(ceiledWhole(share * 7)), 1, 7);
    }
    line += kBars[bar];
  }
  return line;
}
