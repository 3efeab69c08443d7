/*
 * Decodes, encodes, cleans, trims and quotes UTF-8 text. toValidUtf8, visibleText, trimSpace and
 * quote walk their input with decodeRune (trimSpace also uses decodeLastRune from the end) and
 * advance by the size it returns. That size is 1 for a bad byte, so malformed input is handled one
 * byte at a time and each step makes progress. quote adds isPrint and the sorted kNonPrintable
 * table to choose between a literal character and an escape.
 */
#include "core/text.h"

#include <cstdint>

namespace {

constexpr char32_t kMaxRune = 0x10FFFF;

bool isSurrogate(char32_t r) { return r >= 0xD800 && r <= 0xDFFF; }

bool isValidRune(char32_t r) { return r <= kMaxRune && !isSurrogate(r); }

// Continuation bytes have the bit pattern 10xxxxxx, that is 0x80..0xBF.
bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Mirrors the backward scan of a decoder: look back at most four bytes for
// a lead byte, and accept the rune only if it ends exactly at the end.
DecodedRune decodeLastRune(std::string_view s) {
  if (s.empty()) return {kReplacementChar, 0};
  std::size_t end = s.size();
  auto last = static_cast<unsigned char>(s[end - 1]);
  if (last < 0x80) return {last, 1};
  // Four bytes is the longest sequence, so the scan goes back no further than end-4.
  std::size_t limit = end >= 4 ? end - 4 : 0;
  std::size_t start = end - 1;
  while (start > limit && isContinuation(static_cast<unsigned char>(s[start]))) --start;
  DecodedRune d = decodeRune(s.substr(start));
  // For "\xc2\xa0\x80" the scan reaches 0xC2 and decodes a 2-byte rune that ends one byte short.
  // Only the last byte is then reported, as invalid.
  if (start + d.size != end) return {kReplacementChar, 1};
  return d;
}

// White space as the Unicode White_Space property has it.
bool isSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // The run U+2000..U+200A; U+200B just past it is not white space.
      return r >= 0x2000 && r <= 0x200A;
  }
}

// An inclusive range of code points: both lo and hi belong to it.
struct Range {
  char32_t lo;
  char32_t hi;
};

// Code points shown as escapes: controls, separators other than the ASCII
// space, format characters, private use and noncharacters. Code points not
// yet assigned are treated as printable, which keeps the table small.
constexpr Range kNonPrintable[] = {
    {0x0080, 0x00A0},   {0x00AD, 0x00AD},    {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},    {0x08E2, 0x08E2},   {0x1680, 0x1680},
    {0x180E, 0x180E},   {0x2000, 0x200F},    {0x2028, 0x202F},   {0x205F, 0x2064},
    {0x2066, 0x206F},   {0x3000, 0x3000},    {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},    {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3},  {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
};

bool isPrint(char32_t r) {
  // ASCII is decided without the table. Only 0x20..0x7E print, so C0 controls and DEL are escaped.
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  // The last two code points of every plane are noncharacters.
  if ((r & 0xFFFE) == 0xFFFE) return false;
  // The ranges are sorted and disjoint, so a range that starts above r means r sits in a gap and
  // prints. For example, U+00A1 passes 0x80..0xA0 and stops at 0xAD.
  for (const Range& range : kNonPrintable) {
    if (r < range.lo) return true;
    if (r <= range.hi) return false;
  }
  return true;
}

constexpr char kLowerHex[] = "0123456789abcdef";

// Writes exactly `digits` hex digits, most significant first, zero-padded: 0x1F with 2 digits
// gives "1f", and with 4 digits gives "001f".
void appendHex(std::string& out, std::uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += kLowerHex[(value >> shift) & 0xF];
  }
}

void appendEscapedRune(std::string& out, char32_t r) {
  // Quote and backslash are printable, so they must be caught before isPrint would copy them
  // unescaped.
  if (r == '"' || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (isPrint(r)) {
    appendRune(out, r);
    return;
  }
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    appendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(out, r, 4);
  } else {
    out += "\\U";
    appendHex(out, r, 8);
  }
}

bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

DecodedRune decodeRune(std::string_view s) {
  if (s.empty()) return {kReplacementChar, 0};
  auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};

  const DecodedRune invalid{kReplacementChar, 1};
  std::size_t size = 0;
  // The accepted range of the second byte excludes overlong forms,
  // surrogates and code points past U+10FFFF.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  // C0 and C1 are left out as lead bytes because they could only encode overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3;
    // After E0 the second byte must be A0 or more to reach U+0800. After ED it must be 9F or less
    // to stay below the surrogates at U+D800.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4;
    // After F0 the second byte must be 90 or more to reach U+10000. After F4 it must be 8F or less
    // to stay at or below U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return invalid;
  }
  // A sequence cut short by the end of input is invalid as a whole, and only its lead byte is
  // consumed.
  if (s.size() < size) return invalid;

  auto b1 = static_cast<unsigned char>(s[1]);
  if (b1 < lo || b1 > hi) return invalid;
  char32_t r = 0;
  if (size == 2) {
    r = static_cast<char32_t>(b0 & 0x1F);
  } else if (size == 3) {
    r = static_cast<char32_t>(b0 & 0x0F);
  } else {
    r = static_cast<char32_t>(b0 & 0x07);
  }
  // Each continuation byte adds six bits. For E2 82 AC, 0x2 becomes 0x82 and then 0x20AC.
  r = (r << 6) | (b1 & 0x3F);
  for (std::size_t i = 2; i < size; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (!isContinuation(b)) return invalid;
    r = (r << 6) | (b & 0x3F);
  }
  return {r, size};
}

void appendRune(std::string& out, char32_t r) {
  // Encoding a surrogate or a value past U+10FFFF would give bytes that decodeRune rejects, so
  // U+FFFD is substituted first.
  if (!isValidRune(r)) r = kReplacementChar;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

std::string toValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    DecodedRune d = decodeRune(s);
    // A well-formed U+FFFD is three bytes long and is copied unchanged. Only the replacement rune
    // with size 1 marks an invalid byte.
    if (d.rune == kReplacementChar && d.size == 1) {
      appendRune(out, kReplacementChar);
    } else {
      out.append(s.substr(0, d.size));
    }
    s.remove_prefix(d.size);
  }
  return out;
}

std::string visibleText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    DecodedRune d = decodeRune(s);
    // C0, DEL and C1 are tested on the decoded rune. The two-byte C1 sequence C2 9B becomes one
    // U+FFFD, and a lone 9B byte, being invalid, also becomes one.
    if (d.rune < 0x20 || (d.rune >= 0x7f && d.rune <= 0x9f) || d.rune == kReplacementChar) {
      appendRune(out, kReplacementChar);
    } else {
      out.append(s.substr(0, d.size));
    }
    s.remove_prefix(d.size);
  }
  return out;
}

// The result is a view into `s`, so the caller's buffer must outlive it. An invalid byte decodes
// to U+FFFD, which is not space, so trimming stops at it.
std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    DecodedRune d = decodeRune(s);
    if (!isSpace(d.rune)) break;
    s.remove_prefix(d.size);
  }
  while (!s.empty()) {
    // decodeLastRune lets a multi-byte space such as C2 A0 be removed as a whole from the end.
    DecodedRune d = decodeLastRune(s);
    if (!isSpace(d.rune)) break;
    s.remove_suffix(d.size);
  }
  return s;
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  while (!s.empty()) {
    DecodedRune d = decodeRune(s);
    // An invalid byte is escaped with its own value rather than as U+FFFD, so the output shows
    // which byte was there.
    if (d.rune == kReplacementChar && d.size == 1) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[0]), 2);
    } else {
      appendEscapedRune(out, d.rune);
    }
    s.remove_prefix(d.size);
  }
  out += '"';
  return out;
}

bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

std::string lowerFirst(std::string_view s) {
  std::string out(s);
  // "X-ray" becomes "x-ray" and "A" becomes "a". "SSL" and "OAuth" stay, because a second capital
  // follows the first.
  if (!out.empty() && isAsciiUpper(out[0]) && !(out.size() > 1 && isAsciiUpper(out[1]))) {
    out[0] = static_cast<char>(out[0] - 'A' + 'a');
  }
  return out;
}
