/*
 * Builds the heatmap as text: risesByHour sums the rises into hour-of-week slots indexed day × 24
 * + hour, and each slot is shaded against the busiest one. An hour axis and a legend follow. A
 * width too narrow for the cells gives empty rows.
 */
#include "top/week_panel.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr const char* kDayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr int kLabelColumns = 4;

// Nothing, then a quarter of the busiest hour or less, up to all of it.
constexpr std::array<std::string_view, 5> kShades = {"·", "░", "▒", "▓", "█"};
constexpr std::array<std::string_view, 5> kAsciiShades = {".", ":", "+", "*", "#"};

std::size_t shadeOf(std::int64_t points, std::int64_t most) {
  if (points <= 0 || most <= 0) return 0;
  // Rounds up to quarters. With most 4, one point gives (4 + 3) / 4 = 1 and three give (12 + 3) /
  // 4 = 3. The clamp keeps any positive share off the empty shade.
  return static_cast<std::size_t>(std::clamp<std::int64_t>((points * 4 + most - 1) / most, 1, 4));
}

std::string twoDigits(int n) {
  // Good for 0 to 99; the axis passes 0 to 21.
  return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

}  // namespace

WeekPanel weekPanel(std::span<const HistorySample> samples, std::int64_t from, std::int64_t to,
                    int columns, bool ascii, const HourOfWeek& hourOf) {
  WeekPanel panel;
  // 28 columns: the label and one column an hour.
  if (columns < kLabelColumns + 24) return panel;
  // From 52 columns each hour gets two.
  const int cell = columns >= kLabelColumns + 48 ? 2 : 1;
  const std::array<std::int64_t, kWeekSlots> rises = risesByHour(samples, from, to + 1, hourOf);
  // 0 when nothing rose: every cell gets the empty shade, and the scale says so.
  const std::int64_t most = *std::max_element(rises.begin(), rises.end());
  const auto& shades = ascii ? kAsciiShades : kShades;
  for (int day = 0; day < 7; ++day) {
    std::string row = std::string(kDayNames[day]) + " ";
    for (int hour = 0; hour < 24; ++hour) {
      const std::string_view shade =
          shades[shadeOf(rises[static_cast<std::size_t>(day * 24 + hour)], most)];
      for (int k = 0; k < cell; ++k) row += shade;
    }
    panel.rows.push_back(std::move(row));
  }
  // A label every three hours, or six in one column an hour.
  const int every = cell == 2 ? 3 : 6;
  panel.axis = std::string(kLabelColumns, ' ');
  for (int hour = 0; hour < 24; hour += every) {
    std::string label = twoDigits(hour);
    // Pads each label to the hours it covers: 3 × 2 or 6 × 1, both 6 wide.
    label.resize(static_cast<std::size_t>(every * cell), ' ');
    panel.axis += label;
  }
  while (!panel.axis.empty() && panel.axis.back() == ' ') panel.axis.pop_back();
  panel.scale = std::string(kLabelColumns, ' ');
  for (std::string_view s : shades) panel.scale += s;
  panel.scale +=
      most == 0 ? std::string(" no use in these days yet")
                : " the busiest hour: " + std::to_string(most) + (most == 1 ? " point" : " points");
  return panel;
}
