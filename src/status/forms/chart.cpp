#include "status/forms/chart.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "core/rounding.h"

namespace {

// The plot area, in the chart's pixels; 100 % at the top.
constexpr double kLeft = 48, kRight = 704, kTop = 20, kBottom = 220;
constexpr double kLabelY = 236, kLegendY = 262;
constexpr double kMinLabelSpacing = 60;

// Mid-tone colours keep their contrast on white and on black.
constexpr std::string_view kInk = "#888888";
constexpr std::string_view kFiveHourColour = "#3b82f6";
constexpr std::string_view kSevenDayColour = "#f97316";
constexpr std::string_view kWarnColour = "#eab308";
constexpr std::string_view kCritColour = "#ef4444";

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

std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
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
    if (start >= to) break;
    if (!w) {
      open = false;
      continue;
    }
    if (!open) stretches.emplace_back();
    open = true;
    const std::int64_t end = i + 1 < samples.size() ? std::min(samples[i + 1].fetchedAt, to) : to;
    std::vector<Run>& runs = stretches.back();
    // Past its reset a window starts again from nothing.
    if (w->reset && *w->reset <= start) {
      runs.push_back(Run{start, end, 0});
    } else if (w->reset && *w->reset < end) {
      runs.push_back(Run{start, *w->reset, w->utilization});
      runs.push_back(Run{*w->reset, end, 0});
    } else {
      runs.push_back(Run{start, end, w->utilization});
    }
  }
  return stretches;
}

std::string polylines(std::span<const HistorySample> samples, WindowKind kind, std::int64_t from,
                      std::int64_t to, std::string_view cssClass, std::string_view colour) {
  const double span = static_cast<double>(to - from);
  auto xOf = [&](std::int64_t t) {
    return kLeft + (kRight - kLeft) * static_cast<double>(t - from) / span;
  };
  std::string out;
  for (const std::vector<Run>& runs : courseOf(samples, kind, to)) {
    std::string points;
    std::optional<std::int64_t> lastLevel;
    std::string lastEnd;
    for (const Run& run : runs) {
      const std::int64_t start = std::max(run.start, from), end = std::min(run.end, to);
      if (end <= start) continue;
      const std::string y = number(yOf(run.level));
      if (lastLevel && *lastLevel == run.level) {
        lastEnd = number(xOf(end)) + "," + y;  // the same level goes on
        continue;
      }
      if (!lastEnd.empty()) points += lastEnd + " ";
      points += number(xOf(start)) + "," + y + " ";
      lastEnd = number(xOf(end)) + "," + y;
      lastLevel = run.level;
    }
    if (lastEnd.empty()) continue;
    points += lastEnd;
    out += "<polyline class=\"" + std::string(cssClass) + "\" fill=\"none\" stroke=\"" +
           std::string(colour) + "\" stroke-width=\"1.5\" stroke-linejoin=\"round\" points=\"" +
           points + "\"/>\n";
  }
  return out;
}

std::string levelLine(std::int64_t level, std::string_view colour, std::string_view cssClass) {
  if (level < 0 || level > 100) return {};
  const std::string y = number(yOf(level));
  return "<line class=\"" + std::string(cssClass) + "\" x1=\"" + number(kLeft) + "\" y1=\"" + y +
         "\" x2=\"" + number(kRight) + "\" y2=\"" + y + "\" stroke=\"" + std::string(colour) +
         "\" stroke-dasharray=\"4 3\"/>\n";
}

// Local midnights after `from` up to `to`.
std::vector<std::int64_t> midnights(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> days;
  std::time_t t = static_cast<std::time_t>(from);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return days;
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  for (int day = 1;; ++day) {
    std::tm next = local;
    next.tm_mday += day;
    next.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&next);
    if (midnight == static_cast<std::time_t>(-1) || midnight > to) break;
    if (midnight > from) days.push_back(static_cast<std::int64_t>(midnight));
  }
  return days;
}

std::string dayLabel(std::int64_t t, bool withMonth) {
  std::time_t when = static_cast<std::time_t>(t);
  std::tm local{};
  char text[32];
  if (localtime_r(&when, &local) == nullptr ||
      std::strftime(text, sizeof text, withMonth ? "%d %b" : "%a %d", &local) == 0) {
    return {};
  }
  return text;
}

std::string dayTicks(std::int64_t from, std::int64_t to) {
  const std::vector<std::int64_t> days = midnights(from, to);
  const double dayWidth =
      (kRight - kLeft) * static_cast<double>(kDaySeconds) / static_cast<double>(to - from);
  std::size_t every = 1;
  for (std::size_t step : {1, 2, 7, 14, 28, 56, 91}) {
    every = step;
    if (dayWidth * static_cast<double>(step) >= kMinLabelSpacing) break;
  }
  const bool withMonth = static_cast<double>(to - from) > 14.0 * kDaySeconds;
  std::string out;
  for (std::size_t i = 0; i < days.size(); ++i) {
    const bool labelled = i % every == 0;
    if (!labelled && dayWidth < 6) continue;
    const std::string x = number(kLeft + (kRight - kLeft) * static_cast<double>(days[i] - from) /
                                             static_cast<double>(to - from));
    out += "<line class=\"day\" x1=\"" + x + "\" y1=\"" + number(kTop) + "\" x2=\"" + x +
           "\" y2=\"" + number(kBottom + (labelled ? 4 : 0)) + "\" stroke=\"" + std::string(kInk) +
           "\" stroke-opacity=\"0.3\"/>\n";
    if (labelled) {
      out += "<text x=\"" + x + "\" y=\"" + number(kLabelY) + "\" text-anchor=\"middle\">" +
             escaped(dayLabel(days[i], withMonth)) + "</text>\n";
    }
  }
  return out;
}

std::string legendItem(double x, std::string_view colour, bool dashed, std::string_view label) {
  const std::string y = number(kLegendY - 4);
  return "<line x1=\"" + number(x) + "\" y1=\"" + y + "\" x2=\"" + number(x + 18) + "\" y2=\"" + y +
         "\" stroke=\"" + std::string(colour) + "\" stroke-width=\"" +
         (dashed ? "1\" stroke-dasharray=\"4 3" : "2") + "\"/>\n<text x=\"" + number(x + 23) +
         "\" y=\"" + number(kLegendY) + "\">" + escaped(label) + "</text>\n";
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
  out += dayTicks(from, to);
  out += "<line class=\"limit\" x1=\"" + number(kLeft) + "\" y1=\"" + number(kTop) + "\" x2=\"" +
         number(kRight) + "\" y2=\"" + number(kTop) + "\" stroke=\"" + std::string(kInk) +
         "\" stroke-width=\"1.5\"/>\n";
  out += levelLine(levels.warn, kWarnColour, "warn");
  out += levelLine(levels.crit, kCritColour, "crit");
  const std::string courses =
      polylines(samples, WindowKind::SevenDay, from, to, "seven_day", kSevenDayColour) +
      polylines(samples, WindowKind::FiveHour, from, to, "five_hour", kFiveHourColour);
  if (courses.empty()) {
    out += "<text class=\"empty\" x=\"" + number((kLeft + kRight) / 2) + "\" y=\"" +
           number((kTop + kBottom) / 2) + "\" text-anchor=\"middle\" font-size=\"14\">" +
           "no history yet</text>\n";
  }
  out += courses;
  out += legendItem(kLeft, kFiveHourColour, false, "5-hour window");
  out += legendItem(kLeft + 130, kSevenDayColour, false, "7-day window");
  out += legendItem(kLeft + 260, kWarnColour, true, "warn " + std::to_string(levels.warn) + "%");
  out += legendItem(kLeft + 360, kCritColour, true, "crit " + std::to_string(levels.crit) + "%");
  out += "</svg>\n";
  return out;
}
