/*
 * Checks the writer's output byte for byte. It covers string escaping for HTML and for invalid
 * UTF-8, two-space indentation of nested objects with their commas and empty objects, and rounding
 * to one decimal.
 */
#include "core/json_writer.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/text.h"

namespace {

// Wraps appendJsonString on a fresh string, so each case sees only its own output, surrounding
// quotes included.
std::string written(std::string_view s) {
  std::string out;
  appendJsonString(out, s);
  return out;
}

TEST(JsonWriterTest, EscapesStringsForHtmlAndValidUtf8) {
  struct Case {
    std::string input, want;
  };
  // Invalid sequences are escaped byte by byte, so the truncated four-byte \xf0\x9f\x98 yields
  // three escapes. A literal U+FFFD and DEL pass through unchanged.
  const Case cases[] = {
      {"", R"("")"},
      {"plain 'text' / ok", R"("plain 'text' / ok")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x0b\x1b\x1f", R"("\u0001\u000b\u001b\u001f")"},
      {"a<b>c&d", R"("a\u003cb\u003ec\u0026d")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      // Each byte outside valid UTF-8 is one replacement escape.
      {"\xff", R"("\ufffd")"},
      {"a\xe2\x82z", R"("a\ufffd\ufffdz")"},
      {"\xc0\x80", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\x80\xbf", R"("\ufffd\ufffd")"},
      {"\xf0\x9f\x98", R"("\ufffd\ufffd\ufffd")"},
      // Written as they are.
      {"\x7f", "\"\x7f\""},
      {"\u2014", "\"\u2014\""},
      {"\uFFFD", "\"\uFFFD\""},
      {"\u2027\u202a\u00e9\U0001F600", "\"\u2027\u202a\u00e9\U0001F600\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(c.input), c.want) << quote(c.input);
  }
}

// The empty object under b< must stay {} with no newline, and closing a must put a comma before n.
TEST(JsonWriterTest, IndentsTwoSpacesPerLevel) {
  JsonWriter w;
  beginObject(w);
  memberName(w, "a");
  beginObject(w);
  memberName(w, "b<");
  beginObject(w);
  endObject(w);
  memberName(w, "s");
  writeString(w, "x\n");
  endObject(w);
  memberName(w, "n");
  writeNull(w);
  memberName(w, "min");
  // Both int64 limits must print in full, the minimum included.
  writeInt(w, std::numeric_limits<std::int64_t>::min());
  memberName(w, "max");
  writeInt(w, std::numeric_limits<std::int64_t>::max());
  memberName(w, "t");
  writeBool(w, true);
  memberName(w, "f");
  writeBool(w, false);
  endObject(w);
  EXPECT_EQ(w.out,
            "{\n"
            "  \"a\": {\n"
            "    \"b\\u003c\": {},\n"
            "    \"s\": \"x\\n\"\n"
            "  },\n"
            "  \"n\": null,\n"
            "  \"min\": -9223372036854775808,\n"
            "  \"max\": 9223372036854775807,\n"
            "  \"t\": true,\n"
            "  \"f\": false\n"
            "}");
}

TEST(JsonWriterTest, WritesOneDecimal) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{9.2, "9.2"},   {10, "10.0"},    {0, "0.0"},     {0.04, "0.0"},     {3.25, "3.3"},
               {9.96, "10.0"}, {-1.25, "-1.3"}, {-0.04, "0.0"}, {1234.5, "1234.5"}};
  // For example, 9.96 gives 99.6 tenths, rounded to 100 and printed 10.0. 3.25 gives 32.5, rounded
  // away from zero to 33, printed 3.3. -0.04 rounds to 0 tenths, so no minus sign appears.
  for (const auto& c : cases) {
    JsonWriter w;
    writeOneDecimal(w, c.value);
    EXPECT_EQ(w.out, c.text) << c.value;
  }
}

}  // namespace
