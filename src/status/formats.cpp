#include "status/formats.h"

#include "status/forms/json.h"
#include "status/forms/line.h"
#include "status/forms/shown.h"
#include "status/forms/swiftbar.h"
#include "status/forms/template.h"

Result<OutputFormat> parseFormat(std::string_view text) {
  if (text.find_first_of("{}") != std::string_view::npos) return parseTemplate(text);
  if (text == "plain") return OutputFormat{FormatKind::Plain, {}};
  if (text == "tmux") return OutputFormat{FormatKind::Tmux, {}};
  if (text == "swiftbar") return OutputFormat{FormatKind::Swiftbar, {}};
  if (text == "json") return OutputFormat{FormatKind::Json, {}};
  return Failure{"not a format (plain, tmux, swiftbar, json, or a template with {fields})"};
}

std::string formatDuration(std::int64_t seconds) {
  constexpr std::int64_t kMinute = 60, kHour = 60 * kMinute, kDay = 24 * kHour;
  if (seconds < 0) seconds = 0;
  auto two = [](std::int64_t major, char majorUnit, std::int64_t minor, char minorUnit) {
    std::string text = std::to_string(major) + majorUnit;
    if (minor != 0) text += std::to_string(minor) + minorUnit;
    return text;
  };
  if (seconds < kMinute) return std::to_string(seconds) + "s";
  if (seconds < kHour) return std::to_string(seconds / kMinute) + "m";
  if (seconds < kDay) return two(seconds / kHour, 'h', seconds % kHour / kMinute, 'm');
  return two(seconds / kDay, 'd', seconds % kDay / kHour, 'h');
}

std::string renderStatus(const StatusView& view, const OutputFormat& format,
                         const RenderOptions& options, Instant now) {
  Shown s = decide(view, now);
  switch (format.kind) {
    case FormatKind::Plain:
      return statusLine(s, nullptr) + "\n";
    case FormatKind::Tmux:
      return statusLine(s, &options) + "\n";
    case FormatKind::Swiftbar:
      return renderSwiftbar(s, view, options, now);
    case FormatKind::Json:
      return renderJson(s, view);
    case FormatKind::Template:
      return renderTemplate(s, format);
  }
  return "\n";
}
