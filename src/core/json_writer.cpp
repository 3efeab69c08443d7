/*
 * Serializes values as indented JSON text into a JsonWriter's buffer. The writer's depth and
 * firstMember flag are shared by beginObject, memberName and endObject: memberName reads
 * firstMember to decide whether a comma is due, and endObject uses it to keep an empty object as
 * {}. Each beginObject must be paired with an endObject, and each memberName must be followed by
 * one value.
 */
#include "core/json_writer.h"

#include "core/rounding.h"
#include "core/text.h"

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, char32_t r) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 0xF];
}

void newlineAndIndent(JsonWriter& w) {
  w.out += '\n';
  w.out.append(static_cast<std::size_t>(w.depth) * 2, ' ');
}

}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Bytes below 0x80 are single characters and need no UTF-8 decoding.
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        // Escaped so the output can sit inside HTML without being read as markup.
        case '<':
        case '>':
        case '&':
          appendUnicodeEscape(out, c);
          break;
        default:
          if (c < 0x20) {
            appendUnicodeEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    DecodedRune r = decodeRune(s.substr(i));
    if (r.rune == kReplacementChar && r.size == 1) {
      out += "\\ufffd";
    } else if (r.rune == 0x2028 || r.rune == 0x2029) {
      appendUnicodeEscape(out, r.rune);
    } else {
      out.append(s.substr(i, r.size));
    }
    i += r.size;
  }
  out += '"';
}

void beginObject(JsonWriter& w) {
  w.out += '{';
  ++w.depth;
  w.firstMember = true;
}

void endObject(JsonWriter& w) {
  --w.depth;
  // With no member written the object stays {} on one line; otherwise the brace goes on its own
  // line at the parent's indent, since depth was lowered first.
  if (!w.firstMember) newlineAndIndent(w);
  w.out += '}';
  // The closed object counts as a member of its parent, so the next memberName adds a comma.
  w.firstMember = false;
}

void memberName(JsonWriter& w, std::string_view name) {
  if (!w.firstMember) w.out += ',';
  newlineAndIndent(w);
  appendJsonString(w.out, name);
  w.out += ": ";
  w.firstMember = false;
}

void writeString(JsonWriter& w, std::string_view s) { appendJsonString(w.out, s); }

void writeInt(JsonWriter& w, std::int64_t v) { w.out += std::to_string(v); }

void writeBool(JsonWriter& w, bool v) { w.out += v ? "true" : "false"; }

void writeNull(JsonWriter& w) { w.out += "null"; }

void writeOneDecimal(JsonWriter& w, double v) {
  // The sign comes from the rounded tenths: -0.04 gives 0 tenths and prints 0.0 with no minus,
  // while -1.25 gives -12.5, rounded to -13, and prints -1.3.
  const auto tenths = static_cast<std::int64_t>(roundedWhole(v * 10));
  const std::int64_t magnitude = tenths < 0 ? -tenths : tenths;
  if (tenths < 0) w.out += '-';
  w.out += std::to_string(magnitude / 10);
  w.out += '.';
  w.out += static_cast<char>('0' + magnitude % 10);
}
