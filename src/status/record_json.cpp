/*
 * Maps the usage record to and from JSON through a table of fields. The reader reports events
 * tagged with a path of field ids, collectRecordEvent stores each in a RecordCollector, and
 * finishRecord checks the required members and parses the timestamp. writeRecord prints the same
 * layout, and failedAttempt builds a stale record for an attempt that gave none. path[0] says
 * which member of the record an event belongs to, and path[1] what it is inside that member.
 */
#include "status/record_json.h"

#include <utility>

namespace {

// Ids start at 1 because 0 is the document root's in kRecordDocument.
enum Id {
  kFiveHour = 1,
  kSevenDay,
  kExtraUsage,
  kFetchedAt,
  kStale,
  kError,
  kRetryAfter,
  kUtilization,
  kResetsAt,
  kEnabled,
};

// Shared by five_hour and seven_day, so kUtilization and kResetsAt appear at path[1] under either
// window.
constexpr JsonField kWindowMembers[] = {
    {"utilization", JsonType::Int64, kUtilization, {}, "int64"},
    {"resets_at", JsonType::String, kResetsAt, {}, "string"},
};
constexpr JsonField kExtraUsageMembers[] = {
    {"enabled", JsonType::Bool, kEnabled, {}, "bool"},
};
constexpr JsonField kRecordMembers[] = {
    {"five_hour", JsonType::Object, kFiveHour, kWindowMembers, "Window"},
    {"seven_day", JsonType::Object, kSevenDay, kWindowMembers, "Window"},
    {"extra_usage", JsonType::Object, kExtraUsage, kExtraUsageMembers, "ExtraUsage"},
    {"fetched_at", JsonType::String, kFetchedAt, {}, "string"},
    {"stale", JsonType::Bool, kStale, {}, "bool"},
    {"error", JsonType::String, kError, {}, "string"},
    {"retry_after", JsonType::Int64, kRetryAfter, {}, "int64"},
};
// The root object's members are the record's own, so event paths start at a record member.
constexpr JsonField kRecordDocument = {"", JsonType::Object, 0, kRecordMembers, "Usage"};

void collectWindow(std::optional<RecordWindow>& window, std::span<const int> path,
                   const JsonEvent& e) {
  // A path of length one is the window member itself: null drops the window, and the start of an
  // object makes an empty one only when none exists yet.
  if (path.size() == 1) {
    if (e.kind == JsonEventKind::Null) window.reset();
    if (e.kind == JsonEventKind::ObjectBegin && !window) window.emplace();
    return;
  }
  // Members inside a window count only once the object's start has created it.
  if (!window) return;
  // An event of another kind than expected leaves the default in place.
  if (path[1] == kUtilization && e.kind == JsonEventKind::Int64) window->Utilization = e.integer;
  if (path[1] == kResetsAt && e.kind == JsonEventKind::String) window->ResetsAt = e.text;
}

void writeWindow(JsonWriter& w, const std::optional<RecordWindow>& window) {
  if (!window) {
    writeNull(w);
    return;
  }
  beginObject(w);
  memberName(w, "utilization");
  writeInt(w, window->Utilization);
  memberName(w, "resets_at");
  writeString(w, window->ResetsAt);
  endObject(w);
}

}  // namespace

std::span<const JsonField> recordMembers() { return kRecordMembers; }

void collectRecordEvent(RecordCollector& c, std::span<const int> path, const JsonEvent& e) {
  if (path.empty()) return;
  UsageRecord& r = c.record;
  switch (path[0]) {
    case kFiveHour:
      collectWindow(r.FiveHour, path, e);
      break;
    case kSevenDay:
      collectWindow(r.SevenDay, path, e);
      break;
    case kExtraUsage:
      // Length 2 is a member inside extra_usage, whose only one is "enabled".
      if (path.size() == 2 && e.kind == JsonEventKind::Bool) r.ExtraUsageEnabled = e.boolean;
      break;
    case kFetchedAt:
      if (e.kind == JsonEventKind::String) {
        r.FetchedAt = e.text;
        // Only a string counts as seeing fetched_at; finishRecord fails without it.
        c.sawFetchedAt = true;
      }
      break;
    case kStale:
      if (e.kind == JsonEventKind::Bool) {
        r.Stale = e.boolean;
        c.sawStale = true;
      }
      break;
    case kError:
      if (e.kind == JsonEventKind::String) r.Error = e.text;
      break;
    case kRetryAfter:
      if (e.kind == JsonEventKind::Int64) r.RetryAfter = e.integer;
      break;
  }
}

Result<UsageRecord> finishRecord(RecordCollector& c) {
  // Both members must have been seen with their own types.
  if (!c.sawFetchedAt || !c.sawStale) return Failure{"\"fetched_at\" and \"stale\" are required"};
  std::optional<Instant> fetched = parseRFC3339(c.record.FetchedAt);
  if (!fetched) return Failure{"\"fetched_at\" is not a timestamp"};
  c.record.FetchedAtInstant = *fetched;
  // A negative retry_after becomes 0: -5 gives 0.
  if (c.record.RetryAfter < 0) c.record.RetryAfter = 0;
  return std::move(c.record);
}

Result<UsageRecord> parseRecord(std::string_view document) {
  RecordCollector c;
  std::optional<Failure> failure = readJson(
      document, kRecordDocument, [&](const JsonEvent& e) { collectRecordEvent(c, e.path, e); });
  if (failure) return *failure;
  return finishRecord(c);
}

void writeRecord(JsonWriter& w, const UsageRecord& record) {
  beginObject(w);
  memberName(w, "five_hour");
  writeWindow(w, record.FiveHour);
  memberName(w, "seven_day");
  writeWindow(w, record.SevenDay);
  memberName(w, "extra_usage");
  beginObject(w);
  memberName(w, "enabled");
  writeBool(w, record.ExtraUsageEnabled);
  endObject(w);
  memberName(w, "fetched_at");
  writeString(w, record.FetchedAt);
  memberName(w, "stale");
  writeBool(w, record.Stale);
  // error and retry_after are written only when set. A parse without them gives the same empty
  // text and 0, so a record read back keeps its values.
  if (!record.Error.empty()) {
    memberName(w, "error");
    writeString(w, record.Error);
  }
  if (record.RetryAfter != 0) {
    memberName(w, "retry_after");
    writeInt(w, record.RetryAfter);
  }
  endObject(w);
}

UsageRecord failedAttempt(std::string error, Instant attemptStart) {
  UsageRecord r;
  r.FetchedAt = formatTimestamp(attemptStart);
  // The instant keeps whole seconds only: 12 s and 700 ms become 12 s and 0 ns.
  r.FetchedAtInstant = Instant{attemptStart.seconds, 0};
  r.Stale = true;
  r.Error = std::move(error);
  return r;
}
