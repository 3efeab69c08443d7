#include "core/time_format.h"

#include <array>
#include <cstddef>
#include <limits>

// RFC 3339 is read by its own grammar, strictly: every field has its fixed
// width and range, so a text that merely looks like a date stays as sent.
// The three HTTP date forms follow Go's time package, quirks included: there
// leniency only ever yields a wait, and a well-known reference pins down what
// counts as a date.

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

bool isLeapYear(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int daysInMonth(int month, std::int64_t year) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeapYear(year)) {
    return 29;
  }
  return kDays[static_cast<std::size_t>(month - 1)];
}

// Days since 1970-01-01 in the proleptic Gregorian calendar, computed in
// 400-year eras so that no platform time function limits the range.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t shiftedMonth = month > 2 ? month - 3 : month + 9;
  const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

CivilDate civilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return CivilDate{year, month, day};
}

// Decimal digits of `value`, zero-padded to `width`, with a leading '-' for
// negative values outside the padding (so year -1 is "-0001").
void appendPadded(std::string& out, std::int64_t value, int width) {
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    out.push_back('-');
    magnitude = ~magnitude + 1;
  }
  std::array<char, 20> digits{};
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  for (std::size_t i = count; i < static_cast<std::size_t>(width); ++i) {
    out.push_back('0');
  }
  while (count > 0) {
    out.push_back(digits[--count]);
  }
}

bool isDigitAt(std::string_view s, std::size_t i) {
  return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// Go's time.atoi on a short field: an optional sign, then digits (possibly
// none), and nothing else. Only used on fields of at most nine characters.
std::optional<int> signedFieldValue(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// Consumes the layout text `prefix`; a space in it matches any run of spaces
// in the value (including none at the very end of the value).
bool skipLiteral(std::string_view& value, std::string_view prefix) {
  while (!prefix.empty()) {
    if (prefix[0] == ' ') {
      if (!value.empty() && value[0] != ' ') {
        return false;
      }
      while (!prefix.empty() && prefix[0] == ' ') {
        prefix.remove_prefix(1);
      }
      while (!value.empty() && value[0] == ' ') {
        value.remove_prefix(1);
      }
      continue;
    }
    if (value.empty() || value[0] != prefix[0]) {
      return false;
    }
    prefix.remove_prefix(1);
    value.remove_prefix(1);
  }
  return true;
}

// One or two digits; exactly two when `fixed`.
bool takeNumber(std::string_view& value, bool fixed, int& out) {
  if (!isDigitAt(value, 0)) {
    return false;
  }
  if (!isDigitAt(value, 1)) {
    if (fixed) {
      return false;
    }
    out = value[0] - '0';
    value.remove_prefix(1);
    return true;
  }
  out = (value[0] - '0') * 10 + (value[1] - '0');
  value.remove_prefix(2);
  return true;
}

bool takeFourDigitYear(std::string_view& value, std::int64_t& year) {
  if (value.size() < 4 || !isDigitAt(value, 0)) {
    return false;
  }
  const std::optional<int> parsed = signedFieldValue(value.substr(0, 4));
  if (!parsed) {
    return false;
  }
  year = *parsed;
  value.remove_prefix(4);
  return true;
}

// Two digits read as 1969..2068.
bool takeTwoDigitYear(std::string_view& value, std::int64_t& year) {
  if (value.size() < 2) {
    return false;
  }
  const std::optional<int> parsed = signedFieldValue(value.substr(0, 2));
  if (!parsed) {
    return false;
  }
  year = *parsed >= 69 ? *parsed + 1900 : *parsed + 2000;
  value.remove_prefix(2);
  return true;
}

bool equalsIgnoringCase(std::string_view text, std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    char a = text[i];
    char b = name[i];
    if (a != b) {
      a = static_cast<char>(a | 0x20);
      b = static_cast<char>(b | 0x20);
      if (a != b || a < 'a' || a > 'z') {
        return false;
      }
    }
  }
  return true;
}

// Consumes the first of `names` that starts the value, ignoring case;
// gives its index.
template <std::size_t N>
bool takeName(std::string_view& value, const std::array<std::string_view, N>& names, int& index) {
  for (std::size_t i = 0; i < N; ++i) {
    if (value.size() >= names[i].size() && equalsIgnoringCase(value, names[i])) {
      value.remove_prefix(names[i].size());
      index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

constexpr std::array<std::string_view, 7> kShortDayNames = {"Sun", "Mon", "Tue", "Wed",
                                                            "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kShortMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The weekday is checked for its form only, never against the date.
bool skipWeekday(std::string_view& value, const std::array<std::string_view, 7>& names) {
  int ignored = 0;
  return takeName(value, names, ignored);
}

bool takeMonthName(std::string_view& value, int& month) {
  if (!takeName(value, kShortMonthNames, month)) {
    return false;
  }
  ++month;
  return true;
}

bool takeHour(std::string_view& value, int& hour) {
  return takeNumber(value, false, hour) && hour < 24;
}

bool takeMinute(std::string_view& value, int& minute) {
  return takeNumber(value, true, minute) && minute < 60;
}

// Two-digit seconds, then a fraction after '.' or ',' if digits follow; the
// fraction may be of any length and is cut to nanoseconds.
bool takeSecondWithFraction(std::string_view& value, int& second, std::int32_t& nanos) {
  if (!takeNumber(value, true, second) || second >= 60) {
    return false;
  }
  if (value.size() >= 2 && (value[0] == '.' || value[0] == ',') && isDigitAt(value, 1)) {
    std::size_t end = 2;
    while (isDigitAt(value, end)) {
      ++end;
    }
    std::int32_t fraction = 0;
    std::size_t used = 0;
    for (std::size_t i = 1; i < end && used < 9; ++i, ++used) {
      fraction = fraction * 10 + (value[i] - '0');
    }
    for (; used < 9; ++used) {
      fraction *= 10;
    }
    nanos = fraction;
    value.remove_prefix(end);
  }
  return true;
}

// Length of a signed hour offset ("+3", "-05") of at most 23, or 0.
std::size_t signedOffsetLength(std::string_view value) {
  if (value.empty() || (value[0] != '+' && value[0] != '-')) {
    return 0;
  }
  std::size_t end = 1;
  std::uint64_t number = 0;
  while (isDigitAt(value, end)) {
    if (number > 23) {
      // Keeps counting only to find the length; the value is already too big.
      ++end;
      continue;
    }
    number = number * 10 + static_cast<std::uint64_t>(value[end] - '0');
    ++end;
  }
  if (end == 1 || number > 23) {
    return 0;
  }
  return end;
}

// Length of the time zone abbreviation that starts the value, or 0. Zone
// names are unpredictable, so this only checks their usual shape.
std::size_t timeZoneLength(std::string_view value) {
  if (value.size() < 3) {
    return 0;
  }
  if (value.substr(0, 4) == "ChST" || value.substr(0, 4) == "MeST") {
    return 4;
  }
  if (value.substr(0, 3) == "GMT") {
    return 3 + signedOffsetLength(value.substr(3));
  }
  if (value[0] == '+' || value[0] == '-') {
    return signedOffsetLength(value);
  }
  std::size_t upper = 0;
  while (upper < 6 && upper < value.size() && value[upper] >= 'A' && value[upper] <= 'Z') {
    ++upper;
  }
  switch (upper) {
    case 5:
      return value[4] == 'T' ? 5 : 0;
    case 4:
      return value[3] == 'T' || value.substr(0, 4) == "WITA" ? 4 : 0;
    case 3:
      return 3;
    default:
      return 0;
  }
}

// Every zone of the RFC 850 form reads as UTC, a "GMT+3" one included: the
// names carry no offset that could be trusted, so the clock stays as written.
bool skipTimeZone(std::string_view& value) {
  if (value.substr(0, 3) == "UTC") {
    value.remove_prefix(3);
    return true;
  }
  const std::size_t length = timeZoneLength(value);
  if (length == 0) {
    return false;
  }
  value.remove_prefix(length);
  return true;
}

struct DateTime {
  std::int64_t year = 0;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int32_t nanos = 0;
};

std::optional<Instant> toInstant(const DateTime& t, std::int64_t offsetSeconds) {
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.month, t.year)) {
    return std::nullopt;
  }
  const std::int64_t seconds = daysFromCivil(t.year, t.month, t.day) * kSecondsPerDay +
                               t.hour * 3600 + t.minute * 60 + t.second - offsetSeconds;
  return Instant{seconds, t.nanos};
}

// "Mon, 02 Jan 2006 15:04:05 GMT"
std::optional<Instant> parseIMFFixdate(std::string_view v) {
  DateTime t;
  if (!skipWeekday(v, kShortDayNames) || !skipLiteral(v, ", ") || !takeNumber(v, true, t.day) ||
      !skipLiteral(v, " ") || !takeMonthName(v, t.month) || !skipLiteral(v, " ") ||
      !takeFourDigitYear(v, t.year) || !skipLiteral(v, " ") || !takeHour(v, t.hour) ||
      !skipLiteral(v, ":") || !takeMinute(v, t.minute) || !skipLiteral(v, ":") ||
      !takeSecondWithFraction(v, t.second, t.nanos) || !skipLiteral(v, " GMT") || !v.empty()) {
    return std::nullopt;
  }
  return toInstant(t, 0);
}

// "Monday, 02-Jan-06 15:04:05 MST"
std::optional<Instant> parseRFC850Date(std::string_view v) {
  DateTime t;
  if (!skipWeekday(v, kLongDayNames) || !skipLiteral(v, ", ") || !takeNumber(v, true, t.day) ||
      !skipLiteral(v, "-") || !takeMonthName(v, t.month) || !skipLiteral(v, "-") ||
      !takeTwoDigitYear(v, t.year) || !skipLiteral(v, " ") || !takeHour(v, t.hour) ||
      !skipLiteral(v, ":") || !takeMinute(v, t.minute) || !skipLiteral(v, ":") ||
      !takeSecondWithFraction(v, t.second, t.nanos) || !skipLiteral(v, " ") || !skipTimeZone(v) ||
      !v.empty()) {
    return std::nullopt;
  }
  return toInstant(t, 0);
}

// "Mon Jan _2 15:04:05 2006"
std::optional<Instant> parseAsctimeDate(std::string_view v) {
  DateTime t;
  if (!skipWeekday(v, kShortDayNames) || !skipLiteral(v, " ") || !takeMonthName(v, t.month) ||
      !skipLiteral(v, " ")) {
    return std::nullopt;
  }
  if (!v.empty() && v[0] == ' ') {
    v.remove_prefix(1);
  }
  if (!takeNumber(v, false, t.day) || !skipLiteral(v, " ") || !takeHour(v, t.hour) ||
      !skipLiteral(v, ":") || !takeMinute(v, t.minute) || !skipLiteral(v, ":") ||
      !takeSecondWithFraction(v, t.second, t.nanos) || !skipLiteral(v, " ") ||
      !takeFourDigitYear(v, t.year) || !v.empty()) {
    return std::nullopt;
  }
  return toInstant(t, 0);
}

// Exactly `count` digits.
bool takeDigits(std::string_view& value, std::size_t count, std::int64_t& out) {
  if (value.size() < count) {
    return false;
  }
  std::int64_t number = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!isDigitAt(value, i)) {
      return false;
    }
    number = number * 10 + (value[i] - '0');
  }
  out = number;
  value.remove_prefix(count);
  return true;
}

// Exactly two digits, at most `max`.
bool takeTwoDigits(std::string_view& value, int max, int& out) {
  std::int64_t number = 0;
  if (!takeDigits(value, 2, number) || number > max) {
    return false;
  }
  out = static_cast<int>(number);
  return true;
}

// "Z", or a sign, hours 00-23, a colon and minutes 00-59.
bool takeZoneOffset(std::string_view& value, std::int64_t& offsetSeconds) {
  if (!value.empty() && value[0] == 'Z') {
    value.remove_prefix(1);
    offsetSeconds = 0;
    return true;
  }
  if (value.empty() || (value[0] != '+' && value[0] != '-')) {
    return false;
  }
  const bool negative = value[0] == '-';
  value.remove_prefix(1);
  int hours = 0;
  int minutes = 0;
  if (!takeTwoDigits(value, 23, hours) || !skipLiteral(value, ":") ||
      !takeTwoDigits(value, 59, minutes)) {
    return false;
  }
  offsetSeconds = (static_cast<std::int64_t>(hours) * 60 + minutes) * 60;
  if (negative) {
    offsetSeconds = -offsetSeconds;
  }
  return true;
}

// The `count` decimal digits at `at` of `s`, or -1 when one is not a digit.
int fixedDigits(std::string_view s, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    value = value * 10 + (s[i] - '0');
  }
  return value;
}

}  // namespace

Instant instantFromTimePoint(std::chrono::system_clock::time_point t) {
  const auto sinceEpoch = t.time_since_epoch();
  const auto whole = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - whole);
  return Instant{static_cast<std::int64_t>(whole.count()), static_cast<std::int32_t>(rest.count())};
}

Instant currentInstant() { return instantFromTimePoint(std::chrono::system_clock::now()); }

std::string formatTimestamp(Instant t) {
  std::int64_t days = t.seconds / kSecondsPerDay;
  std::int64_t secondOfDay = t.seconds % kSecondsPerDay;
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    --days;
  }
  const CivilDate date = civilFromDays(days);
  std::string out;
  out.reserve(32);
  appendPadded(out, date.year, 4);
  out.push_back('-');
  appendPadded(out, date.month, 2);
  out.push_back('-');
  appendPadded(out, date.day, 2);
  out.push_back('T');
  appendPadded(out, secondOfDay / 3600, 2);
  out.push_back(':');
  appendPadded(out, secondOfDay / 60 % 60, 2);
  out.push_back(':');
  appendPadded(out, secondOfDay % 60, 2);
  out.push_back('Z');
  return out;
}

std::int64_t secondsBetween(Instant from, Instant to) {
  std::int64_t s = 0;
  if (__builtin_sub_overflow(to.seconds, from.seconds, &s)) {
    return from.seconds < 0 ? std::numeric_limits<std::int64_t>::max()
                            : std::numeric_limits<std::int64_t>::min();
  }
  // The nanos lie in [0, 1s) on both sides: at most one second to borrow.
  if (to.nanos < from.nanos) --s;
  return s;
}

std::string formatPreciseTimestamp(Instant t) {
  std::string out = formatTimestamp(t);
  out.pop_back();
  out.push_back('.');
  appendPadded(out, t.nanos, 9);
  out.push_back('Z');
  return out;
}

std::optional<Instant> parseRFC3339(std::string_view text) {
  std::string_view v = text;
  DateTime t;
  std::int64_t offsetSeconds = 0;
  if (!takeDigits(v, 4, t.year) || !skipLiteral(v, "-") || !takeTwoDigits(v, 12, t.month) ||
      !skipLiteral(v, "-") || !takeTwoDigits(v, 31, t.day) || !skipLiteral(v, "T") ||
      !takeTwoDigits(v, 23, t.hour) || !skipLiteral(v, ":") || !takeTwoDigits(v, 59, t.minute) ||
      !skipLiteral(v, ":") || !takeSecondWithFraction(v, t.second, t.nanos) ||
      !takeZoneOffset(v, offsetSeconds) || !v.empty()) {
    return std::nullopt;
  }
  return toInstant(t, offsetSeconds);
}

std::optional<Instant> parseHTTPDate(std::string_view text) {
  if (auto t = parseIMFFixdate(text)) {
    return t;
  }
  if (auto t = parseRFC850Date(text)) {
    return t;
  }
  return parseAsctimeDate(text);
}

std::optional<std::int64_t> parseTimestampSeconds(std::string_view s) {
  if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' ||
      s[16] != ':' || s[19] != 'Z') {
    return std::nullopt;
  }
  const int year = fixedDigits(s, 0, 4), month = fixedDigits(s, 5, 2), day = fixedDigits(s, 8, 2);
  const int hour = fixedDigits(s, 11, 2), minute = fixedDigits(s, 14, 2),
            second = fixedDigits(s, 17, 2);
  constexpr int kDaysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > kDaysIn[month - 1] || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return std::nullopt;
  const std::int64_t days = daysFromCivil(year, month, day);
  return days * 86400 + hour * 3600 + minute * 60 + second;
}
