#ifndef ZENTOR_USAGE_STATUS_HISTORY_WEEK_CHOICE_H_
#define ZENTOR_USAGE_STATUS_HISTORY_WEEK_CHOICE_H_

#include <cstdint>
#include <memory>

#include "status/history/backtest.h"
#include "status/history/sample.h"
#include "status/history/week_profile.h"
#include "status/history/week_replay.h"

// Today's pace and the week's replayed side by side over one reading of the
// history, a sample at a time: the back-test's accuracy with the week's
// errors beside each point, and the pace each window kind takes by them.

struct PaceReplays {
  Backtest recent;
  Backtest week;
  std::shared_ptr<WeekReplay> replay;
};

PaceReplays startPaceReplays(std::int64_t now, std::int64_t days, HourOfWeek hourOf);
void takeSample(PaceReplays& r, const HistorySample& sample);
Accuracy finishPaceReplays(PaceReplays r);

// The mean absolute error over a kind's points, each weighed by its
// windows; none without a window.
std::optional<double> overallMeanError(const KindAccuracy& k);

#endif  // ZENTOR_USAGE_STATUS_HISTORY_WEEK_CHOICE_H_
