#ifndef ZENTOR_USAGE_TOP_CHART_AXIS_H_
#define ZENTOR_USAGE_TOP_CHART_AXIS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "status/history/sample.h"

// What tells a reader of the live view's charts when and how much: the
// scale at the right edge, the time axis below, the marks of the resets.

// The scale beside row `row` (0 the top) of a chart `height` rows high:
// "100%" (the limit) by the top row, "50%" by the row that starts half way
// up, else empty.
std::string_view scaleLabel(int row, int height);

// The time axis under a chart of `columns` slots from `from` to `to`: the
// local hours for a day, days for a week or a month, weeks beyond, each
// label after a tick at its slot, as many as fit with a space between.
std::string timeAxis(std::int64_t from, std::int64_t to, int columns, int days, bool ascii);

// The slots of `columns` from `from` to `to` in which one of the window's
// periods reset, as the samples tell it.
std::vector<int> resetColumns(std::span<const HistorySample> samples, WindowKind kind,
                              std::int64_t from, std::int64_t to, int columns);

#endif  // ZENTOR_USAGE_TOP_CHART_AXIS_H_
