/*
 * Turns history samples and the file's header into JSON Lines and back. appendSampleLine writes
 * one fixed layout from the same string constants that readOwnLayout matches byte for byte. This
 * lets decodeSampleLine read this program's own lines without the general reader. For any other
 * spacing, member order, escapes or time offsets it falls back to the schema-driven readJson.
 * readHeaderLine classes a first line by its format name and by judgeVersion, and sameWindow
 * compares two windows by figure and reset.
 */
#include "status/history/history_line.h"

#include <charconv>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/time_format.h"
#include "record/usage_json.h"

namespace {

// Shared by the writer and the fast reader, so a change here changes both sides together.
constexpr std::string_view kSamplePrefix = "{\"fetched_at\": \"";
constexpr std::string_view kFiveHourMember = "\", \"five_hour\": ";
constexpr std::string_view kSevenDayMember = ", \"seven_day\": ";
constexpr std::string_view kUtilizationMember = "{\"utilization\": ";
constexpr std::string_view kResetsAtMember = ", \"resets_at\": \"";

// Path ids reported by readJson; they start at 1 because each document itself takes 0.
enum Id { kFetchedAt = 1, kFiveHour, kSevenDay, kFormat, kVersion, kReadableFrom };

// Each window is the record's own object.
const JsonField& sampleDocument() {
  // Built once, on the first call; the returned document points into this array, so both must live
  // as long as the program.
  static const JsonField members[] = {
      {"fetched_at", JsonType::String, kFetchedAt, {}, "string"},
      {"five_hour", JsonType::Object, kFiveHour, windowMembers(), "Window"},
      {"seven_day", JsonType::Object, kSevenDay, windowMembers(), "Window"},
  };
  static const JsonField document = {"", JsonType::Object, 0, members, "sample"};
  return document;
}

constexpr JsonField kHeaderMembers[] = {
    {"format", JsonType::String, kFormat, {}, "string"},
    {"version", JsonType::Int64, kVersion, {}, "int64"},
    {"readable_from", JsonType::Int64, kReadableFrom, {}, "int64"},
};
constexpr JsonField kHeaderDocument = {"", JsonType::Object, 0, kHeaderMembers, "header"};

std::optional<std::int64_t> resetOf(std::string_view resetsAt) {
  std::optional<Instant> t = parseRFC3339(resetsAt);
  if (!t) return std::nullopt;
  return t->seconds;
}

void appendWindow(std::string& out, const std::optional<SampleWindow>& w) {
  if (!w) {
    out += "null";
    return;
  }
  out += kUtilizationMember;
  out += std::to_string(w->utilization);
  // No opening quote here, unlike kResetsAtMember: appendJsonString writes the quotes itself, as
  // the test's expected line shows.
  out += ", \"resets_at\": ";
  appendJsonString(out, resetsAtText(*w));
  out += '}';
}

bool consume(std::string_view& text, std::string_view part) {
  if (text.substr(0, part.size()) != part) return false;
  text.remove_prefix(part.size());
  return true;
}

// The layout this program writes, read without the general reader: the
// history is read on every call that shows a pace. Anything else (hand
// edits, escapes, other spacing) is left to the general reader.
bool readOwnWindow(std::string_view& text, std::optional<SampleWindow>& window) {
  // A null window leaves `window` as the caller had it, which for a fresh HistorySample is empty.
  if (consume(text, "null")) return true;
  if (!consume(text, kUtilizationMember)) return false;
  SampleWindow w;
  const char* end = text.data() + text.size();
  // A fraction such as 4.5 stops at the dot and then fails the next consume. A figure out of the
  // field's range fails here. Either line goes on to the general reader.
  auto [next, err] = std::from_chars(text.data(), end, w.utilization);
  if (err != std::errc() || next == text.data()) return false;
  std::string_view digits(text.data(), static_cast<std::size_t>(next - text.data()));
  // JSON forbids leading zeros. "042" is refused here and by the general reader too. "-0" is
  // refused only here, so the general reader reads it as 0. A lone "0" has size 1 and passes.
  if (digits.size() > 1 && (digits[0] == '0' || (digits[0] == '-' && digits[1] == '0'))) {
    return false;
  }
  text.remove_prefix(digits.size());
  if (!consume(text, kResetsAtMember)) return false;
  std::size_t close = 0;
  // Any byte below 0x20, from 0x7f up, or a backslash ends the fast path: such text may hold
  // escapes or non-ASCII that only the general reader decodes.
  while (close < text.size() && text[close] != '"') {
    unsigned char c = static_cast<unsigned char>(text[close]);
    if (c < 0x20 || c >= 0x7f || c == '\\') return false;
    ++close;
  }
  if (close == text.size()) return false;
  const std::string_view resetsAt = text.substr(0, close);
  text.remove_prefix(close + 1);
  if (!consume(text, "}")) return false;
  // If the strict parse takes the text, only the seconds are stored. Otherwise the text is kept as
  // it came and an RFC 3339 parse, which allows offsets, is tried; reset stays empty if that fails
  // too.
  w.reset = parseTimestampSeconds(resetsAt);
  if (!w.reset) {
    w.resetsAt = std::string(resetsAt);
    w.reset = resetOf(resetsAt);
  }
  window = std::move(w);
  return true;
}

std::optional<HistorySample> readOwnLayout(std::string_view text) {
  constexpr std::size_t kTimestampLength = 20;  // YYYY-MM-DDTHH:MM:SSZ
  if (!consume(text, kSamplePrefix) || text.size() < kTimestampLength) return std::nullopt;
  std::optional<std::int64_t> fetched = parseTimestampSeconds(text.substr(0, kTimestampLength));
  text.remove_prefix(kTimestampLength);
  HistorySample s;
  // Members must come in the written order and nothing may follow the closing brace, so the caller
  // passes the line without its newline.
  if (!fetched || !consume(text, kFiveHourMember) || !readOwnWindow(text, s.fiveHour) ||
      !consume(text, kSevenDayMember) || !readOwnWindow(text, s.sevenDay) || text != "}") {
    return std::nullopt;
  }
  s.fetchedAt = *fetched;
  return s;
}

std::optional<SampleWindow> sampleWindowOf(const std::optional<Window>& w) {
  if (!w) return std::nullopt;
  return SampleWindow{w->Utilization, w->ResetsAt, resetOf(w->ResetsAt)};
}

std::optional<HistorySample> readAnyLayout(std::string_view line) {
  std::optional<Window> fiveHour, sevenDay;
  std::optional<Instant> fetched;
  std::optional<Failure> f = readJson(line, sampleDocument(), [&](const JsonEvent& e) {
    if (e.path.empty()) return;
    switch (e.path[0]) {
      case kFetchedAt:
        // A fetched_at of another kind, or a string that is no RFC 3339 time, leaves no fetch
        // time, and the line is then refused.
        fetched = e.kind == JsonEventKind::String ? parseRFC3339(e.text) : std::nullopt;
        break;
      case kFiveHour:
        collectWindowEvent(fiveHour, e.path, e);
        break;
      case kSevenDay:
        collectWindowEvent(sevenDay, e.path, e);
        break;
    }
  });
  if (f || !fetched) return std::nullopt;
  return HistorySample{fetched->seconds, sampleWindowOf(fiveHour), sampleWindowOf(sevenDay)};
}

}  // namespace

// Only whole seconds of the fetch time are kept, so the timestamp written from it fits the
// 20-character fast layout.
HistorySample sampleOf(const Usage& fresh) {
  return HistorySample{fetchedInstant(fresh).seconds, sampleWindowOf(fresh.FiveHour),
                       sampleWindowOf(fresh.SevenDay)};
}

std::string historyHeaderLine() {
  std::string line = "{\"format\": ";
  appendJsonString(line, kHistoryFormatName);
  line += ", \"version\": " + std::to_string(kHistoryFormatVersion) + "}\n";
  return line;
}

void appendSampleLine(std::string& out, const HistorySample& sample) {
  out += kSamplePrefix;
  out += formatTimestamp(Instant{sample.fetchedAt, 0});
  out += kFiveHourMember;
  appendWindow(out, sample.fiveHour);
  out += kSevenDayMember;
  appendWindow(out, sample.sevenDay);
  out += "}\n";
}

std::string encodeSampleLine(const HistorySample& sample) {
  std::string line;
  appendSampleLine(line, sample);
  return line;
}

bool isHistoryHeader(std::string_view line) { return judgeHeaderLine(line) == HeaderKind::Ours; }

HeaderLine readHeaderLine(std::string_view line) {
  std::optional<std::string> format;
  std::optional<std::int64_t> version, readableFrom;
  std::optional<Failure> f = readJson(line, kHeaderDocument, [&](const JsonEvent& e) {
    if (e.path.size() != 1) return;
    if (e.path[0] == kFormat && e.kind == JsonEventKind::String) format = std::string(e.text);
    if (e.path[0] == kVersion && e.kind == JsonEventKind::Int64) version = e.integer;
    if (e.path[0] == kReadableFrom && e.kind == JsonEventKind::Int64) readableFrom = e.integer;
  });
  // A header that parses but names another format is Foreign, whatever its version.
  if (!f && format && *format != kHistoryFormatName) return HeaderLine{HeaderKind::Foreign, 0};
  if (!f && format && version) {
    // Older and Unknown standings fall through to the name test below; the tests' version 0 and -1
    // end there as Damaged.
    switch (judgeVersion(version, readableFrom, kHistoryFormatVersions)) {
      case VersionStanding::Current:
        return HeaderLine{HeaderKind::Ours, *version};
      case VersionStanding::NewerReadable:
        return HeaderLine{HeaderKind::NewerReadable, *version};
      case VersionStanding::NewerUnreadable:
        return HeaderLine{HeaderKind::NewerUnreadable, *version};
      case VersionStanding::Older:
      case VersionStanding::Unknown:
        break;
    }
  }
  // If the format name appears anywhere, even in a line that fails to parse, the result is
  // Damaged, else Foreign. The version reported is the parsed one, or 0.
  return HeaderLine{line.find(kHistoryFormatName) == std::string_view::npos ? HeaderKind::Foreign
                                                                            : HeaderKind::Damaged,
                    version.value_or(0)};
}

// The fast layout is tried first because it is what this program writes; only lines it refuses pay
// for the general reader.
std::optional<HistorySample> decodeSampleLine(std::string_view line) {
  if (std::optional<HistorySample> s = readOwnLayout(line)) return s;
  return readAnyLayout(line);
}

// Both absent counts as the same window, one absent as different. When both resets parsed,
// sameReset decides and lets a few seconds pass. Otherwise the reset texts must match exactly.
bool sameWindow(const std::optional<SampleWindow>& a, const std::optional<SampleWindow>& b) {
  if (!a || !b) return !a && !b;
  if (a->utilization != b->utilization) return false;
  if (a->reset && b->reset) return sameReset(*a, *b->reset);
  return resetsAtText(*a) == resetsAtText(*b);
}
