/*
 * Builds the text each Linux bar reads: Pango-escaped text, polybar colour tags, the three lines
 * i3blocks reads and the one JSON line for waybar. waybarLine only JSON-quotes its text and
 * tooltip, so any markup in them must already be escaped with markupEscaped.
 */
#include "status/forms/bar_markup.h"

#include "core/json_writer.h"

std::string markupEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Only &, < and > are replaced; quotes and every other byte pass through unchanged.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string polybarText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // A space goes after the "%" of each "%{", so "50%{x" becomes "50% {x"; a "%" at the very end
    // is kept as it is.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '{') out += ' ';
  }
  return out;
}

std::string polybarColoured(std::string_view text, std::string_view colour) {
  if (colour.empty()) return polybarText(text);
  // The colour goes into the tag as given, without any check.
  std::string out = "%{F";
  out += colour;
  out += '}';
  out += polybarText(text);
  out += "%{F-}";
  return out;
}

std::string i3blocksLines(std::string_view fullText, std::string_view shortText,
                          std::string_view colour) {
  std::string out(fullText);
  out += '\n';
  out += shortText;
  out += '\n';
  out += colour;
  out += '\n';
  return out;
}

std::string waybarLine(const WaybarFields& f) {
  std::string out = "{\"text\":";
  appendJsonString(out, f.text);
  out += ",\"tooltip\":";
  appendJsonString(out, f.tooltip);
  out += ",\"class\":[";
  // The classes are separated by commas with none trailing; an empty list gives [].
  for (std::size_t i = 0; i < f.cssClasses.size(); ++i) {
    if (i > 0) out += ',';
    appendJsonString(out, f.cssClasses[i]);
  }
  out += ']';
  out += ",\"percentage\":";
  out += std::to_string(f.percentage);
  out += ",\"alt\":";
  appendJsonString(out, f.alt);
  out += "}\n";
  return out;
}
