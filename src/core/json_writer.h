#ifndef ZENTOR_USAGE_CORE_JSON_WRITER_H_
#define ZENTOR_USAGE_CORE_JSON_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>

// Writes indented JSON the way callers of the record expect byte for byte:
// two spaces per level, "name": value members, and strings escaped so that
// the output is valid UTF-8 and safe to embed in HTML.
struct JsonWriter {
  std::string out;
  int depth = 0;
  bool firstMember = true;
};

void appendJsonString(std::string& out, std::string_view s);

void beginObject(JsonWriter& w);
void endObject(JsonWriter& w);
// Writes the member's name; the value must follow.
void memberName(JsonWriter& w, std::string_view name);
void writeString(JsonWriter& w, std::string_view s);
void writeInt(JsonWriter& w, std::int64_t v);
void writeBool(JsonWriter& w, bool v);
void writeNull(JsonWriter& w);
// A number with one decimal, rounded half away from zero: "9.2", "10.0".
// For magnitudes below 2^58.
void writeOneDecimal(JsonWriter& w, double v);

#endif  // ZENTOR_USAGE_CORE_JSON_WRITER_H_
