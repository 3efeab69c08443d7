#include "status/forms/template.h"

#include <array>
#include <optional>
#include <vector>

namespace {

struct FieldName {
  std::string_view name;
  TemplateField field;
};

constexpr std::array<FieldName, 6> kFields = {{
    {"five_hour", TemplateField::FiveHour},
    {"five_hour_reset", TemplateField::FiveHourReset},
    {"seven_day", TemplateField::SevenDay},
    {"seven_day_reset", TemplateField::SevenDayReset},
    {"age", TemplateField::Age},
    {"status", TemplateField::Status},
}};

std::optional<TemplateField> fieldNamed(std::string_view name) {
  for (const FieldName& f : kFields) {
    if (f.name == name) return f.field;
  }
  return std::nullopt;
}

void appendLiteral(std::vector<TemplatePiece>& pieces, char c) {
  if (pieces.empty() || pieces.back().isField) pieces.push_back(TemplatePiece{});
  pieces.back().text += c;
}

std::string templateField(const Shown& s, TemplateField field) {
  auto figure = [&](const WindowShown& w) { return hasFigure(w) ? percent(w.utilization) : ""; };
  auto reset = [&](const WindowShown& w) {
    return hasFigure(w) && w.resetInstant ? formatDuration(w.resetsIn) : "";
  };
  switch (field) {
    case TemplateField::FiveHour:
      return figure(s.windows[0]);
    case TemplateField::FiveHourReset:
      return reset(s.windows[0]);
    case TemplateField::SevenDay:
      return figure(s.windows[1]);
    case TemplateField::SevenDayReset:
      return reset(s.windows[1]);
    case TemplateField::Age:
      return s.fresh ? formatDuration(s.age) : "";
    case TemplateField::Status:
      return s.status;
  }
  return {};
}

}  // namespace

Result<OutputFormat> parseTemplate(std::string_view text) {
  OutputFormat format{FormatKind::Template, {}};
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '}') {
      if (i + 1 < text.size() && text[i + 1] == '}') {
        appendLiteral(format.pieces, '}');
        i += 2;
        continue;
      }
      return Failure{"template has a \"}\" without its \"{\" (write \"}}\" for a brace)"};
    }
    if (c != '{') {
      appendLiteral(format.pieces, c);
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '{') {
      appendLiteral(format.pieces, '{');
      i += 2;
      continue;
    }
    std::size_t close = text.find('}', i + 1);
    if (close == std::string_view::npos) {
      return Failure{"template has a \"{\" without its \"}\" (write \"{{\" for a brace)"};
    }
    std::string_view name = text.substr(i + 1, close - i - 1);
    std::optional<TemplateField> field = fieldNamed(name);
    if (!field) {
      std::string known;
      for (const FieldName& f : kFields) {
        known += known.empty() ? "{" : ", {";
        known += f.name;
        known += '}';
      }
      return Failure{"unknown template field {" + std::string(name) + "} (fields: " + known + ")"};
    }
    format.pieces.push_back(TemplatePiece{true, *field, {}});
    i = close + 1;
  }
  return format;
}

std::string renderTemplate(const Shown& s, const OutputFormat& format) {
  std::string out;
  for (const TemplatePiece& piece : format.pieces) {
    out += piece.isField ? templateField(s, piece.field) : piece.text;
  }
  return out + "\n";
}
