#ifndef ZENTOR_USAGE_CORE_TEXT_H_
#define ZENTOR_USAGE_CORE_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

// Small UTF-8 text helpers shared by the readers and writers. Where a detail
// is ours to pick they follow Go's utf8, strings and strconv packages, a
// well-known and precisely documented reference for byte-exact output.

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct DecodedRune {
  char32_t rune;     // kReplacementChar when the bytes are not valid UTF-8
  std::size_t size;  // bytes consumed: 1 for an invalid byte, 0 only for empty input
};

// Decodes the first UTF-8 sequence of `s` strictly: overlong forms,
// surrogates and code points past U+10FFFF are invalid and consume one byte.
DecodedRune decodeRune(std::string_view s);

// Appends the UTF-8 encoding of `r` (invalid code points become U+FFFD).
void appendRune(std::string& out, char32_t r);

// Replaces every byte that is not part of valid UTF-8 with U+FFFD.
std::string toValidUtf8(std::string_view s);

// Outside text made safe to show: each control character (C0, DEL and C1,
// that is U+0000-U+001F, U+007F-U+009F, line breaks and tabs included) and
// each byte that is not UTF-8 becomes U+FFFD, so none can move a cursor,
// set a terminal's title or end a line early.
std::string visibleText(std::string_view s);

// Strips leading and trailing Unicode white space (ASCII space, \t \n \v \f \r,
// U+0085, U+00A0 and the other Unicode space separators).
std::string_view trimSpace(std::string_view s);

// Quotes `s` the way Go's %q does: double quotes, backslash escapes for quote,
// backslash and non-printable characters, \x escapes for invalid bytes.
std::string quote(std::string_view s);

// ASCII letters only: the protocols and formats we read fold no others.
inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool equalFoldASCII(std::string_view a, std::string_view b);

// Lower-cases the first letter of a message taken from a library, unless the
// first word is an acronym ("SSL ...").
std::string lowerFirst(std::string_view s);

#endif  // ZENTOR_USAGE_CORE_TEXT_H_
