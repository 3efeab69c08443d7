#ifndef ZENTOR_USAGE_STATUS_FORMS_CHART_H_
#define ZENTOR_USAGE_STATUS_FORMS_CHART_H_

#include <cstdint>
#include <span>
#include <string>

#include "status/history/sample.h"

// The history as an SVG chart: each window's figure from `from` to `to`
// (seconds) against local time, drawn as its real course (held until the
// next sample, down to 0 at each reset, broken where the window was not
// reported; a lone point as a dot), over the 100 % line, the warn and crit
// levels, day ticks (hours too when the days are few, the year at a new
// one) and a legend. Beyond a week the five-hour window is drawn as the
// peak of each day. Self-contained and small: no fonts, images or
// scripts, and colours that read on a light background and a dark one
// alike.

inline constexpr int kChartWidth = 720;
inline constexpr int kChartHeight = 280;

struct ChartLevels {
  std::int64_t warn = 70;
  std::int64_t crit = 90;
};

// `samples` oldest first; one fetched before `from` gives the figures in
// effect there.
std::string historyChart(std::span<const HistorySample> samples, std::int64_t from, std::int64_t to,
                         const ChartLevels& levels);

#endif  // ZENTOR_USAGE_STATUS_FORMS_CHART_H_
