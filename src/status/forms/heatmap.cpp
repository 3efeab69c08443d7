#include "status/forms/heatmap.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/rounding.h"

namespace {

// The chart's ink and its seven-day colour: mid-tones that keep a contrast
// of 4.5:1 on white and on black alike (see chart.cpp).
constexpr std::string_view kInk = "#757575";
constexpr std::string_view kCellColour = "#c45305";

constexpr int kLeft = 48, kTop = 24, kCellHeight = 20;
constexpr double kCellWidth = (704.0 - kLeft) / 24;
constexpr int kAxisY = kTop + 7 * kCellHeight + 16;
constexpr int kLegendY = kAxisY + 30;

constexpr const char* kDayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// Piece by piece: GCC 12 at -O3 takes `"." + std::string` for an
// overlapping copy (-Wrestrict). Never negative here.
std::string number(double v) {
  const long long tenths = static_cast<long long>(roundedWhole(v * 10));
  std::string text = std::to_string(tenths / 10);
  text += '.';
  text += static_cast<char>('0' + tenths % 10);
  return text;
}

std::string twoDigits(int n) {
  return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

// The fill of a cell of `points` when the busiest has `most`: a share of
// the colour that never fades to nothing, so a little use still shows.
double opacityOf(std::int64_t points, std::int64_t most) {
  if (points <= 0 || most <= 0) return 0;
  return 0.15 + 0.85 * static_cast<double>(points) / static_cast<double>(most);
}

std::string cell(int day, int hour, std::int64_t points, std::int64_t most) {
  const double x = kLeft + kCellWidth * hour;
  const int y = kTop + kCellHeight * day;
  std::string out = "<rect class=\"cell\" data-day=\"" + std::to_string(day) + "\" data-hour=\"" +
                    std::to_string(hour) + "\" data-points=\"" + std::to_string(points) +
                    "\" x=\"" + number(x + 1) + "\" y=\"" + std::to_string(y + 1) + "\" width=\"" +
                    number(kCellWidth - 2) + "\" height=\"" + std::to_string(kCellHeight - 2) +
                    "\"";
  if (points > 0) {
    out += " fill=\"" + std::string(kCellColour) + "\" fill-opacity=\"" +
           number(opacityOf(points, most)) + "\"";
  } else {
    out += " fill=\"none\" stroke=\"" + std::string(kInk) + "\" stroke-opacity=\"0.3\"";
  }
  out += "><title>" + std::string(kDayNames[day]) + " " + twoDigits(hour) +
         ":00: " + std::to_string(points) + (points == 1 ? " point" : " points") +
         "</title></rect>\n";
  return out;
}

std::string text(double x, int y, std::string_view anchor, std::string_view words) {
  return "<text x=\"" + number(x) + "\" y=\"" + std::to_string(y) + "\" text-anchor=\"" +
         std::string(anchor) + "\">" + std::string(words) + "</text>\n";
}

}  // namespace

std::string historyHeatmap(std::span<const HistorySample> samples, std::int64_t from,
                           std::int64_t to, const HourOfWeek& hourOf) {
  // One fetched in the second the map is drawn still counts.
  const std::array<std::int64_t, kWeekSlots> rises = risesByHour(samples, from, to + 1, hourOf);
  const std::int64_t most = *std::max_element(rises.begin(), rises.end());
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kHeatmapWidth) +
         "\" height=\"" + std::to_string(kHeatmapHeight) + "\" viewBox=\"0 0 " +
         std::to_string(kHeatmapWidth) + " " + std::to_string(kHeatmapHeight) +
         "\" font-family=\"sans-serif\" font-size=\"11\" fill=\"" + std::string(kInk) + "\">\n";
  out += "<title>zentor-usage-status: use of the 7-day window by hour of the week</title>\n";
  for (int day = 0; day < 7; ++day) {
    out += text(kLeft - 8, kTop + kCellHeight * day + 14, "end", kDayNames[day]);
    for (int hour = 0; hour < 24; ++hour) {
      out += cell(day, hour, rises[static_cast<std::size_t>(day * 24 + hour)], most);
    }
  }
  for (int hour = 0; hour <= 24; hour += 3) {
    out += text(kLeft + kCellWidth * hour, kAxisY, "middle", twoDigits(hour % 24) + ":00");
  }
  if (most == 0) {
    out += "<text class=\"empty\" x=\"" + number(kLeft + kCellWidth * 12) + "\" y=\"" +
           std::to_string(kTop + kCellHeight * 7 / 2 + 5) +
           "\" text-anchor=\"middle\" font-size=\"14\">no use in the history yet</text>\n";
  }
  // The legend: what a cell counts, and the scale from a little to the most.
  std::string legend = "7-day window: points used in each hour of local time, " +
                       std::to_string((to - from + kDaySeconds - 1) / kDaySeconds) + " days";
  out += text(kLeft, kLegendY, "start", legend);
  const double scaleX = 520;
  out += text(scaleX - 6, kLegendY, "end", "less");
  for (int k = 0; k < 5; ++k) {
    out += "<rect x=\"" + number(scaleX + 16.0 * k) + "\" y=\"" + std::to_string(kLegendY - 10) +
           "\" width=\"14\" height=\"12\" fill=\"" + std::string(kCellColour) +
           "\" fill-opacity=\"" + number(0.15 + 0.85 * k / 4) + "\"/>\n";
  }
  out += text(scaleX + 16.0 * 5 + 4, kLegendY, "start",
              "more (" + std::to_string(most) + (most == 1 ? " point)" : " points)"));
  out += "</svg>\n";
  return out;
}
