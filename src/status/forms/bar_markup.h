#ifndef ZENTOR_USAGE_STATUS_FORMS_BAR_MARKUP_H_
#define ZENTOR_USAGE_STATUS_FORMS_BAR_MARKUP_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The pieces the Linux bars read, each fixed by the bar that reads it.

// Text as Pango markup and an SVG text element show it literally: "&", "<"
// and ">" escaped.
std::string markupEscaped(std::string_view text);

// polybar draws `text` in `colour` ("#rrggbb"); an empty colour leaves it
// as it is. A "%" is drawn as it stands, also right before a tag ("42%%{F-}"
// is "42%" and the tag), but "%{" in the text itself would open a tag and
// polybar has no escape for it, so a space goes between the two.
std::string polybarColoured(std::string_view text, std::string_view colour);
std::string polybarText(std::string_view text);

// The block i3blocks reads from its command: the full text, the short text
// and the colour (an empty line leaves the bar's own colour).
std::string i3blocksLines(std::string_view fullText, std::string_view shortText,
                          std::string_view colour);

// What waybar's custom module reads with "return-type": "json", on one line.
struct WaybarFields {
  std::string text;     // Pango markup
  std::string tooltip;  // Pango markup
  std::vector<std::string> cssClasses;
  std::int64_t percentage = 0;
  std::string alt;
};

std::string waybarLine(const WaybarFields& fields);

#endif  // ZENTOR_USAGE_STATUS_FORMS_BAR_MARKUP_H_
