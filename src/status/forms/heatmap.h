#ifndef ZENTOR_USAGE_STATUS_FORMS_HEATMAP_H_
#define ZENTOR_USAGE_STATUS_FORMS_HEATMAP_H_

#include <cstdint>
#include <span>
#include <string>

#include "status/history/sample.h"
#include "status/history/week_profile.h"

// The user's week as an SVG heatmap: a row for each day of the week, a
// cell for each hour of local time, shaded by how much the seven-day
// figure rose in that hour over the samples from `from` to `to` (the
// week profile's reading of the history). Self-contained and small as the
// chart is, in the chart's mid-tones, so it reads on white and on black.

inline constexpr int kHeatmapWidth = 720;
inline constexpr int kHeatmapHeight = 230;

// `samples` oldest first; one fetched before `from` gives the figure the
// first rise counts from.
std::string historyHeatmap(std::span<const HistorySample> samples, std::int64_t from,
                           std::int64_t to, const HourOfWeek& hourOf);

#endif  // ZENTOR_USAGE_STATUS_FORMS_HEATMAP_H_
