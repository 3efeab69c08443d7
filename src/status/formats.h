#ifndef ZENTOR_USAGE_STATUS_FORMATS_H_
#define ZENTOR_USAGE_STATUS_FORMATS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/time_format.h"
#include "status/view.h"

// The output forms of zentor-usage-status. Everything here is computed at
// print time from the view and the current instant, so a reset time that
// has passed hides its figure even when the cache is old.

enum class FormatKind { Plain, Tmux, Swiftbar, Json, Template };

enum class TemplateField { FiveHour, FiveHourReset, SevenDay, SevenDayReset, Age, Status };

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

// What the swiftbar form's Refresh item runs: this program with -refresh
// and the -cache-dir and -program it was given (empty when not given).
struct RefreshCommand {
  std::string self;
  std::string cacheDir;
  std::string program;
};

struct RenderOptions {
  std::int64_t warn = 70;  // tmux: yellow from here
  std::int64_t crit = 90;  // tmux: red from here
  RefreshCommand refresh;
};

// A span of time as the status line shows it, truncated to its two largest
// units: "42s" under a minute, "5m" under an hour, "2h13m" under a day,
// then "4d21h"; a zero second unit is left out ("2h", "4d"), and a
// negative span counts as 0.
std::string formatDuration(std::int64_t seconds);

// The bytes to write, newline included.
std::string renderStatus(const StatusView& view, const OutputFormat& format,
                         const RenderOptions& options, Instant now);

#endif  // ZENTOR_USAGE_STATUS_FORMATS_H_
