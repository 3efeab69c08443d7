/*
 * Parses a user's output template into literal and field pieces and renders it from a Shown.
 * parseTemplate walks the text once, taking doubled braces as literal braces and looking up each
 * {name} in a fixed table, and fails on a lone brace or an unknown name. renderTemplate then fills
 * each field through templateField, which gives an empty string whenever a value is not available.
 * templateReadsHistory and templateShowsSessions tell from the parsed pieces whether any field
 * needs the history or the sessions count.
 */
#include "status/forms/template.h"

#include <array>
#include <optional>
#include <vector>

namespace {

// Pairs a template name with its field, both for parsing and for the list of known names in error
// messages.
struct FieldName {
  std::string_view name;
  TemplateField field;
};

// The count must equal the entries listed; a new field also needs a case in templateField and, if
// it reads the history, one in templateReadsHistory.
constexpr std::array<FieldName, 19> kFields = {{
    {"five_hour", TemplateField::FiveHour},
    {"five_hour_reset", TemplateField::FiveHourReset},
    {"seven_day", TemplateField::SevenDay},
    {"seven_day_reset", TemplateField::SevenDayReset},
    {"age", TemplateField::Age},
    {"status", TemplateField::Status},
    {"five_hour_projected", TemplateField::FiveHourProjected},
    {"seven_day_projected", TemplateField::SevenDayProjected},
    {"five_hour_runs_out", TemplateField::FiveHourRunsOut},
    {"seven_day_runs_out", TemplateField::SevenDayRunsOut},
    {"five_hour_spark", TemplateField::FiveHourSpark},
    {"seven_day_spark", TemplateField::SevenDaySpark},
    {"five_hour_projected_low", TemplateField::FiveHourProjectedLow},
    {"five_hour_projected_high", TemplateField::FiveHourProjectedHigh},
    {"seven_day_projected_low", TemplateField::SevenDayProjectedLow},
    {"seven_day_projected_high", TemplateField::SevenDayProjectedHigh},
    {"five_hour_affordable", TemplateField::FiveHourAffordable},
    {"seven_day_affordable", TemplateField::SevenDayAffordable},
    {"sessions_left", TemplateField::SessionsLeft},
}};

// Linear, exact and case-sensitive search; an empty name matches no entry.
std::optional<TemplateField> fieldNamed(std::string_view name) {
  for (const FieldName& f : kFields) {
    if (f.name == name) return f.field;
  }
  return std::nullopt;
}

void appendLiteral(std::vector<TemplatePiece>& pieces, char c) {
  // Consecutive literal characters gather in one piece; a new piece starts at the beginning or
  // right after a field.
  if (pieces.empty() || pieces.back().isField) pieces.push_back(TemplatePiece{});
  pieces.back().text += c;
}

// Every lambda gives an empty string when its value is unavailable, so a field with nothing to
// show leaves a gap instead of failing.
std::string templateField(const Shown& s, TemplateField field, bool remaining, Instant now) {
  auto figure = [&](const WindowShown& w) {
    return hasFigure(w) ? figureText(w.utilization, remaining) : "";
  };
  auto reset = [&](const WindowShown& w) {
    return hasFigure(w) && w.resetInstant ? formatDuration(w.resetsIn) : "";
  };
  auto projected = [&](const WindowShown& w) {
    std::optional<std::int64_t> p = drawnProjection(w);
    return p ? figureText(*p, remaining) : "";
  };
  // Only a run-out still to come: a time that has passed would read as the next one.
  auto runsOut = [&](const WindowShown& w) {
    return w.pace.runsOutAt && now < *w.pace.runsOutAt ? localTime(*w.pace.runsOutAt, now) : "";
  };
  // The ends of the projection's range as shown, as bare numbers.
  auto rangeEnd = [&](const WindowShown& w, bool high) {
    std::optional<ShownRange> range = shownRange(w, remaining);
    return range ? std::to_string(high ? range->high : range->low) : "";
  };
  auto affordable = [&](const WindowShown& w, WindowKind kind) {
    return w.affordable ? rateText(*w.affordable, kind) : "";
  };
  switch (field) {
    case TemplateField::FiveHourProjectedLow:
      return rangeEnd(windowShown(s, WindowKind::FiveHour), false);
    case TemplateField::FiveHourProjectedHigh:
      return rangeEnd(windowShown(s, WindowKind::FiveHour), true);
    case TemplateField::SevenDayProjectedLow:
      return rangeEnd(windowShown(s, WindowKind::SevenDay), false);
    case TemplateField::SevenDayProjectedHigh:
      return rangeEnd(windowShown(s, WindowKind::SevenDay), true);
    case TemplateField::FiveHour:
      return figure(windowShown(s, WindowKind::FiveHour));
    case TemplateField::FiveHourReset:
      return reset(windowShown(s, WindowKind::FiveHour));
    case TemplateField::SevenDay:
      return figure(windowShown(s, WindowKind::SevenDay));
    case TemplateField::SevenDayReset:
      return reset(windowShown(s, WindowKind::SevenDay));
    case TemplateField::Age:
      // Age is only given alongside fresh figures.
      return s.fresh ? formatAge(s.age) : "";
    case TemplateField::Status:
      return s.status;
    case TemplateField::FiveHourProjected:
      return projected(windowShown(s, WindowKind::FiveHour));
    case TemplateField::SevenDayProjected:
      return projected(windowShown(s, WindowKind::SevenDay));
    case TemplateField::FiveHourRunsOut:
      return runsOut(windowShown(s, WindowKind::FiveHour));
    case TemplateField::SevenDayRunsOut:
      return runsOut(windowShown(s, WindowKind::SevenDay));
    case TemplateField::FiveHourSpark:
      return windowShown(s, WindowKind::FiveHour).spark;
    case TemplateField::SevenDaySpark:
      return windowShown(s, WindowKind::SevenDay).spark;
    case TemplateField::FiveHourAffordable:
      return affordable(windowShown(s, WindowKind::FiveHour), WindowKind::FiveHour);
    case TemplateField::SevenDayAffordable:
      return affordable(windowShown(s, WindowKind::SevenDay), WindowKind::SevenDay);
    case TemplateField::SessionsLeft:
      // Empty when the sessions count was not worked out or the history was too short.
      return s.sessionsLeft ? oneDecimalText(*s.sessionsLeft) : "";
  }
  // Reached only for a value outside the enum.
  return {};
}

}  // namespace

Result<OutputForm> parseTemplate(std::string_view text) {
  OutputForm form;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    // A closing brace is literal only when doubled; a single one is an error.
    if (c == '}') {
      if (i + 1 < text.size() && text[i + 1] == '}') {
        appendLiteral(form.pieces, '}');
        i += 2;
        continue;
      }
      return Failure{"template has a \"}\" without its \"{\" (write \"}}\" for a brace)"};
    }
    if (c != '{') {
      appendLiteral(form.pieces, c);
      ++i;
      continue;
    }
    // Example: "{{five_hour}}" is the literal text "{five_hour}", not a field.
    if (i + 1 < text.size() && text[i + 1] == '{') {
      appendLiteral(form.pieces, '{');
      i += 2;
      continue;
    }
    // The name runs to the first closing brace, so "{a{b}" looks up "a{b" and "{}" looks up an
    // empty name, both unknown.
    std::size_t close = text.find('}', i + 1);
    if (close == std::string_view::npos) {
      return Failure{"template has a \"{\" without its \"}\" (write \"{{\" for a brace)"};
    }
    std::string_view name = text.substr(i + 1, close - i - 1);
    std::optional<TemplateField> field = fieldNamed(name);
    if (!field) {
      // The error lists every known field in table order, each in braces.
      std::string known;
      for (const FieldName& f : kFields) {
        known += known.empty() ? "{" : ", {";
        known += f.name;
        known += '}';
      }
      return Failure{"unknown template field {" + std::string(name) + "} (fields: " + known + ")"};
    }
    // A field piece carries no text; its value is filled in at render time.
    form.pieces.push_back(TemplatePiece{true, *field, {}});
    i = close + 1;
  }
  return form;
}

std::string renderTemplate(const Shown& s, const OutputForm& form, const RenderOptions& options,
                           Instant now) {
  std::string out;
  for (const TemplatePiece& piece : form.pieces) {
    if (!piece.isField) {
      out += piece.text;  // the user's own, as given
      continue;
    }
    std::string field = templateField(s, piece.field, options.remaining, now);
    // Only field values are turned to ASCII; the user's literal text is left alone.
    out += options.ascii ? asciiGlyphs(field) : field;
  }
  // Each rendering ends in one newline, as renderPolybar's does.
  return out + "\n";
}

bool templateReadsHistory(const OutputForm& form) {
  for (const TemplatePiece& piece : form.pieces) {
    if (!piece.isField) continue;
    // Figures, resets, age, status and affordable rates need no history; any of the fields listed
    // makes the answer true at once.
    switch (piece.field) {
      case TemplateField::FiveHourProjected:
      case TemplateField::SevenDayProjected:
      case TemplateField::FiveHourRunsOut:
      case TemplateField::SevenDayRunsOut:
      case TemplateField::FiveHourSpark:
      case TemplateField::SevenDaySpark:
      case TemplateField::FiveHourProjectedLow:
      case TemplateField::FiveHourProjectedHigh:
      case TemplateField::SevenDayProjectedLow:
      case TemplateField::SevenDayProjectedHigh:
      case TemplateField::SessionsLeft:
        return true;
      default:
        break;
    }
  }
  return false;
}

bool templateShowsSessions(const OutputForm& form) {
  for (const TemplatePiece& piece : form.pieces) {
    if (piece.isField && piece.field == TemplateField::SessionsLeft) return true;
  }
  return false;
}
