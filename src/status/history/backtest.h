#ifndef ZENTOR_USAGE_STATUS_HISTORY_BACKTEST_H_
#define ZENTOR_USAGE_STATUS_HISTORY_BACKTEST_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/time_format.h"
#include "status/history/pace.h"
#include "status/history/sample.h"

// How right the pace has been: every complete past window of the history
// replayed as the calls of the time saw it, at a quarter, half and three
// quarters of its length, against the figure it ended with (its last
// sample before its reset). The same errors give each projection its range.

// A projection as a call makes it, in the shape of paceOf: `history` holds
// the earlier samples of the same window.
using Projection =
    std::function<Pace(std::int64_t utilization, std::optional<Instant> reset, Instant fetchedAt,
                       WindowKind kind, std::span<const HistorySample> history)>;

// Where in a window the projection is replayed, in percent of its length.
inline constexpr std::array<std::int64_t, 3> kReplayPercents = {25, 50, 75};
// A range takes the errors of at least this many past windows at its point:
// fewer make a 10th and a 90th percentile that say little.
inline constexpr std::size_t kRangeWindowsNeeded = 10;

// Of signed errors (the final figure less the projection, a projection
// past 100 taken as 100: the window stops at its limit), in points.
struct ErrorRange {
  double low = 0;   // 10th percentile
  double high = 0;  // 90th percentile
};

// The ranges a projection takes at each replayed point, per window kind;
// none where too few windows have been replayed there.
struct PaceErrors {
  std::array<std::array<std::optional<ErrorRange>, 3>, 2> ranges;  // [slotOf(kind)][point]
};

// The replayed point nearest to a projection made `passed` seconds into a
// window of `kind`.
std::size_t nearestPoint(WindowKind kind, std::int64_t passed);

// `pace` with its range, when `errors` has one for its point: the
// projection (at most 100) plus the 10th and 90th percentile of the past
// errors, rounded,
// and kept between the figure now (it does not fall within a window) and
// the limit (or the figure, when above it).
Pace withRange(Pace pace, std::int64_t utilization, std::optional<Instant> reset, Instant fetchedAt,
               WindowKind kind, const PaceErrors& errors);

struct PointAccuracy {
  std::int64_t at = 0;              // percent of the window
  std::int64_t windows = 0;         // those with a projection there
  std::optional<double> meanError;  // absolute, in points
  std::optional<double> p90Error;
  // The share of the windows with a range there (learned from the windows
  // before them) whose final figure it held; none without such a window.
  std::optional<double> rangeCoverage;
  std::int64_t rangeWindows = 0;
  // From every window replayed there, those before the days asked for
  // too: how many, and the range a projection takes now.
  std::int64_t learned = 0;
  std::optional<ErrorRange> range;
  // The week's pace replayed the same way (week_choice.h), when it was.
  std::optional<double> weekMeanError;
  std::optional<double> weekP90Error;
};

// The run-out warning ("limit at …" said at one of the points, before the
// window was at its limit) against the windows that reached 100.
struct RunOutCount {
  std::int64_t hits = 0;         // said, and reached
  std::int64_t misses = 0;       // reached, never said
  std::int64_t falseAlarms = 0;  // said, never reached
};

struct KindAccuracy {
  std::int64_t windows = 0;  // complete windows replayed
  std::array<PointAccuracy, 3> points;
  RunOutCount runOut;
  // The pace the kind takes: the week's where its replay was closer.
  PaceSource paceFrom = PaceSource::Recent;
};

struct Accuracy {
  std::int64_t days = 0;
  std::array<KindAccuracy, 2> kinds;  // [slotOf(kind)]
};

// A back-test in the making: samples are taken one at a time, oldest
// first, and only the open window of each kind is held, so a history of
// any length costs memory in proportion to one window's samples and a
// few numbers per past window.
struct Backtest {
  std::int64_t from = 0;  // windows that reset before this are learned from, not reported
  std::int64_t now = 0;   // samples after this were written under a clock ahead
  std::int64_t days = 0;
  Projection projection;
  struct Open {
    std::int64_t reset = 0;              // as its latest sample has it
    std::int64_t figure = 0;             // its latest sample's
    std::vector<HistorySample> samples;  // this window's alone
  };
  struct Learned {
    std::array<std::vector<double>, 3> errors;  // signed, every window so far, per point, sorted
    KindAccuracy reported;
    std::array<double, 3> absoluteSum{};
    std::array<std::vector<double>, 3> absolute;  // of the reported windows
    std::array<std::int64_t, 3> covered{};
  };
  std::array<std::optional<Open>, 2> open;
  std::array<Learned, 2> learned;
  std::array<std::int64_t, 2> lastFetched{INT64_MIN, INT64_MIN};
};

Backtest startBacktest(std::int64_t now, std::int64_t days, Projection projection);
void takeSample(Backtest& b, const HistorySample& sample);
Accuracy finishBacktest(Backtest b);

// All of the above for samples oldest first.
Accuracy backtest(std::span<const HistorySample> samples, std::int64_t now, std::int64_t days,
                  Projection projection);

// The ranges the back-test gives the pace.
PaceErrors paceErrorsOf(const Accuracy& a);

// The value at quantile `q` (0..1) of `values`, interpolated between the
// two nearest; none when empty. Reorders `values`.
std::optional<double> quantile(std::vector<double>& values, double q);

#endif  // ZENTOR_USAGE_STATUS_HISTORY_BACKTEST_H_
