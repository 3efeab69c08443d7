/*
 * Table-driven tests for the UTF-8 helpers. Each test lists inputs with the exact bytes or values
 * expected and checks them in a loop. Several failure messages pass the input through quote so
 * that invalid bytes show up escaped.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// One decodeRune expectation: the rune, and the number of bytes consumed.
struct DecodeCase {
  std::string input;
  char32_t rune;
  std::size_t size;
};

// Every invalid case expects size 1, so a caller that advances by size picks up again at the next
// byte. For example, "\xe2\x82z" consumes only E2, and 0x82 and 'z' are decoded on later steps.
TEST(TextDecodeRune, AcceptsOnlyShortestWellFormedSequences) {
  const DecodeCase cases[] = {
      {"", kReplacementChar, 0},
      {"a", 'a', 1},
      {std::string("\0z", 2), 0, 1},
      {"\x7f", 0x7F, 1},
      {"\xc2\x80", 0x80, 2},
      {"\xc2\xa0x", 0xA0, 2},
      {"\xdf\xbf", 0x7FF, 2},
      {"\xe0\xa0\x80", 0x800, 3},
      {"\xe2\x82\xac", 0x20AC, 3},
      {"\xed\x9f\xbf", 0xD7FF, 3},
      {"\xee\x80\x80", 0xE000, 3},
      {"\xef\xbf\xbd", 0xFFFD, 3},
      {"\xf0\x90\x80\x80", 0x10000, 4},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      // Stray continuation bytes and bytes that never start a sequence.
      {"\x80", kReplacementChar, 1},
      {"\xbf\xbf", kReplacementChar, 1},
      {"\xfe", kReplacementChar, 1},
      {"\xff", kReplacementChar, 1},
      // Overlong forms.
      {"\xc0\x80", kReplacementChar, 1},
      {"\xc1\xbf", kReplacementChar, 1},
      {"\xe0\x80\x80", kReplacementChar, 1},
      {"\xe0\x9f\xbf", kReplacementChar, 1},
      {"\xf0\x80\x80\x80", kReplacementChar, 1},
      {"\xf0\x8f\xbf\xbf", kReplacementChar, 1},
      // Surrogates and code points past U+10FFFF.
      {"\xed\xa0\x80", kReplacementChar, 1},
      {"\xed\xbf\xbf", kReplacementChar, 1},
      {"\xf4\x90\x80\x80", kReplacementChar, 1},
      {"\xf5\x80\x80\x80", kReplacementChar, 1},
      // Truncated or interrupted sequences.
      {"\xc2", kReplacementChar, 1},
      {"\xc2z", kReplacementChar, 1},
      {"\xe2\x82", kReplacementChar, 1},
      {"\xe2\x82z", kReplacementChar, 1},
      {"\xf0\x9f\x98", kReplacementChar, 1},
      {"\xf0\x9f\x98z", kReplacementChar, 1},
  };
  for (const DecodeCase& c : cases) {
    DecodedRune d = decodeRune(c.input);
    EXPECT_EQ(d.rune, c.rune) << quote(c.input);
    EXPECT_EQ(d.size, c.size) << quote(c.input);
  }
}

TEST(TextAppendRune, EncodesEachLengthAndReplacesInvalidCodePoints) {
  const std::pair<char32_t, std::string> cases[] = {
      {'A', "A"},
      {0x7FF, "\xdf\xbf"},
      {0x20AC, "\xe2\x82\xac"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x1F600, "\xf0\x9f\x98\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      {0xD800, "\xef\xbf\xbd"},
      {0xDFFF, "\xef\xbf\xbd"},
      {0x110000, "\xef\xbf\xbd"},
  };
  for (const auto& [rune, want] : cases) {
    // Starting from "x" checks that appendRune adds after existing content rather than replacing
    // it.
    std::string out = "x";
    appendRune(out, rune);
    EXPECT_EQ(out, "x" + want) << static_cast<unsigned long>(rune);
  }
}

// C0 can never lead a sequence and AF alone is a stray continuation, so "\xc0\xafok" yields two
// U+FFFD before "ok". "\xed\xa0\x80" yields three, since ED rejects A0 as its second byte.
TEST(TextToValidUtf8, ReplacesEveryInvalidByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain \xe2\x80\x94 text", "plain \xe2\x80\x94 text"},
      {"a\xffz", "a\xef\xbf\xbdz"},
      {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xc0\xafok", "\xef\xbf\xbd\xef\xbf\xbdok"},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(toValidUtf8(input), want) << quote(input);
}

// Each control is replaced by exactly one U+FFFD, whatever its byte length, and the printable
// bytes around it are kept.
TEST(TextVisibleText, ReplacesEachControlCharacterAndLeavesTheRest) {
  const std::string r = "\xef\xbf\xbd";  // U+FFFD
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"next week", "next week"},
      {"\x1b]0;PWNED\x07\x1b[2J", r + "]0;PWNED" + r + r + "[2J"},
      {std::string("a\0b", 3), "a" + r + "b"},
      {"tab\tline\nend\r", "tab" + r + "line" + r + "end" + r},
      {"\x1f \x7f ~", r + " " + r + " ~"},
      // C1 controls as UTF-8: U+0080, U+009B (CSI), U+009F; U+00A0 and on stay.
      {"\xc2\x80\xc2\x9b"
       "2J\xc2\x9f",
       r + r + "2J" + r},
      {"\xc2\xa0\xc2\xb7 \xe2\x80\x94 \xf0\x9f\x98\x80",
       "\xc2\xa0\xc2\xb7 \xe2\x80\x94 \xf0\x9f\x98\x80"},
      // A lone C1 byte is no UTF-8, and is replaced as well.
      {"\x9b"
       "2J",
       r + "2J"},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(visibleText(input), want) << quote(input);
}

// Lone 0x85 and 0xA0 bytes are invalid UTF-8 and decode to U+FFFD, not to NEL or NBSP, so they are
// kept. "\x80\xc2\xa0" loses the trailing NBSP but keeps the stray 0x80 in front of it.
TEST(TextTrimSpace, StripsUnicodeWhiteSpaceAtBothEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {" \t a b \r\n", "a b"},
      {"\xc2\xa0token\xc2\xa0", "token"},          // NBSP
      {"\xc2\x85token\xc2\x85", "token"},          // NEL
      {"\xe3\x80\x80token\xe2\x80\xa8", "token"},  // ideographic space, line separator
      {"\xe2\x80\x80\xe2\x80\x8atoken\xe2\x80\xaf", "token"},
      {"\xe1\x9a\x80token\xe2\x81\x9f", "token"},
      {"\xe2\x80\x8btoken", "\xe2\x80\x8btoken"},  // zero width space is not white space
      {"\xef\xbb\xbftoken", "\xef\xbb\xbftoken"},  // nor is the byte order mark
      {"\x85token\xa0", "\x85token\xa0"},          // lone bytes are not NEL or NBSP
      {"token \xc2", "token \xc2"},
      {" \xff ", "\xff"},
      {"\x80\xc2\xa0", "\x80"},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(trimSpace(input), want) << quote(input);
}

TEST(TextTrimSpace, ReturnsAViewIntoTheInput) {
  const std::string input = "  value  ";
  std::string_view trimmed = trimSpace(input);
  // Matching data pointers prove that no copy was made: two leading spaces skipped puts the view
  // at offset 2, holding 5 bytes.
  EXPECT_EQ(trimmed.data(), input.data() + 2);
  EXPECT_EQ(trimmed.size(), 5u);
}

TEST(TextQuote, EscapesLikeGoQuote) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"abc 123", R"("abc 123")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"'single'", R"("'single'")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      // Invalid bytes, overlong forms and surrogates are escaped byte by byte.
      {"\xff", R"("\xff")"},
      {"a\x80z", R"("a\x80z")"},
      {"\xc0\x80", R"("\xc0\x80")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"\xe2\x82", R"("\xe2\x82")"},
      // A well-formed U+FFFD is an ordinary printable character.
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
      // Printable non-ASCII text stays as it is.
      {"caf\xc3\xa9 \xe2\x80\x94 \xe2\x98\xba \xf0\x9f\x98\x80 \xe4\xb8\xad",
       "\"caf\xc3\xa9 \xe2\x80\x94 \xe2\x98\xba \xf0\x9f\x98\x80 \xe4\xb8\xad\""},
      // Controls, separators, format characters, private use, noncharacters.
      {"\xc2\x80\xc2\x85\xc2\x9f", R"("\u0080\u0085\u009f")"},
      {"\xc2\xa0\xc2\xad", R"("\u00a0\u00ad")"},
      {"\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x8a", R"("\u1680\u2000\u200a")"},
      {"\xe2\x80\x8b\xe2\x80\x8f\xe2\x80\xa8\xe2\x80\xa9", R"("\u200b\u200f\u2028\u2029")"},
      {"\xe2\x80\xae\xe2\x80\xaf\xe2\x81\xa0\xe3\x80\x80", R"("\u202e\u202f\u2060\u3000")"},
      {"\xd8\x80\xd8\x9c\xef\xbb\xbf\xef\xbf\xb9", R"("\u0600\u061c\ufeff\ufff9")"},
      {"\xee\x80\x80\xef\xa3\xbf\xef\xbf\xbe\xef\xbf\xbf", R"("\ue000\uf8ff\ufffe\uffff")"},
      {"\xf3\xb0\x80\x80\xf4\x8f\xbf\xbf", R"("\U000f0000\U0010ffff")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      // Neighbours of those ranges are printable.
      {"\xc2\xa1\xe2\x80\x90\xef\xa4\x80", "\"\xc2\xa1\xe2\x80\x90\xef\xa4\x80\""},
  };
  // The last case guards the table boundaries: U+00A1, U+2010 and U+F900 lie one past the ranges
  // ending at 0xA0, 0x200F and 0xF8FF, and must print.
  for (const auto& [input, want] : cases) EXPECT_EQ(quote(input), want);
}

// "OAuth" keeps its O because an A follows. "\xc3\x89tat" starts with a non-ASCII byte and "1
// Error" starts with a digit, so neither is touched.
TEST(TextLowerFirst, LowersASingleCapitalButKeepsAcronyms) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Could not resolve host", "could not resolve host"},
      {"A", "a"},
      {"X-ray", "x-ray"},
      {"SSL certificate problem", "SSL certificate problem"},
      {"OAuth token", "OAuth token"},
      {"already lower", "already lower"},
      {"\xc3\x89tat", "\xc3\x89tat"},
      {"1 Error", "1 Error"},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(lowerFirst(input), want) << input;
}

}  // namespace
