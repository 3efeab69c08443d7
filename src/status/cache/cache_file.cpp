#include "status/cache/cache_file.h"

#include <limits>
#include <utility>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "record/usage_json.h"
#include "status/alerts/alert_state_codec.h"

namespace {

enum Id { kFormat = 1, kVersion, kGeneration, kAttemptedAt, kLatest, kLastFresh, kAlerts };

const JsonField kCacheMembers[] = {
    {"format", JsonType::String, kFormat, {}, "string"},
    {"version", JsonType::Int64, kVersion, {}, "int64"},
    {"generation", JsonType::Int64, kGeneration, {}, "int64"},
    {"attempted_at", JsonType::String, kAttemptedAt, {}, "string"},
    {"latest", JsonType::Object, kLatest, usageMembers(), "Usage"},
    {"last_fresh", JsonType::Object, kLastFresh, usageMembers(), "Usage"},
    {"alerts", JsonType::Object, kAlerts, alertStateMembers(), "alerts"},
};
const JsonField kCacheDocument = {"", JsonType::Object, 0, kCacheMembers, "cache"};

}  // namespace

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
  endObject(w);
  w.out += '\n';
  return std::move(w.out);
}

Result<CacheContents> decodeCache(std::string_view bytes) {
  if (bytes.empty()) return Failure{"the cache file is empty"};
  std::optional<std::string> format;
  std::optional<std::int64_t> version;
  std::int64_t generation = 0;
  std::optional<Instant> attemptedAt;
  std::optional<UsageCollector> latest;
  std::optional<UsageCollector> lastFresh;
  std::optional<AlertState> alerts;
  std::optional<Failure> failure = readJson(bytes, kCacheDocument, [&](const JsonEvent& e) {
    if (e.path.empty()) return;
    std::span<const int> inner = e.path.subspan(1);
    switch (e.path[0]) {
      case kFormat:
        if (e.kind == JsonEventKind::String) format = std::string(e.text);
        break;
      case kVersion:
        if (e.kind == JsonEventKind::Int64) version = e.integer;
        break;
      case kGeneration:
        if (e.kind == JsonEventKind::Int64) generation = e.integer;
        break;
      case kAttemptedAt:
        if (e.kind == JsonEventKind::String) attemptedAt = parseRFC3339(e.text);
        break;
      case kLatest:
      case kLastFresh: {
        std::optional<UsageCollector>& slot = e.path[0] == kLatest ? latest : lastFresh;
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
          if (e.kind == JsonEventKind::Null) alerts.reset();
          if (e.kind == JsonEventKind::ObjectBegin) alerts.emplace();
        } else if (alerts) {
          collectAlertStateEvent(*alerts, inner, e);
        }
        break;
    }
  });
  // A file of another program, or of a later version, is never read as ours
  // even when it happens to parse.
  if (!failure && format != kCacheFormatName) return Failure{"the cache file is not ours"};
  if (failure) return wrapFailure("the cache file is corrupt: ", *failure);
  if (version != kCacheFormatVersion) {
    return Failure{"the cache file has format version " +
                   (version ? std::to_string(*version) : std::string("none")) +
                   ", this program reads version " + std::to_string(kCacheFormatVersion)};
  }
  if (!latest) return Failure{"the cache file is corrupt: it holds no attempt"};
  if (!attemptedAt) return Failure{"the cache file is corrupt: \"attempted_at\" is no timestamp"};
  CacheContents contents;
  contents.generation = generation;
  contents.attemptedAt = *attemptedAt;
  contents.alerts = std::move(alerts);
  Result<Usage> newest = finishUsage(*latest);
  if (const Failure* f = failureOf(newest)) return wrapFailure("the cache file is corrupt: ", *f);
  contents.latest = valueOf(newest);
  if (lastFresh) {
    Result<Usage> fresh = finishUsage(*lastFresh);
    if (const Failure* f = failureOf(fresh)) return wrapFailure("the cache file is corrupt: ", *f);
    if (valueOf(fresh).Stale)
      return Failure{"the cache file is corrupt: its fresh record is stale"};
    contents.lastFresh = valueOf(fresh);
  }
  return contents;
}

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
  after.latest = std::move(attempt);
  return after;
}

void carryAlerts(CacheContents& after, const std::optional<CacheContents>& before,
                 const std::optional<AlertsElsewhere>& elsewhere) {
  if (elsewhere && (!before || before->attemptedAt < elsewhere->attemptedAt)) {
    after.alerts = elsewhere->alerts;
  }
}
