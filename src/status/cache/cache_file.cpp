/*
 * Encodes cache contents as one JSON object and reads such bytes back, judging them by format name
 * and version before any figure is used. A read streams JSON events through field tables (name,
 * type, id, nested members) into a Collected record; finish turns that into CacheContents, filling
 * in what version 1 lacked, and readCacheBytes sorts the bytes into empty, corrupt, foreign,
 * later-version or usable. withAttempt builds the next contents from the previous ones and one new
 * attempt, moving the generation on, keeping the last fresh record and counting the streak;
 * carryAlerts may then take alerts kept in another directory.
 */
#include "status/cache/cache_file.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "record/usage_json.h"
#include "status/alerts/alert_state_codec.h"
#include "status/cache/request_timing.h"

namespace {

// Ids are the path elements of events and must match the id column of the tables below; they start
// at 1, and the document's own entry uses 0.
enum Id {
  kFormat = 1,
  kVersion,
  kReadableFrom,
  kGeneration,
  kAttemptedAt,
  kLatest,
  kLastFresh,
  kAlerts,
  kStreak,
  kCredentials,
};
enum StampId { kSize = 1, kModified, kInode };

// Written by later builds of this version, ignored by earlier ones: what
// they lack only shortens one backoff.
const JsonField kStampMembers[] = {
    {"size", JsonType::Int64, kSize, {}, "int64"},
    {"modified", JsonType::String, kModified, {}, "string"},
    {"inode", JsonType::Int64, kInode, {}, "int64"},
};

// Per member: name, the JSON type it must have, its id in event paths, nested members for objects,
// and a name for the type.
const JsonField kCacheMembers[] = {
    {"format", JsonType::String, kFormat, {}, "string"},
    {"version", JsonType::Int64, kVersion, {}, "int64"},
    {"readable_from", JsonType::Int64, kReadableFrom, {}, "int64"},
    {"generation", JsonType::Int64, kGeneration, {}, "int64"},
    {"attempted_at", JsonType::String, kAttemptedAt, {}, "string"},
    {"latest", JsonType::Object, kLatest, usageMembers(), "Usage"},
    {"last_fresh", JsonType::Object, kLastFresh, usageMembers(), "Usage"},
    {"alerts", JsonType::Object, kAlerts, alertStateMembers(), "alerts"},
    {"streak", JsonType::Int64, kStreak, {}, "int64"},
    {"credentials", JsonType::Object, kCredentials, kStampMembers, "stamp"},
};
const JsonField kCacheDocument = {"", JsonType::Object, 0, kCacheMembers, "cache"};
// What says whose file it is, alone.
const JsonField kHeaderMembers[] = {
    {"format", JsonType::String, kFormat, {}, "string"},
    {"version", JsonType::Int64, kVersion, {}, "int64"},
    {"readable_from", JsonType::Int64, kReadableFrom, {}, "int64"},
};
// Only the three members that identify the file; read alone after the full read fails, so a later
// layout that types another member differently is still known by name and version.
const JsonField kHeaderDocument = {"", JsonType::Object, 0, kHeaderMembers, "cache"};

// An empty path is the "credentials" value itself: null drops any stamp, an object starts an empty
// one, and members fill it only after one was started. The inode is written as int64, so ~0 is
// stored as -1 and cast back to ~0 here.
void collectStampEvent(std::optional<FileStamp>& stamp, std::span<const int> path,
                       const JsonEvent& e) {
  if (path.empty()) {
    if (e.kind == JsonEventKind::Null) stamp.reset();
    if (e.kind == JsonEventKind::ObjectBegin) stamp.emplace();
    return;
  }
  if (!stamp) return;
  if (path[0] == kSize && e.kind == JsonEventKind::Int64) stamp->size = e.integer;
  if (path[0] == kInode && e.kind == JsonEventKind::Int64) {
    stamp->inode = static_cast<std::uint64_t>(e.integer);
  }
  if (path[0] == kModified && e.kind == JsonEventKind::String) {
    // A time that does not read is a stamp no file has: the next look
    // sees a change.
    stamp->modified = parseRFC3339(e.text).value_or(Instant{-1, 0});
  }
}

// What a read hands over, before it is judged.
struct Collected {
  std::optional<std::string> format;
  std::optional<std::int64_t> version;
  std::optional<std::int64_t> readableFrom;
  // Left at 0 when the member is absent; generation and streak have no missing state, unlike the
  // optional fields.
  std::int64_t generation = 0;
  std::optional<Instant> attemptedAt;
  std::optional<UsageCollector> latest;
  std::optional<UsageCollector> lastFresh;
  std::optional<AlertState> alerts;
  std::int64_t streak = 0;
  std::optional<FileStamp> credentials;
};

// The sink keeps `c` by reference, so `c` must outlive the readJson call. The first path element
// picks the top-level member; root events and events of another kind change nothing.
JsonSink collector(Collected& c) {
  return [&c](const JsonEvent& e) {
    if (e.path.empty()) return;
    std::span<const int> inner = e.path.subspan(1);
    switch (e.path[0]) {
      case kFormat:
        if (e.kind == JsonEventKind::String) c.format = std::string(e.text);
        break;
      case kVersion:
        if (e.kind == JsonEventKind::Int64) c.version = e.integer;
        break;
      case kReadableFrom:
        if (e.kind == JsonEventKind::Int64) c.readableFrom = e.integer;
        break;
      case kGeneration:
        if (e.kind == JsonEventKind::Int64) c.generation = e.integer;
        break;
      case kAttemptedAt:
        // A text that is no timestamp leaves attemptedAt empty, and finish then calls the file
        // corrupt.
        if (e.kind == JsonEventKind::String) c.attemptedAt = parseRFC3339(e.text);
        break;
      case kLatest:
      case kLastFresh: {
        // "latest" and "last_fresh" are read alike; the id picks the slot, and an inner event
        // counts only after that member's object began.
        std::optional<UsageCollector>& slot = e.path[0] == kLatest ? c.latest : c.lastFresh;
        if (inner.empty()) {
          if (e.kind == JsonEventKind::Null) slot.reset();
          if (e.kind == JsonEventKind::ObjectBegin) slot.emplace();
        } else if (slot) {
          collectUsageEvent(*slot, inner, e);
        }
        break;
      }
      case kAlerts:
        if (inner.empty()) {
          if (e.kind == JsonEventKind::Null) c.alerts.reset();
          if (e.kind == JsonEventKind::ObjectBegin) c.alerts.emplace();
        } else if (c.alerts) {
          collectAlertStateEvent(*c.alerts, inner, e);
        }
        break;
      case kStreak:
        if (e.kind == JsonEventKind::Int64) c.streak = e.integer;
        break;
      case kCredentials:
        collectStampEvent(c.credentials, inner, e);
        break;
    }
  };
}

// A file of this version or one this program reads, once its format and
// version are known to be such.
Result<CacheContents> finish(Collected c) {
  // No "latest", or a null one, is no attempt: a file with only format and version fails here.
  if (!c.latest) return Failure{"the cache file is corrupt: it holds no attempt"};
  Result<Usage> newest = finishUsage(*c.latest);
  if (const Failure* f = failureOf(newest)) return wrapFailure("the cache file is corrupt: ", *f);
  // Version 1 kept no moment of the attempt: its record was made then.
  if (!c.attemptedAt && c.version == 1) c.attemptedAt = fetchedInstant(valueOf(newest));
  if (!c.attemptedAt) return Failure{"the cache file is corrupt: \"attempted_at\" is no timestamp"};
  CacheContents contents;
  contents.generation = c.generation;
  contents.attemptedAt = *c.attemptedAt;
  contents.alerts = std::move(c.alerts);
  contents.streak = c.streak;
  contents.credentials = c.credentials;
  contents.latest = valueOf(newest);
  // "last_fresh" must itself be fresh: a stale record there makes the whole file corrupt.
  if (c.lastFresh) {
    Result<Usage> fresh = finishUsage(*c.lastFresh);
    if (const Failure* f = failureOf(fresh)) return wrapFailure("the cache file is corrupt: ", *f);
    if (valueOf(fresh).Stale)
      return Failure{"the cache file is corrupt: its fresh record is stale"};
    contents.lastFresh = valueOf(fresh);
  }
  return contents;
}

// A later version's file, read (`read`) or not.
CacheRead laterFile(std::int64_t version, bool read) {
  // Always marked newer; the text gets ", which this program cannot read" only when nothing was
  // taken, e.g. "format version 4, a later one than this program's 3" plus that suffix.
  CacheRead later;
  later.newer = true;
  later.problem = Failure{"the cache file has " + laterVersionText(version, kCacheFormatVersions) +
                          (read ? "" : ", which this program cannot read")};
  return later;
}

// The inode is cast to int64, so values above its largest come out negative and collectStampEvent
// casts them back.
void writeStamp(JsonWriter& w, const FileStamp& stamp) {
  beginObject(w);
  memberName(w, "size");
  writeInt(w, stamp.size);
  memberName(w, "modified");
  writeString(w, formatPreciseTimestamp(stamp.modified));
  memberName(w, "inode");
  writeInt(w, static_cast<std::int64_t>(stamp.inode));
  endObject(w);
}

// Counts an attempt of `kind` on from the newest before it.
std::int64_t streakAfter(const std::optional<CacheContents>& before, AttemptKind kind) {
  if (kind == AttemptKind::Fresh) return 0;
  if (!before || attemptKindOf(before->latest.Stale, before->latest.Error) != kind) return 1;
  // A file of a build that kept no streak counts its failure once.
  constexpr std::int64_t kMostCounted = 1'000'000;
  // The stored count is clamped to 1..999,999 before one is added: 0 from a build without a streak
  // counts as 1 and gives 2, and the count stops at 1,000,000 without overflowing.
  return std::clamp<std::int64_t>(before->streak, 1, kMostCounted - 1) + 1;
}

}  // namespace

// The member order is fixed; "last_fresh" and "alerts" are always written, null when absent, while
// "streak" and "credentials" only appear when set, and "readable_from" never does. Decoding and
// encoding again gives the same bytes.
std::string encodeCache(const CacheContents& contents) {
  JsonWriter w;
  beginObject(w);
  memberName(w, "format");
  writeString(w, kCacheFormatName);
  memberName(w, "version");
  writeInt(w, kCacheFormatVersion);
  memberName(w, "generation");
  writeInt(w, contents.generation);
  memberName(w, "attempted_at");
  writeString(w, formatPreciseTimestamp(contents.attemptedAt));
  memberName(w, "latest");
  writeUsage(w, contents.latest);
  memberName(w, "last_fresh");
  if (contents.lastFresh) {
    writeUsage(w, *contents.lastFresh);
  } else {
    writeNull(w);
  }
  memberName(w, "alerts");
  if (contents.alerts) {
    writeAlertState(w, *contents.alerts);
  } else {
    writeNull(w);
  }
  // Left out at 0, which the reader's default restores.
  if (contents.streak != 0) {
    memberName(w, "streak");
    writeInt(w, contents.streak);
  }
  if (contents.credentials) {
    memberName(w, "credentials");
    writeStamp(w, *contents.credentials);
  }
  endObject(w);
  w.out += '\n';
  return std::move(w.out);
}

CacheRead readCacheBytes(std::string_view bytes) {
  CacheRead read;
  if (bytes.empty()) {
    read.problem = Failure{"the cache file is empty"};
    return read;
  }
  Collected c;
  // Any failure of the full read, of syntax or of a member's type, is judged below.
  if (std::optional<Failure> failure = readJson(bytes, kCacheDocument, collector(c))) {
    // A later layout may give a member another type: its name and version
    // alone say whether it is to be left alone.
    Collected head;
    // A fresh Collected, so nothing from the failed read mixes in; only a header of our format
    // with a later version spares the file from being called corrupt.
    if (!readJson(bytes, kHeaderDocument, collector(head)) && head.format == kCacheFormatName &&
        isNewer(judgeVersion(head.version, head.readableFrom, kCacheFormatVersions))) {
      return laterFile(*head.version, false);
    }
    read.problem = wrapFailure("the cache file is corrupt: ", *failure);
    return read;
  }
  // Format is judged before version, so another program's object is "not ours" whatever its
  // version.
  if (c.format != kCacheFormatName) {
    read.problem = Failure{"the cache file is not ours"};
    return read;
  }
  const VersionStanding standing = judgeVersion(c.version, c.readableFrom, kCacheFormatVersions);
  // A missing version, or one like 0 that is neither this program's nor a later one, gives "not
  // ours" with the version named.
  if (standing == VersionStanding::Unknown) {
    read.problem = Failure{"the cache file is not ours: it has " +
                           (c.version ? "format version " + std::to_string(*c.version)
                                      : std::string("no format version"))};
    return read;
  }
  const std::int64_t version = *c.version;
  // E.g. version 4 with no readable_from, or readable_from 4, is not read; with 3 or 2 it is.
  if (standing == VersionStanding::NewerUnreadable) return laterFile(version, false);
  Result<CacheContents> finished = finish(std::move(c));
  // In a later file, contents that do not finish are only left unread, never called corrupt.
  if (isNewer(standing)) {
    CacheRead later = laterFile(version, failureOf(finished) == nullptr);
    if (failureOf(finished) == nullptr) later.contents = valueOf(finished);
    return later;
  }
  if (const Failure* f = failureOf(finished)) {
    read.problem = *f;
  } else {
    read.contents = valueOf(finished);
  }
  return read;
}

Result<CacheContents> decodeCache(std::string_view bytes) {
  CacheRead read = readCacheBytes(bytes);
  // A later file's contents are never handed out here, even when read; its later-version text
  // becomes the failure.
  if (read.contents && !read.newer) return std::move(*read.contents);
  return read.problem ? *read.problem : Failure{"the cache file holds nothing"};
}

// The generation goes 1 to 2, and absent, negative or at the largest int64 it restarts at 1.
// Alerts carry over, credentials never do; a fresh attempt becomes lastFresh, a stale one keeps
// the previous lastFresh.
CacheContents withAttempt(const std::optional<CacheContents>& before, Usage attempt,
                          Instant attemptedAt) {
  CacheContents after;
  // Counted from 1 again past the largest, or after a number none of ours
  // wrote: it never overflows and stays positive.
  const bool counting = before && before->generation >= 0 &&
                        before->generation < std::numeric_limits<std::int64_t>::max();
  after.generation = counting ? before->generation + 1 : 1;
  after.attemptedAt = attemptedAt;
  if (before) after.alerts = before->alerts;
  if (!attempt.Stale) {
    after.lastFresh = attempt;
  } else if (before) {
    after.lastFresh = before->lastFresh;
  }
  // The attempt's kind is read here, before the next line moves the record away.
  after.streak = streakAfter(before, attemptKindOf(attempt.Stale, attempt.Error));
  after.latest = std::move(attempt);
  return after;
}

void carryAlerts(CacheContents& after, const std::optional<CacheContents>& before,
                 const std::optional<AlertsElsewhere>& elsewhere) {
  // Only when there is nothing here, or the attempt elsewhere is strictly later; at equal moments
  // this directory's alerts stay.
  if (elsewhere && (!before || before->attemptedAt < elsewhere->attemptedAt)) {
    after.alerts = elsewhere->alerts;
  }
}
