/*
 * Runs today's pace and the week's pace as two back-tests over one pass through the history. It
 * then copies the week's per-point errors onto today's accuracy, and picks each window kind's pace
 * by the two overall mean errors.
 */
#include "status/history/week_choice.h"

#include <utility>

#include "status/history/pace.h"
#include "status/history/week_pace.h"

PaceReplays startPaceReplays(std::int64_t now, std::int64_t days, HourOfWeek hourOf) {
  // The replay is shared between the returned PaceReplays and the week projection built from it,
  // so samples fed in through takeSample reach that projection.
  auto replay = std::make_shared<WeekReplay>(WeekReplay{std::move(hourOf), {}, {}});
  return PaceReplays{startBacktest(now, days, paceOf),
                     startBacktest(now, days, weekProjectionOf(replay)), replay};
}

void takeSample(PaceReplays& r, const HistorySample& sample) {
  // The week's projection learns from what the replay has read so far.
  takeReplaySample(*r.replay, sample);
  takeSample(r.recent, sample);
  takeSample(r.week, sample);
}

std::optional<double> overallMeanError(const KindAccuracy& k) {
  double sum = 0;
  std::int64_t windows = 0;
  for (const PointAccuracy& p : k.points) {
    if (!p.meanError) continue;
    sum += *p.meanError * static_cast<double>(p.windows);
    windows += p.windows;
  }
  // Points without a mean error add no windows. If no point has one, the result is none rather
  // than 0/0.
  if (windows == 0) return std::nullopt;
  return sum / static_cast<double>(windows);
}

Accuracy finishPaceReplays(PaceReplays r) {
  Accuracy today = finishBacktest(std::move(r.recent));
  const Accuracy week = finishBacktest(std::move(r.week));
  for (WindowKind kind : kWindowKinds) {
    KindAccuracy& k = today.kinds[slotOf(kind)];
    const KindAccuracy& w = week.kinds[slotOf(kind)];
    // The week's points are indexed by today's, so both back-tests must lay out the same points in
    // the same order.
    for (std::size_t i = 0; i < k.points.size(); ++i) {
      k.points[i].weekMeanError = w.points[i].meanError;
      k.points[i].weekP90Error = w.points[i].p90Error;
    }
    k.paceFrom = choosePaceSource(overallMeanError(k), overallMeanError(w));
  }
  return today;
}
