/*
 * Keeps the learned session cost in a one-line JSON file and reads it back. encodeSessionCost
 * always stamps the current version. decodeSessionCost accepts a file only when it has this
 * format's name, a version this program may read, and every figure present and not negative.
 * currentSessionCost only reads the file. keepSessionCost reads it first, and learns a new cost
 * from the history and replaces the file only when the kept cost is stale or unreadable and is not
 * a later version's.
 */
#include "status/history/session_cost_file.h"

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "core/time_format.h"
#include "status/history/history.h"
#include "status/os/replace_file.h"
#include "status/os/small_file.h"

namespace {

// These are the ids the callback switches on in e.path[0]. They start at 1, because the document
// itself carries id 0 in kDocument.
enum Id { kFormat = 1, kVersion, kReadableFrom, kLearnedAt, kFive, kSeven, kWindows };

constexpr JsonField kMembers[] = {
    {"format", JsonType::String, kFormat, {}, "string"},
    {"version", JsonType::Int64, kVersion, {}, "int64"},
    {"readable_from", JsonType::Int64, kReadableFrom, {}, "int64"},
    {"learned_at", JsonType::String, kLearnedAt, {}, "string"},
    {"five_hour_points", JsonType::Int64, kFive, {}, "int64"},
    {"seven_day_points", JsonType::Int64, kSeven, {}, "int64"},
    {"windows", JsonType::Int64, kWindows, {}, "int64"},
};
constexpr JsonField kDocument = {"", JsonType::Object, 0, kMembers, "session cost"};

// The file is a line of ours; anything longer is not.
constexpr std::size_t kMaxBytes = 4096;

}  // namespace

// Members are written in one fixed order, on one line ending in a newline. readable_from is never
// written, and learned_at keeps whole seconds only.
std::string encodeSessionCost(const KeptSessionCost& kept) {
  std::string out = "{\"format\": ";
  appendJsonString(out, kSessionCostFormatName);
  out += ", \"version\": " + std::to_string(kSessionCostVersions.writes);
  out += ", \"learned_at\": \"" + formatTimestamp(Instant{kept.learnedAt, 0}) + "\"";
  out += ", \"five_hour_points\": " + std::to_string(kept.cost.fiveHourPoints);
  out += ", \"seven_day_points\": " + std::to_string(kept.cost.sevenDayPoints);
  out += ", \"windows\": " + std::to_string(kept.cost.windows) + "}\n";
  return out;
}

SessionCostRead decodeSessionCost(std::string_view text) {
  std::optional<std::string> format;
  std::optional<std::int64_t> version, readableFrom, five, seven, windows;
  std::optional<Instant> learnedAt;
  std::optional<Failure> f = readJson(text, kDocument, [&](const JsonEvent& e) {
    // Only top-level members count; anything nested inside one of them is skipped.
    if (e.path.size() != 1) return;
    const bool number = e.kind == JsonEventKind::Int64;
    switch (e.path[0]) {
      case kFormat:
        if (e.kind == JsonEventKind::String) format = std::string(e.text);
        break;
      case kVersion:
        if (number) version = e.integer;
        break;
      case kReadableFrom:
        if (number) readableFrom = e.integer;
        break;
      case kLearnedAt:
        // A learned_at that is not a string, or that does not parse as RFC 3339, leaves no time,
        // and the file is then not read.
        learnedAt = e.kind == JsonEventKind::String ? parseRFC3339(e.text) : std::nullopt;
        break;
      case kFive:
        if (number) five = e.integer;
        break;
      case kSeven:
        if (number) seven = e.integer;
        break;
      case kWindows:
        if (number) windows = e.integer;
        break;
    }
  });
  SessionCostRead read;
  // A parse failure, a missing format or another format's name gives an empty read with newer
  // false, so keepSessionCost will write over such a file.
  if (f || format != kSessionCostFormatName) return read;
  const VersionStanding standing = judgeVersion(version, readableFrom, kSessionCostVersions);
  // newer is set before the readability check. A later version's file that this one may not read
  // still marks newer, and that keeps keepSessionCost from replacing it.
  read.newer = isNewer(standing);
  if (standing != VersionStanding::Current && standing != VersionStanding::NewerReadable) {
    return read;
  }
  if (!learnedAt || !five || !seven || !windows || *five < 0 || *seven < 0 || *windows < 0) {
    return read;
  }
  // Only the seconds of learned_at are kept, which is all that encodeSessionCost writes.
  read.kept = KeptSessionCost{learnedAt->seconds, SessionCost{*five, *seven, *windows}};
  return read;
}

namespace {

SessionCostRead readFile(int dirFd) {
  const std::optional<std::string> text = readSmallFile(dirFd, kSessionCostFileName, kMaxBytes);
  // When readSmallFile gives no text, the read is empty: nothing is kept and it is not newer, so
  // keepSessionCost will write a fresh file.
  return text ? decodeSessionCost(*text) : SessionCostRead{};
}

}  // namespace

std::optional<SessionCost> currentSessionCost(int dirFd, std::int64_t fetched) {
  const SessionCostRead read = readFile(dirFd);
  if (!read.kept || !sessionCostCurrent(read.kept->learnedAt, fetched)) return std::nullopt;
  return read.kept->cost;
}

std::optional<Failure> keepSessionCost(int dirFd, std::int64_t fetched) {
  const SessionCostRead read = readFile(dirFd);
  // A later version's file is never replaced, even when stale. A current one is left alone until a
  // day after it was learned.
  if (read.newer || (read.kept && sessionCostCurrent(read.kept->learnedAt, fetched))) {
    return std::nullopt;
  }
  const std::int64_t since = sessionsHistorySince(fetched);
  const HistoryRead history = readHistorySince(dirFd, since, fetched);
  // When the history cannot be read, the old file stays as it is and that failure is returned.
  if (history.problem) return history.problem;
  // The new cost is stamped with `fetched`, so it stands for a day from the sample just appended.
  const KeptSessionCost kept{fetched, sessionCostOf(history.samples, since)};
  return replaceFile(dirFd, kSessionCostFileName, encodeSessionCost(kept), "the session cost");
}
