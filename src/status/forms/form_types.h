#ifndef ZENTOR_USAGE_STATUS_FORMS_FORM_TYPES_H_
#define ZENTOR_USAGE_STATUS_FORMS_FORM_TYPES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "status/forms/palette.h"

// The types the forms share, and nothing else, so that the forms and their
// table never need to include each other.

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
  FiveHourProjectedLow,
  FiveHourProjectedHigh,
  SevenDayProjectedLow,
  SevenDayProjectedHigh,
  FiveHourAffordable,
  SevenDayAffordable,
  SessionsLeft,
};

struct TemplatePiece {
  bool isField = false;
  TemplateField field = TemplateField::FiveHour;
  std::string text;  // the literal text when not a field
};

// One -format value: the name of its row in the table of forms
// (form_table.h), which it points into, and for a template its pieces.
struct OutputForm {
  std::string_view name = "plain";
  std::vector<TemplatePiece> pieces;  // for the template
};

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
  bool binding = false;      // -show ...,binding: the window that stops the user first leads
  bool ascii = false;        // the locale is not UTF-8: the forms that show text write ASCII glyphs
  Palette palette;           // -colors
  bool colorsGiven = false;  // then waybar colours the windows of its text too
  RefreshCommand refresh;
};

#endif  // ZENTOR_USAGE_STATUS_FORMS_FORM_TYPES_H_
