#include "status/history/backtest.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kLowQuantile = 0.1;
constexpr double kHighQuantile = 0.9;

// The sample as this kind's window alone keeps it.
HistorySample windowAlone(const HistorySample& s, WindowKind kind) {
  HistorySample alone;
  alone.fetchedAt = s.fetchedAt;
  SampleWindow w = *windowOf(s, kind);
  w.resetsAt.clear();  // resetsAtText gives it back from `reset`
  if (kind == WindowKind::FiveHour) {
    alone.fiveHour = std::move(w);
  } else {
    alone.sevenDay = std::move(w);
  }
  return alone;
}

// A window stops at its limit: a projection past it is measured, and
// ranged, as the limit (or the figure, when above it already).
std::int64_t reachable(std::int64_t projected, std::int64_t utilization) {
  return std::min(projected, std::max<std::int64_t>(100, utilization));
}

// What one window's replay at a point found.
struct Replayed {
  std::int64_t projected = 0;
  std::int64_t utilization = 0;
  std::optional<Instant> reset;
  Instant fetchedAt;
  bool saidRunOut = false;
};

std::optional<Replayed> replayAt(const Backtest& b, WindowKind kind,
                                 const std::vector<HistorySample>& samples, std::int64_t reset,
                                 std::int64_t percent) {
  const std::int64_t length = windowLength(kind);
  const std::int64_t at = reset - length + length * percent / 100;
  // The call made then showed the latest sample it had.
  auto after =
      std::upper_bound(samples.begin(), samples.end(), at,
                       [](std::int64_t t, const HistorySample& s) { return t < s.fetchedAt; });
  if (after == samples.begin()) return std::nullopt;
  const auto i = static_cast<std::size_t>(after - samples.begin()) - 1;
  const SampleWindow& w = *windowOf(samples[i], kind);
  if (w.utilization >= 100) return std::nullopt;  // at the limit: nothing left to project
  const Instant fetched{samples[i].fetchedAt, 0};
  const std::optional<Instant> r = Instant{*w.reset, 0};
  const Pace pace = b.projection(w.utilization, r, fetched, kind, std::span(samples.data(), i));
  if (!pace.projected) return std::nullopt;
  return Replayed{*pace.projected, w.utilization, r, fetched, pace.runsOutAt.has_value()};
}

// The value at quantile `q` of `sorted`, which holds at least one.
double sortedQuantile(const std::vector<double>& sorted, double q) {
  const double pos = q * static_cast<double>(sorted.size() - 1);
  const auto lower = static_cast<std::size_t>(std::floor(pos));
  if (lower + 1 >= sorted.size()) return sorted[lower];
  return sorted[lower] + (sorted[lower + 1] - sorted[lower]) * (pos - static_cast<double>(lower));
}

// `sorted` is kept in order as errors come, so that each window's range
// costs a look-up, not a sort.
std::optional<ErrorRange> rangeOfErrors(const std::vector<double>& sorted) {
  if (sorted.size() < kRangeWindowsNeeded) return std::nullopt;
  return ErrorRange{sortedQuantile(sorted, kLowQuantile), sortedQuantile(sorted, kHighQuantile)};
}

void addSorted(std::vector<double>& sorted, double value) {
  sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), value), value);
}

// Replays a window that has ended, learning its errors, and reports it when
// it reset inside the days asked for.
void closeWindow(Backtest& b, WindowKind kind) {
  std::optional<Backtest::Open>& open = b.open[slotOf(kind)];
  if (!open) return;
  const std::vector<HistorySample> samples = std::move(open->samples);
  const std::int64_t reset = open->reset;
  open.reset();
  Backtest::Learned& learned = b.learned[slotOf(kind)];
  const bool reported = reset >= b.from;
  const std::int64_t final = windowOf(samples.back(), kind)->utilization;
  bool reached = false;
  for (const HistorySample& s : samples) reached = reached || windowOf(s, kind)->utilization >= 100;
  // Each replay is checked with the range a call then would have had: that
  // of the windows before, at the point nearest its fetch.
  PaceErrors before;
  for (std::size_t p = 0; p < kReplayPercents.size(); ++p) {
    before.ranges[slotOf(kind)][p] = reported ? rangeOfErrors(learned.errors[p]) : std::nullopt;
  }
  bool said = false;
  bool any = false;
  for (std::size_t p = 0; p < kReplayPercents.size(); ++p) {
    std::optional<Replayed> r = replayAt(b, kind, samples, reset, kReplayPercents[p]);
    if (!r) continue;
    any = true;
    said = said || r->saidRunOut;
    const double error = static_cast<double>(final - reachable(r->projected, r->utilization));
    addSorted(learned.errors[p], error);
    if (!reported) continue;
    PointAccuracy& point = learned.reported.points[p];
    ++point.windows;
    learned.absoluteSum[p] += std::fabs(error);
    learned.absolute[p].push_back(std::fabs(error));
    Pace pace;
    pace.projected = r->projected;
    const Pace ranged = withRange(pace, r->utilization, r->reset, r->fetchedAt, kind, before);
    if (!ranged.projectedLow) continue;
    ++point.rangeWindows;
    if (*ranged.projectedLow <= final && final <= *ranged.projectedHigh) ++learned.covered[p];
  }
  if (!reported || !any) return;
  KindAccuracy& k = learned.reported;
  ++k.windows;
  if (reached && said) ++k.runOut.hits;
  if (reached && !said) ++k.runOut.misses;
  if (!reached && said) ++k.runOut.falseAlarms;
}

}  // namespace

std::optional<double> quantile(std::vector<double>& values, double q) {
  if (values.empty()) return std::nullopt;
  const double pos = q * static_cast<double>(values.size() - 1);
  const auto lower = static_cast<std::size_t>(std::floor(pos));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(lower),
                   values.end());
  const double below = values[lower];
  if (lower + 1 >= values.size()) return below;
  const double above =
      *std::min_element(values.begin() + static_cast<std::ptrdiff_t>(lower) + 1, values.end());
  return below + (above - below) * (pos - static_cast<double>(lower));
}

std::size_t nearestPoint(WindowKind kind, std::int64_t passed) {
  const std::int64_t length = windowLength(kind);
  std::size_t best = 0;
  for (std::size_t p = 1; p < kReplayPercents.size(); ++p) {
    const std::int64_t here = std::llabs(passed * 100 - kReplayPercents[p] * length);
    const std::int64_t then = std::llabs(passed * 100 - kReplayPercents[best] * length);
    if (here < then) best = p;
  }
  return best;
}

Pace withRange(Pace pace, std::int64_t utilization, std::optional<Instant> reset, Instant fetchedAt,
               WindowKind kind, const PaceErrors& errors) {
  if (!pace.projected || !reset) return pace;
  const std::int64_t passed = windowLength(kind) - (reset->seconds - fetchedAt.seconds);
  const std::optional<ErrorRange>& range = errors.ranges[slotOf(kind)][nearestPoint(kind, passed)];
  if (!range) return pace;
  const double projected = static_cast<double>(reachable(*pace.projected, utilization));
  const double floor = static_cast<double>(std::max<std::int64_t>(utilization, 0));
  const double ceiling = std::max(100.0, floor);
  const double low = std::clamp(std::round(projected + range->low), floor, ceiling);
  const double high = std::clamp(std::round(projected + range->high), low, ceiling);
  pace.projectedLow = static_cast<std::int64_t>(low);
  pace.projectedHigh = static_cast<std::int64_t>(high);
  return pace;
}

Backtest startBacktest(std::int64_t now, std::int64_t days, Projection projection) {
  Backtest b;
  b.now = now;
  b.days = days;
  b.from = now - days * kDaySeconds;
  b.projection = std::move(projection);
  return b;
}

void takeSample(Backtest& b, const HistorySample& sample) {
  if (sample.fetchedAt > b.now) return;
  for (WindowKind kind : kWindowKinds) {
    const std::optional<SampleWindow>& w = windowOf(sample, kind);
    // A sample fetched at or after its own reset, or out of order, has no
    // place in a window's course.
    std::int64_t& last = b.lastFetched[slotOf(kind)];
    if (!w || !w->reset || sample.fetchedAt >= *w->reset || sample.fetchedAt < last) continue;
    last = sample.fetchedAt;
    std::optional<Backtest::Open>& open = b.open[slotOf(kind)];
    // A reset the service moved within the period keeps the window going.
    if (open && !resetsClose(open->reset, *w->reset) &&
        !resetMovesWithin(open->reset, open->figure, *w->reset, w->utilization, sample.fetchedAt,
                          kind)) {
      closeWindow(b, kind);
    }
    if (!open) open = Backtest::Open{};
    open->reset = *w->reset;
    open->figure = w->utilization;
    open->samples.push_back(windowAlone(sample, kind));
  }
}

Accuracy finishBacktest(Backtest b) {
  Accuracy a;
  a.days = b.days;
  for (WindowKind kind : kWindowKinds) {
    // The window still open is complete once its reset has passed.
    if (b.open[slotOf(kind)] && b.open[slotOf(kind)]->reset <= b.now) closeWindow(b, kind);
    Backtest::Learned& learned = b.learned[slotOf(kind)];
    KindAccuracy& k = a.kinds[slotOf(kind)];
    k = std::move(learned.reported);
    for (std::size_t p = 0; p < kReplayPercents.size(); ++p) {
      PointAccuracy& point = k.points[p];
      point.at = kReplayPercents[p];
      if (point.windows > 0) {
        point.meanError = learned.absoluteSum[p] / static_cast<double>(point.windows);
        point.p90Error = quantile(learned.absolute[p], kHighQuantile);
      }
      if (point.rangeWindows > 0) {
        point.rangeCoverage =
            static_cast<double>(learned.covered[p]) / static_cast<double>(point.rangeWindows);
      }
      point.learned = static_cast<std::int64_t>(learned.errors[p].size());
      point.range = rangeOfErrors(learned.errors[p]);
    }
  }
  return a;
}

Accuracy backtest(std::span<const HistorySample> samples, std::int64_t now, std::int64_t days,
                  Projection projection) {
  Backtest b = startBacktest(now, days, std::move(projection));
  for (const HistorySample& s : samples) takeSample(b, s);
  return finishBacktest(std::move(b));
}

PaceErrors paceErrorsOf(const Accuracy& a) {
  PaceErrors errors;
  for (std::size_t k = 0; k < a.kinds.size(); ++k) {
    for (std::size_t p = 0; p < kReplayPercents.size(); ++p) {
      errors.ranges[k][p] = a.kinds[k].points[p].range;
    }
  }
  return errors;
}
