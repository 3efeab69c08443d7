/*
 * Turns the -format value into an OutputFormat and sends printing to the renderer for each form.
 * parseFormat treats any text with a brace as a template and otherwise matches a fixed name.
 * renderStatus first reduces the view to a Shown with decide at the given instant, then hands it
 * to the form's renderer, and renderedExitStatus repeats that decision for i3blocks. Callers can
 * ask formNeedsHistory and formShowsSparklines before rendering whether the history must be read.
 * Durations and ages share one cutter that keeps the two largest units.
 */
#include "status/formats.h"

#include <algorithm>
#include <limits>

#include "status/forms/chart.h"
#include "status/forms/history_table.h"
#include "status/forms/i3blocks.h"
#include "status/forms/json.h"
#include "status/forms/line.h"
#include "status/forms/polybar.h"
#include "status/forms/shown.h"
#include "status/forms/swiftbar.h"
#include "status/forms/template.h"
#include "status/forms/waybar.h"

Result<OutputFormat> parseFormat(std::string_view text) {
  // A brace anywhere makes the whole text a template, checked before the names, so a text like
  // "plain{" goes to parseTemplate and never matches "plain".
  if (text.find_first_of("{}") != std::string_view::npos) return parseTemplate(text);
  if (text == "plain") return OutputFormat{FormatKind::Plain, {}};
  if (text == "tmux") return OutputFormat{FormatKind::Tmux, {}};
  if (text == "swiftbar") return OutputFormat{FormatKind::Swiftbar, {}};
  if (text == "json") return OutputFormat{FormatKind::Json, {}};
  if (text == "waybar") return OutputFormat{FormatKind::Waybar, {}};
  if (text == "i3blocks") return OutputFormat{FormatKind::I3blocks, {}};
  if (text == "polybar") return OutputFormat{FormatKind::Polybar, {}};
  if (text == "none") return OutputFormat{FormatKind::None, {}};
  if (text == "csv") return OutputFormat{FormatKind::Csv, {}};
  if (text == "svg") return OutputFormat{FormatKind::Svg, {}};
  // Any other text, the empty string included, fails with the list of names as its reason.
  return Failure{
      "not a format (plain, tmux, swiftbar, json, waybar, i3blocks, polybar, none, or a "
      "template with {fields}; csv and svg with -history)"};
}

bool formShowsSparklines(const OutputFormat& format) {
  // Only field pieces count, so a literal piece whose text looks like a sparkline name never
  // matches; the non-template formats parseFormat builds have no pieces and give false.
  for (const TemplatePiece& piece : format.pieces) {
    if (piece.isField && (piece.field == TemplateField::FiveHourSpark ||
                          piece.field == TemplateField::SevenDaySpark)) {
      return true;
    }
  }
  return false;
}

bool formNeedsHistory(const OutputFormat& format, bool pace) {
  // Each FormatKind is listed, so an added kind can be flagged by the compiler; the final return
  // covers a value outside the enum.
  switch (format.kind) {
    case FormatKind::Plain:
    case FormatKind::Tmux:
    case FormatKind::I3blocks:
    case FormatKind::Polybar:
      return pace;
    case FormatKind::Swiftbar:
    case FormatKind::Json:
    case FormatKind::Waybar:  // its tooltip is the menu's dropdown
      return true;
    case FormatKind::Template:
      return templateNeedsHistory(format);
    case FormatKind::None:
    case FormatKind::Csv:
    case FormatKind::Svg:
      return false;
  }
  return false;
}

namespace {

constexpr std::int64_t kMinute = 60, kHour = 60 * kMinute, kDay = 24 * kHour;

// Negatives clamp to 0, then the size of the span picks the units: 7350 s is under a day, so it
// becomes two(2, 'h', 150 / 60 = 2, 'm'), "2h2m"; 90000 s gives "1d1h"; 7200 s gives "2h" because
// a zero minor unit is dropped.
std::string cutDuration(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  auto two = [](std::int64_t major, char majorUnit, std::int64_t minor, char minorUnit) {
    std::string text = std::to_string(major) + majorUnit;
    if (minor != 0) text += std::to_string(minor) + minorUnit;
    return text;
  };
  if (seconds < kMinute) return std::to_string(seconds) + "s";
  // Between a minute and an hour only whole minutes show, truncated: 119 s is "1m".
  if (seconds < kHour) return std::to_string(seconds / kMinute) + "m";
  if (seconds < kDay) return two(seconds / kHour, 'h', seconds % kHour / kMinute, 'm');
  return two(seconds / kDay, 'd', seconds % kDay / kHour, 'h');
}

}  // namespace

std::string formatDuration(std::int64_t seconds) {
  // Up to the next whole minute, short of the largest span, which stays as it is.
  if (seconds > kMinute && seconds % kMinute != 0 &&
      seconds < std::numeric_limits<std::int64_t>::max() - kMinute) {
    seconds += kMinute - seconds % kMinute;
  }
  return cutDuration(seconds);
}

std::string formatAge(std::int64_t seconds) { return cutDuration(seconds); }

std::string renderStatus(const StatusView& view, const OutputFormat& format,
                         const RenderOptions& options, Instant now) {
  // decide runs once per call at `now`, so every branch renders the same decision about the view.
  Shown s = decide(view, now);
  switch (format.kind) {
    case FormatKind::Plain:
      // Plain and tmux share statusLine and differ only in markup; the trailing newline is added
      // here for these two line forms, while the other branches return whatever their renderer
      // gives.
      return statusLine(s, options, LineMarkup::Plain, options.pace) + "\n";
    case FormatKind::Tmux:
      return statusLine(s, options, LineMarkup::Tmux, options.pace) + "\n";
    case FormatKind::Swiftbar:
      return renderSwiftbar(s, view, options, now);
    case FormatKind::Json:
      return renderJson(s, view);
    case FormatKind::Template:
      return renderTemplate(s, format, options, now);
    case FormatKind::Waybar:
      return renderWaybar(s, view, options, now);
    case FormatKind::I3blocks:
      return renderI3blocks(s, options);
    case FormatKind::Polybar:
      return renderPolybar(s, options);
    case FormatKind::None:
      // None prints nothing at all, not even a newline.
      return {};
    case FormatKind::Csv:
    case FormatKind::Svg:
      break;  // forms of the history, printed by renderHistory
  }
  // Csv and Svg leave the switch and print a bare newline.
  return "\n";
}

std::string renderHistory(std::span<const HistorySample> samples, FormatKind kind,
                          std::int64_t from, std::int64_t to, const RenderOptions& options) {
  // The chart gets every sample and the full from–to span, so it can draw from the sample in
  // effect at `from`; `to` is used only here.
  if (kind == FormatKind::Svg) {
    return historyChart(samples, from, to, ChartLevels{options.warn, options.crit});
  }
  // find_if keeps everything from the first sample with fetchedAt >= from onward, so the cut is
  // right only when samples ascend by fetchedAt.
  auto first = std::find_if(samples.begin(), samples.end(),
                            [&](const HistorySample& s) { return s.fetchedAt >= from; });
  std::span<const HistorySample> shown(first, samples.end());
  // Any kind other than Json (and Svg, handled above) is written as csv.
  return kind == FormatKind::Json ? historyJson(shown) : historyCsv(shown);
}

int renderedExitStatus(const StatusView& view, const OutputFormat& format,
                       const RenderOptions& options, Instant now) {
  // Only i3blocks turns the state into an exit status; decide runs again here, so pass the same
  // `now` given to renderStatus for the status to match the printed text.
  if (format.kind != FormatKind::I3blocks) return 0;
  return i3blocksUrgent(decide(view, now), options) ? kI3blocksUrgent : 0;
}
