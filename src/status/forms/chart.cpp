#include "status/forms/chart.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "core/rounding.h"
#include "status/forms/bar_markup.h"
#include "status/history/holding.h"

namespace {

// The plot area, in the chart's pixels; 100 % at the top.
constexpr double kLeft = 48, kRight = 704, kTop = 20, kBottom = 220;
constexpr double kLabelY = 236, kLegendY = 262;
constexpr double kMinLabelSpacing = 60;

// The chart has no background of its own: each colour is a mid-tone of
// relative luminance 0.175 to 0.183, the band in which text and lines keep
// a contrast of 4.5:1 on white and on black alike.
constexpr std::string_view kInk = "#757575";
constexpr std::string_view kFiveHourColour = "#1b6ef5";
constexpr std::string_view kSevenDayColour = "#c45305";
constexpr std::string_view kWarnColour = "#937005";
constexpr std::string_view kCritColour = "#e91414";
// Beyond a week a five-hour window is narrower than a pixel or two, and
// its line would fill the plot: each day's peak is drawn instead.
constexpr std::int64_t kLongestLineRange = 7 * kDaySeconds;

struct Run {
  std::int64_t start, end;
  std::int64_t level;
};

// With one decimal, as tenths of a pixel: thousands of points a chart.
std::string number(double v) {
  const long long tenths = static_cast<long long>(roundedWhole(v * 10));
  const long long whole = (tenths < 0 ? -tenths : tenths) / 10;
  std::string text = tenths < 0 ? "-" : "";
  text += std::to_string(whole);
  text += '.';
  text += static_cast<char>('0' + (tenths < 0 ? -tenths : tenths) % 10);
  return text;
}

double yOf(std::int64_t figure) {
  const double clamped = static_cast<double>(std::clamp<std::int64_t>(figure, 0, 100));
  return kBottom - (kBottom - kTop) * clamped / 100;
}

// The window's course as runs of a level, one list for each stretch in
// which it was reported.
std::vector<std::vector<Run>> courseOf(std::span<const HistorySample> samples, WindowKind kind,
                                       std::int64_t to) {
  std::vector<std::vector<Run>> stretches;
  bool open = false;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::optional<SampleWindow>& w = windowOf(samples[i], kind);
    const std::int64_t start = samples[i].fetchedAt;
    // One fetched in the second the chart is drawn still counts.
    if (start > to) break;
    if (!w) {
      open = false;
      continue;
    }
    if (!open) stretches.emplace_back();
    open = true;
    const std::int64_t end = i + 1 < samples.size() ? std::min(samples[i + 1].fetchedAt, to) : to;
    std::vector<Run>& runs = stretches.back();
    // Past its end a window starts again from nothing.
    const std::int64_t ends = figureEndsAt(*w, start, kind);
    if (ends <= start) {
      runs.push_back(Run{start, end, 0});
    } else if (ends < end) {
      runs.push_back(Run{start, ends, w->utilization});
      runs.push_back(Run{ends, end, 0});
    } else {
      runs.push_back(Run{start, end, w->utilization});
    }
  }
  return stretches;
}

double xOf(std::int64_t t, std::int64_t from, std::int64_t to) {
  return kLeft + (kRight - kLeft) * static_cast<double>(t - from) / static_cast<double>(to - from);
}

// Narrower than this, a stretch also gets a dot at its start, or a sample
// just taken would draw a line no one sees.
constexpr double kNarrowestVisible = 4;

// `lone`: the history is a single sample, marked wherever it is.
std::string courseLines(const std::vector<std::vector<Run>>& stretches, std::int64_t from,
                        std::int64_t to, std::string_view cssClass, std::string_view colour,
                        bool lone) {
  std::string out;
  for (const std::vector<Run>& runs : stretches) {
    std::string points;
    std::optional<std::int64_t> lastLevel;
    std::string lastEnd;
    double firstX = 0, lastX = 0;
    std::string firstY;
    for (const Run& run : runs) {
      const std::int64_t start = std::max(run.start, from), end = std::min(run.end, to);
      // Nothing of a run is in range, but for a sample fetched this second.
      if (end < start || (end == start && end != to)) continue;
      const std::string y = number(yOf(run.level));
      if (!lastLevel) {
        firstX = xOf(start, from, to);
        firstY = y;
      }
      lastX = xOf(end, from, to);
      if (lastLevel && *lastLevel == run.level) {
        lastEnd = number(lastX) + "," + y;  // the same level goes on
        continue;
      }
      if (!lastEnd.empty()) points += lastEnd + " ";
      points += number(xOf(start, from, to)) + "," + y + " ";
      lastEnd = number(lastX) + "," + y;
      lastLevel = run.level;
    }
    if (lastEnd.empty()) continue;
    points += lastEnd;
    out += "<polyline class=\"" + std::string(cssClass) + "\" fill=\"none\" stroke=\"" +
           std::string(colour) + "\" stroke-width=\"1.5\" stroke-linejoin=\"round\" points=\"" +
           points + "\"/>\n";
    if (lone || lastX - firstX < kNarrowestVisible) {
      out += "<circle class=\"" + std::string(cssClass) + "\" cx=\"" + number(firstX) + "\" cy=\"" +
             firstY + "\" r=\"3\" fill=\"" + std::string(colour) + "\"/>\n";
    }
  }
  return out;
}

// The highest level the window had in each local day, as a bar: a faint
// fill under a line at the peak. Days it was not reported in have none.
std::string dailyPeaks(const std::vector<std::vector<Run>>& stretches,
                       const std::vector<std::int64_t>& midnightsBetween, std::int64_t from,
                       std::int64_t to, std::string_view cssClass, std::string_view colour) {
  std::vector<std::int64_t> bounds = {from};
  bounds.insert(bounds.end(), midnightsBetween.begin(), midnightsBetween.end());
  bounds.push_back(to);
  std::string tops, areas;
  for (std::size_t d = 0; d + 1 < bounds.size(); ++d) {
    const std::int64_t dayStart = bounds[d], dayEnd = bounds[d + 1];
    std::optional<std::int64_t> peak;
    for (const std::vector<Run>& runs : stretches) {
      for (const Run& run : runs) {
        if (run.start < dayEnd && run.end > dayStart) peak = std::max(peak.value_or(0), run.level);
      }
    }
    if (!peak) continue;
    const double left = xOf(dayStart, from, to), right = xOf(dayEnd, from, to);
    const double gap = (right - left) * 0.15;  // apart, so the days read as days
    const std::string x0 = number(left + gap), x1 = number(right - gap), y = number(yOf(*peak));
    tops += "M" + x0 + "," + y + "H" + x1;
    areas += "M" + x0 + "," + y + "H" + x1 + "V" + number(kBottom) + "H" + x0 + "Z";
  }
  if (tops.empty()) return {};
  return "<path class=\"" + std::string(cssClass) + "_area\" fill=\"" + std::string(colour) +
         "\" fill-opacity=\"0.3\" d=\"" + areas + "\"/>\n<path class=\"" + std::string(cssClass) +
         "\" fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"2\" d=\"" + tops +
         "\"/>\n";
}

std::string levelLine(std::int64_t level, std::string_view colour, std::string_view cssClass) {
  if (level < 0 || level > 100) return {};
  const std::string y = number(yOf(level));
  return "<line class=\"" + std::string(cssClass) + "\" x1=\"" + number(kLeft) + "\" y1=\"" + y +
         "\" x2=\"" + number(kRight) + "\" y2=\"" + y + "\" stroke=\"" + std::string(colour) +
         "\" stroke-width=\"1.5\" stroke-dasharray=\"4 3\"/>\n";
}

// Local times after `from` up to `to` at each `stepHours` hour of the day,
// midnight included or not.
std::vector<std::int64_t> localTimes(std::int64_t from, std::int64_t to, int stepHours,
                                     bool withMidnight) {
  std::vector<std::int64_t> marks;
  std::time_t t = static_cast<std::time_t>(from);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return marks;
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  for (int day = 0;; ++day) {
    for (int hour = withMidnight ? 0 : stepHours; hour < 24; hour += stepHours) {
      std::tm next = local;
      next.tm_mday += day;
      next.tm_hour = hour;
      next.tm_isdst = -1;
      const std::time_t mark = std::mktime(&next);
      if (mark == static_cast<std::time_t>(-1) || mark > to) return marks;
      // A skipped hour (a clock put forward) comes out as the next one.
      if (mark > from && (marks.empty() || mark > marks.back())) {
        marks.push_back(static_cast<std::int64_t>(mark));
      }
    }
  }
}

std::string localText(std::int64_t t, const char* format) {
  std::time_t when = static_cast<std::time_t>(t);
  std::tm local{};
  char text[32];
  if (localtime_r(&when, &local) == nullptr ||
      std::strftime(text, sizeof text, format, &local) == 0) {
    return {};
  }
  return text;
}

bool startsAYear(std::int64_t midnight) {
  std::time_t when = static_cast<std::time_t>(midnight);
  std::tm local{};
  return localtime_r(&when, &local) != nullptr && local.tm_yday == 0;
}

std::string tick(std::string_view cssClass, double x, double opacity, std::string_view label) {
  const std::string at = number(x);
  std::string out = "<line class=\"" + std::string(cssClass) + "\" x1=\"" + at + "\" y1=\"" +
                    number(kTop) + "\" x2=\"" + at + "\" y2=\"" +
                    number(kBottom + (label.empty() ? 0 : 4)) + "\" stroke=\"" + std::string(kInk) +
                    "\" stroke-opacity=\"" + number(opacity) + "\"/>\n";
  if (!label.empty()) {
    out += "<text x=\"" + at + "\" y=\"" + number(kLabelY) + "\" text-anchor=\"middle\">" +
           markupEscaped(label) + "</text>\n";
  }
  return out;
}

// Midnights with the day (the year instead at a new one), and hours where
// the days are few enough to leave room for them.
std::string timeTicks(std::int64_t from, std::int64_t to, const std::vector<std::int64_t>& days) {
  const double dayWidth = xOf(from + kDaySeconds, from, to) - kLeft;
  std::size_t every = 1;
  for (std::size_t step : {1, 2, 7, 14, 28, 56, 91}) {
    every = step;
    if (dayWidth * static_cast<double>(step) >= kMinLabelSpacing) break;
  }
  std::vector<bool> labelled(days.size());
  for (std::size_t i = 0; i < days.size(); ++i) labelled[i] = i % every == 0;
  // A new year is always labelled; the labels beside it make room.
  for (std::size_t i = 0; i < days.size(); ++i) {
    if (!startsAYear(days[i])) continue;
    for (std::size_t j = 0; j < days.size(); ++j) {
      const double apart = xOf(days[j], from, to) - xOf(days[i], from, to);
      if (apart < kMinLabelSpacing && -apart < kMinLabelSpacing) labelled[j] = j == i;
    }
  }
  const char* dayFormat = to - from > 14 * kDaySeconds ? "%d %b" : "%a %d";
  std::string out;
  for (std::size_t i = 0; i < days.size(); ++i) {
    if (!labelled[i] && dayWidth < 6) continue;
    const std::string label =
        labelled[i] ? localText(days[i], startsAYear(days[i]) ? "%Y" : dayFormat) : "";
    out += tick("day", xOf(days[i], from, to), 0.3, label);
  }
  const double hourWidth = dayWidth / 24;
  for (int step : {1, 2, 3, 6, 12}) {
    if (hourWidth * step < kMinLabelSpacing) continue;
    for (std::int64_t hour : localTimes(from, to, step, false)) {
      out += tick("hour", xOf(hour, from, to), 0.15, localText(hour, "%H:%M"));
    }
    break;
  }
  return out;
}

enum class LegendMark { Line, Dashed, Bar };

// The item at `x`; gives where the next one goes.
double legendItem(std::string& out, double x, std::string_view colour, LegendMark mark,
                  std::string_view label) {
  const std::string y = number(kLegendY - 4), c(colour);
  if (mark == LegendMark::Bar) {
    out += "<rect x=\"" + number(x + 3) + "\" y=\"" + y + "\" width=\"12\" height=\"6\" fill=\"" +
           c + "\" fill-opacity=\"0.3\"/>\n";
  }
  out += "<line x1=\"" + number(x) + "\" y1=\"" + y + "\" x2=\"" + number(x + 18) + "\" y2=\"" + y +
         "\" stroke=\"" + c + "\" stroke-width=\"" +
         (mark == LegendMark::Dashed ? "1.5\" stroke-dasharray=\"4 3" : "2") + "\"/>\n<text x=\"" +
         number(x + 23) + "\" y=\"" + number(kLegendY) + "\">" + markupEscaped(label) + "</text>\n";
  // About the width of the label in the 11-pixel sans-serif, and a gap.
  return x + 23 + 6.5 * static_cast<double>(label.size()) + 24;
}

}  // namespace

std::string historyChart(std::span<const HistorySample> samples, std::int64_t from, std::int64_t to,
                         const ChartLevels& levels) {
  if (to <= from) to = from + 1;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kChartWidth) +
         "\" height=\"" + std::to_string(kChartHeight) + "\" viewBox=\"0 0 " +
         std::to_string(kChartWidth) + " " + std::to_string(kChartHeight) +
         "\" font-family=\"sans-serif\" font-size=\"11\" fill=\"" + std::string(kInk) + "\">\n";
  out += "<title>zentor-usage-status: usage of the 5-hour and 7-day windows</title>\n";
  out += "<rect class=\"plot\" x=\"" + number(kLeft) + "\" y=\"" + number(kTop) + "\" width=\"" +
         number(kRight - kLeft) + "\" height=\"" + number(kBottom - kTop) +
         "\" fill=\"none\" stroke=\"" + std::string(kInk) + "\" stroke-opacity=\"0.5\"/>\n";
  for (std::int64_t figure : {0, 50, 100}) {
    out += "<text x=\"" + number(kLeft - 6) + "\" y=\"" + number(yOf(figure) + 4) +
           "\" text-anchor=\"end\">" + std::to_string(figure) + "%</text>\n";
  }
  const std::vector<std::int64_t> days = localTimes(from, to, 24, true);
  out += timeTicks(from, to, days);
  out += "<line class=\"limit\" x1=\"" + number(kLeft) + "\" y1=\"" + number(kTop) + "\" x2=\"" +
         number(kRight) + "\" y2=\"" + number(kTop) + "\" stroke=\"" + std::string(kInk) +
         "\" stroke-width=\"1.5\"/>\n";
  out += levelLine(levels.warn, kWarnColour, "warn");
  out += levelLine(levels.crit, kCritColour, "crit");
  const bool peaks = to - from > kLongestLineRange;
  // One sample is a start, not yet a course.
  const bool lone = std::count_if(samples.begin(), samples.end(),
                                  [to](const HistorySample& s) { return s.fetchedAt <= to; }) == 1;
  const std::vector<std::vector<Run>> fiveHour = courseOf(samples, WindowKind::FiveHour, to);
  const std::vector<std::vector<Run>> sevenDay = courseOf(samples, WindowKind::SevenDay, to);
  const std::string courses =
      peaks ? dailyPeaks(fiveHour, days, from, to, "five_hour_peak", kFiveHourColour) +
                  courseLines(sevenDay, from, to, "seven_day", kSevenDayColour, lone)
            : courseLines(sevenDay, from, to, "seven_day", kSevenDayColour, lone) +
                  courseLines(fiveHour, from, to, "five_hour", kFiveHourColour, lone);
  const char* note = lone ? "collecting history" : courses.empty() ? "no history yet" : "";
  if (*note != '\0') {
    out += "<text class=\"empty\" x=\"" + number((kLeft + kRight) / 2) + "\" y=\"" +
           number((kTop + kBottom) / 2) + "\" text-anchor=\"middle\" font-size=\"14\">" + note +
           "</text>\n";
  }
  out += courses;
  double x = kLeft;
  x = legendItem(out, x, kFiveHourColour, peaks ? LegendMark::Bar : LegendMark::Line,
                 peaks ? "5-hour window, peak of each day" : "5-hour window");
  x = legendItem(out, x, kSevenDayColour, LegendMark::Line, "7-day window");
  x = legendItem(out, x, kWarnColour, LegendMark::Dashed,
                 "warn " + std::to_string(levels.warn) + "%");
  legendItem(out, x, kCritColour, LegendMark::Dashed, "crit " + std::to_string(levels.crit) + "%");
  out += "</svg>\n";
  return out;
}
