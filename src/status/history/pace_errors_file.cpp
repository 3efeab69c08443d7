/*
 * Writes, reads and renews the small JSON file of the back-test's error ranges. The encoder and
 * decoder turn a PaceErrorsFile into text and back; the decoder gathers readJson events through
 * collect and pairs the bounds only at the end. refreshPaceErrors keeps the existing file when it
 * is a later version's or paceErrorsOutOfDate says it still holds. Otherwise it replays the whole
 * history through a Backtest and replaces the file with the result.
 */
#include "status/history/pace_errors_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/json_reader.h"
#include "status/history/history.h"
#include "status/history/history_compaction.h"
#include "status/os/errno_text.h"
#include "status/os/replace_file.h"
#include "status/os/small_file.h"

namespace {

// A file of ours is some 400 bytes.
constexpr std::size_t kMaxFileBytes = 16 << 10;

// Ids that readJson reports in each event's path: path[0] is one of these, and inside a kind
// object path[1] is a KindId.
enum Id { kFormat = 1, kVersion, kReadableFrom, kHistoryBytes, kFiveHour, kSevenDay };
// Inside a kind: its open reset, then low and high at each point.
enum KindId { kOpenReset = 1, kLow25, kHigh25, kLow50, kHigh50, kLow75, kHigh75 };

// Low and high alternate for each percent, so an id minus kLow25 runs 0..5, with low at 2p and
// high at 2p + 1, as decodePaceErrorsFile pairs them. kindText spells these names from
// kReplayPercents, so they read back only while those percents are 25, 50 and 75.
const JsonField kKindMembers[] = {
    {"open_reset", JsonType::Int64, kOpenReset, {}, "int64"},
    {"low_25", JsonType::Double, kLow25, {}, "number"},
    {"high_25", JsonType::Double, kHigh25, {}, "number"},
    {"low_50", JsonType::Double, kLow50, {}, "number"},
    {"high_50", JsonType::Double, kHigh50, {}, "number"},
    {"low_75", JsonType::Double, kLow75, {}, "number"},
    {"high_75", JsonType::Double, kHigh75, {}, "number"},
};
// Both kind objects share kKindMembers.
const JsonField kMembers[] = {
    {"format", JsonType::String, kFormat, {}, "string"},
    {"version", JsonType::Int64, kVersion, {}, "int64"},
    {"readable_from", JsonType::Int64, kReadableFrom, {}, "int64"},
    {"history_bytes", JsonType::Int64, kHistoryBytes, {}, "int64"},
    {"five_hour", JsonType::Object, kFiveHour, kKindMembers, "errors"},
    {"seven_day", JsonType::Object, kSevenDay, kKindMembers, "errors"},
};
const JsonField kDocument = {"", JsonType::Object, 0, kMembers, "pace errors"};

// Two decimals: a bound is written rounded to the hundredth, so -12.25 and 8.5 read back exactly.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// Writes only the members a kind has, so a kind with no open reset and no range writes {}. `add`
// puts ", " before every member but the first, since out holds just "{" until then.
std::string kindText(const PaceErrorsFile& file, WindowKind kind) {
  std::string out = "{";
  auto add = [&](std::string_view name, const std::string& value) {
    if (out.size() > 1) out += ", ";
    out += '"';
    out += name;
    out += "\": " + value;
  };
  if (const std::optional<std::int64_t>& reset = file.openResets[slotOf(kind)]) {
    add("open_reset", std::to_string(*reset));
  }
  for (std::size_t p = 0; p < kReplayPercents.size(); ++p) {
    const std::optional<ErrorRange>& range = file.errors.ranges[slotOf(kind)][p];
    if (!range) continue;
    const std::string at = std::to_string(kReplayPercents[p]);
    add("low_" + at, number(range->low));
    add("high_" + at, number(range->high));
  }
  return out + "}";
}

// State that readJson's events fill in; bounds is indexed [slot][2p or 2p + 1], low and high for
// three percents.
struct Collected {
  std::optional<std::string> format;
  std::optional<std::int64_t> version;
  std::optional<std::int64_t> readableFrom;
  PaceErrorsFile file;
  // Low and high as read, paired once the whole file is.
  std::array<std::array<std::optional<double>, 6>, 2> bounds;
};

void collect(Collected& c, const JsonEvent& e) {
  // The event of the document itself has an empty path.
  if (e.path.empty()) return;
  switch (e.path[0]) {
    case kFormat:
      if (e.kind == JsonEventKind::String) c.format = std::string(e.text);
      return;
    case kVersion:
      if (e.kind == JsonEventKind::Int64) c.version = e.integer;
      return;
    case kReadableFrom:
      if (e.kind == JsonEventKind::Int64) c.readableFrom = e.integer;
      return;
    case kHistoryBytes:
      if (e.kind == JsonEventKind::Int64) c.file.historyBytes = e.integer;
      return;
    default:
      break;
  }
  // The kind object's own event has a one-entry path and carries nothing.
  if (e.path.size() < 2) return;
  // The four scalar ids have returned above, so any other top-level id lands in slot 1.
  const std::size_t slot = e.path[0] == kFiveHour ? 0 : 1;
  if (e.path[1] == kOpenReset) {
    if (e.kind == JsonEventKind::Int64) c.file.openResets[slot] = e.integer;
    return;
  }
  // A bound id minus kLow25 is its index, e.g. kHigh50 gives 3; a bound of any other JSON type is
  // dropped.
  if (e.kind == JsonEventKind::Double)
    c.bounds[slot][static_cast<std::size_t>(e.path[1] - kLow25)] = e.number;
}

}  // namespace

// Writes both `version` and `readable_from` as the version written; `newer` is never written.
std::string encodePaceErrorsFile(const PaceErrorsFile& file) {
  std::string out = "{\"format\": \"";
  out += kPaceErrorsFormatName;
  out += "\", \"version\": " + std::to_string(kPaceErrorsFormatVersions.writes) +
         ", \"readable_from\": " + std::to_string(kPaceErrorsFormatVersions.writes) +
         ", \"history_bytes\": " + std::to_string(file.historyBytes) +
         ",\n \"five_hour\": " + kindText(file, WindowKind::FiveHour) +
         ",\n \"seven_day\": " + kindText(file, WindowKind::SevenDay) + "}\n";
  return out;
}

// A readJson failure is passed up as is. A wrong format, or a version judged Unknown or
// NewerUnreadable, fails, while a readable later version is accepted with `newer` set. A range is
// kept only when both bounds are present and low <= high.
Result<PaceErrorsFile> decodePaceErrorsFile(std::string_view text) {
  Collected c;
  if (std::optional<Failure> f =
          readJson(text, kDocument, [&c](const JsonEvent& e) { collect(c, e); })) {
    return *f;
  }
  if (c.format != kPaceErrorsFormatName) return Failure{"not a pace errors file"};
  const VersionStanding standing =
      judgeVersion(c.version, c.readableFrom, kPaceErrorsFormatVersions);
  if (standing == VersionStanding::Unknown || standing == VersionStanding::NewerUnreadable) {
    return Failure{"a pace errors file of another version"};
  }
  c.file.newer = isNewer(standing);
  for (std::size_t k = 0; k < 2; ++k) {
    for (std::size_t p = 0; p < kReplayPercents.size(); ++p) {
      const std::optional<double>& low = c.bounds[k][2 * p];
      const std::optional<double>& high = c.bounds[k][2 * p + 1];
      if (low && high && *low <= *high) c.file.errors.ranges[k][p] = ErrorRange{*low, *high};
    }
  }
  return c.file;
}

// Any read or decode failure reads as no file.
std::optional<PaceErrorsFile> readPaceErrors(int dirFd) {
  const std::optional<std::string> text = readSmallFile(dirFd, kPaceErrorsFileName, kMaxFileBytes);
  if (!text) return std::nullopt;
  Result<PaceErrorsFile> read = decodePaceErrorsFile(*text);
  if (failureOf(read) != nullptr) return std::nullopt;
  return valueOf(read);
}

// The file is old when the history is smaller than when it was made. It is also old when fresh has
// a window with a reset date that no kept open reset matches within resetsClose. Windows that
// fresh lacks, or has no date for, never make it old.
bool paceErrorsOutOfDate(const PaceErrorsFile& made, const HistorySample& fresh,
                         std::int64_t historyBytes) {
  if (historyBytes < made.historyBytes) return true;
  for (WindowKind kind : kWindowKinds) {
    const std::optional<SampleWindow>& w = windowOf(fresh, kind);
    if (!w || !w->reset) continue;
    const std::optional<std::int64_t>& known = made.openResets[slotOf(kind)];
    if (!known || !resetsClose(*known, *w->reset)) return true;
  }
  return false;
}

namespace {

// The history's size, 0 when there is none.
std::int64_t historySize(int dirFd) {
  // AT_SYMLINK_NOFOLLOW measures a symlink itself rather than its target; any stat failure counts
  // as no history.
  struct stat st;
  if (fstatat(dirFd, kHistoryFileName, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

// Whether a later version's file is there, which this program must leave.
bool laterFileThere(int dirFd) {
  // Only the top-level format, version and readable_from count, and readJson's result is not
  // looked at, so a file that does not decode is still judged by those three members.
  const std::optional<std::string> text = readSmallFile(dirFd, kPaceErrorsFileName, kMaxFileBytes);
  if (!text) return false;
  std::optional<std::string> format;
  std::optional<std::int64_t> version, readableFrom;
  readJson(*text, kDocument, [&](const JsonEvent& e) {
    if (e.path.size() != 1) return;
    if (e.path[0] == kFormat && e.kind == JsonEventKind::String) format = std::string(e.text);
    if (e.path[0] == kVersion && e.kind == JsonEventKind::Int64) version = e.integer;
    if (e.path[0] == kReadableFrom && e.kind == JsonEventKind::Int64) readableFrom = e.integer;
  });
  return format == kPaceErrorsFormatName &&
         isNewer(judgeVersion(version, readableFrom, kPaceErrorsFormatVersions));
}

}  // namespace

std::optional<Failure> refreshPaceErrors(int dirFd, const HistorySample& fresh, std::int64_t now) {
  // The size is measured before the history is read, so growth during the replay leaves the
  // recorded size no larger than the file, and a later check sees no shrinkage.
  const std::int64_t bytes = historySize(dirFd);
  std::optional<PaceErrorsFile> made = readPaceErrors(dirFd);
  // A later version's file, or one still up to date, is kept as it is.
  if (made && (made->newer || !paceErrorsOutOfDate(*made, fresh, bytes))) return std::nullopt;
  // A file that failed to decode but is a later version's is left alone too; the file is made anew
  // only when there is none, when it is old, or when it is unreadable and not a later version's.
  if (!made && laterFileThere(dirFd)) return std::nullopt;
  // Replays the kept span of days of history through paceOf, as of `now`.
  Backtest test = startBacktest(now, kKeepAnySampleSeconds / kDaySeconds, paceOf);
  std::optional<Failure> failed = eachSample(dirFd, [&](HistorySample s) { takeSample(test, s); });
  // A failure while reading the history returns before anything is written, so the old file stays.
  if (failed) return failed;
  PaceErrorsFile file;
  file.errors = paceErrorsOf(finishBacktest(std::move(test)));
  for (WindowKind kind : kWindowKinds) {
    const std::optional<SampleWindow>& w = windowOf(fresh, kind);
    // Records only the windows of fresh that have a reset date; paceErrorsOutOfDate compares later
    // samples against these.
    if (w && w->reset) file.openResets[slotOf(kind)] = *w->reset;
  }
  file.historyBytes = bytes;
  return replaceFile(dirFd, kPaceErrorsFileName, encodePaceErrorsFile(file), "the pace's errors");
}
