#ifndef ZENTOR_USAGE_STATUS_FORMATS_H_
#define ZENTOR_USAGE_STATUS_FORMATS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/time_format.h"
#include "status/palette.h"
#include "status/sample.h"
#include "status/view.h"

// The output forms of zentor-usage-status. Everything here is computed at
// print time from the view and the current instant, so a reset time that
// has passed hides its figure even when the cache is old.

// Csv and Svg are forms of -history alone; Json serves both.
enum class FormatKind {
  Plain,
  Tmux,
  Swiftbar,
  Json,
  Template,
  Waybar,
  I3blocks,
  Polybar,
  None,
  Csv,
  Svg,
};

enum class TemplateField {
  FiveHour,
  FiveHourReset,
  SevenDay,
  SevenDayReset,
  Age,
  Status,
  FiveHourProjected,
  SevenDayProjected,
  FiveHourRunsOut,
  SevenDayRunsOut,
  FiveHourSpark,
  SevenDaySpark,
};

struct TemplatePiece {
  bool isField = false;
  TemplateField field = TemplateField::FiveHour;
  std::string text;  // the literal text when not a field
};

struct OutputFormat {
  FormatKind kind = FormatKind::Plain;
  std::vector<TemplatePiece> pieces;  // for Template
};

// The -format value: a form's name, or a template when it holds a brace. In
// a template "{{" and "}}" stand for a literal brace; any other braces must
// hold one of the field names. The failure's text is the reason for the
// option parser's "invalid value" line.
Result<OutputFormat> parseFormat(std::string_view text);

// Whether printing the status in this form reads the history: json and the
// menu bar show the pace, plain and tmux with -pace, templates when they
// have a pace or sparkline field. The others never open it.
bool formNeedsHistory(const OutputFormat& format, bool pace);
// Whether it is a template with a sparkline, which takes the whole week.
bool formShowsSparklines(const OutputFormat& format);

// What the swiftbar form's Refresh item runs: this program with -refresh
// and the -cache-dir and -program it was given (empty when not given).
struct RefreshCommand {
  std::string self;
  std::string cacheDir;
  std::string program;
};

struct RenderOptions {
  std::int64_t warn = 70;    // yellow from here
  std::int64_t crit = 90;    // red from here
  bool pace = false;         // -pace: plain and tmux show the projection, and colour by it
  bool remaining = false;    // -show remaining: each window as what is left
  bool ascii = false;        // the locale is not UTF-8: the forms that show text write ASCII glyphs
  Palette palette;           // -colors
  bool colorsGiven = false;  // then waybar colours the windows of its text too
  RefreshCommand refresh;
};

// The time until something, as the status line shows it: "42s" under a
// minute, else rounded up to the minute as a countdown is (a reset 2h12m30s
// away shows "2h13m", so that it agrees with the reset's clock time), then
// cut to its two largest units: "5m", "2h13m", "4d21h"; a zero second unit
// is left out ("2h", "4d"), and a negative span counts as 0.
std::string formatDuration(std::int64_t seconds);
// The time since something, in the same units, cut to the minute: a fetch
// 2m59s ago is "2m" old, never "3m".
std::string formatAge(std::int64_t seconds);

// The bytes to write, newline included.
std::string renderStatus(const StatusView& view, const OutputFormat& format,
                         const RenderOptions& options, Instant now);

// -history: the samples from `from` to `to` (seconds) as csv, json or svg.
// `samples` may begin with the one in effect at `from`, which the chart
// draws from and the tables leave out.
std::string renderHistory(std::span<const HistorySample> samples, FormatKind kind,
                          std::int64_t from, std::int64_t to, const RenderOptions& options);
// The exit status that goes with the output: 0, or for i3blocks 33 (shown
// as urgent) while a window stands at -crit or above.
int renderedExitStatus(const StatusView& view, const OutputFormat& format,
                       const RenderOptions& options, Instant now);

#endif  // ZENTOR_USAGE_STATUS_FORMATS_H_
