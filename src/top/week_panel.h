#ifndef ZENTOR_USAGE_TOP_WEEK_PANEL_H_
#define ZENTOR_USAGE_TOP_WEEK_PANEL_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "status/history/sample.h"
#include "status/history/week_profile.h"

// The heatmap of -history -format heatmap in block characters: a row for
// each day from Monday, a cell (two columns when they fit) for each hour of
// local time, shaded by the seven-day figure's rises in it from `from` to
// `to` against the busiest hour.
struct WeekPanel {
  std::vector<std::string> rows;  // "Mon " and the day's 24 cells; empty when it does not fit
  std::string axis;               // the hours under them
  std::string scale;              // "·░▒▓█ the busiest hour: 8 points"
};
WeekPanel weekPanel(std::span<const HistorySample> samples, std::int64_t from, std::int64_t to,
                    int columns, bool ascii, const HourOfWeek& hourOf);

#endif  // ZENTOR_USAGE_TOP_WEEK_PANEL_H_
