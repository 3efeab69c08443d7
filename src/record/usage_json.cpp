/*
 * Writes a Usage record as a single JSON line and reads such a document back. Writing walks the
 * record directly in a fixed member order. Reading hands readJson a table of members tagged with
 * ids. Each event's path of ids is passed to collectUsageEvent, which fills a UsageCollector.
 * finishUsage then checks the required members and the timestamp.
 */
#include "record/usage_json.h"

#include <utility>

namespace {

// Ids start at 1, apart from the 0 given to the document itself. A path holds the top-level
// member's id at [0] and, inside an object, the inner member's id at [1].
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

// Both windows share this table, so path[1] names the same member whichever window it sits in.
constexpr JsonField kWindowMembers[] = {
    {"utilization", JsonType::Int64, kUtilization, {}, "int64"},
    {"resets_at", JsonType::String, kResetsAt, {}, "string"},
};
constexpr JsonField kExtraUsageMembers[] = {
    {"enabled", JsonType::Bool, kEnabled, {}, "bool"},
};
constexpr JsonField kUsageMembers[] = {
    {"five_hour", JsonType::Object, kFiveHour, kWindowMembers, "Window"},
    {"seven_day", JsonType::Object, kSevenDay, kWindowMembers, "Window"},
    {"extra_usage", JsonType::Object, kExtraUsage, kExtraUsageMembers, "ExtraUsage"},
    {"fetched_at", JsonType::String, kFetchedAt, {}, "string"},
    {"stale", JsonType::Bool, kStale, {}, "bool"},
    {"error", JsonType::String, kError, {}, "string"},
    {"retry_after", JsonType::Int64, kRetryAfter, {}, "int64"},
};
constexpr JsonField kUsageDocument = {"", JsonType::Object, 0, kUsageMembers, "Usage"};

}  // namespace

void writeWindowMembers(JsonWriter& w, const Window& window) {
  memberName(w, "utilization");
  writeInt(w, window.Utilization);
  memberName(w, "resets_at");
  writeString(w, window.ResetsAt);
}

void writeWindow(JsonWriter& w, const std::optional<Window>& window) {
  // An absent window is written as null, which collectWindowEvent reads back as reset.
  if (!window) {
    writeNull(w);
    return;
  }
  beginObject(w);
  writeWindowMembers(w, *window);
  endObject(w);
}

void writeUsage(JsonWriter& w, const Usage& usage) {
  beginObject(w);
  memberName(w, "five_hour");
  writeWindow(w, usage.FiveHour);
  memberName(w, "seven_day");
  writeWindow(w, usage.SevenDay);
  memberName(w, "extra_usage");
  beginObject(w);
  memberName(w, "enabled");
  writeBool(w, usage.ExtraUsage.Enabled);
  endObject(w);
  memberName(w, "fetched_at");
  writeString(w, usage.FetchedAt);
  memberName(w, "stale");
  writeBool(w, usage.Stale);
  // Leaving these out when empty or 0 round-trips cleanly, since a missing member leaves the
  // default in place when the document is read back.
  if (!usage.Error.empty()) {
    memberName(w, "error");
    writeString(w, usage.Error);
  }
  if (usage.RetryAfter != 0) {
    memberName(w, "retry_after");
    writeInt(w, usage.RetryAfter);
  }
  endObject(w);
}

std::string usageJSON(const Usage& usage) {
  JsonWriter w;
  writeUsage(w, usage);
  w.out += '\n';
  return std::move(w.out);
}

std::span<const JsonField> usageMembers() { return kUsageMembers; }
std::span<const JsonField> windowMembers() { return kWindowMembers; }

void collectWindowEvent(std::optional<Window>& window, std::span<const int> path,
                        const JsonEvent& e) {
  // Events at depth 1 concern the window's value itself. For example, "five_hour": null clears it,
  // and {"utilization": 12} first creates an empty Window and then sets 12. Events of any other
  // kind, such as a string utilization, are ignored.
  if (path.size() == 1) {
    if (e.kind == JsonEventKind::Null) window.reset();
    if (e.kind == JsonEventKind::ObjectBegin && !window) window.emplace();
    return;
  }
  if (!window) return;
  if (path[1] == kUtilization && e.kind == JsonEventKind::Int64) window->Utilization = e.integer;
  if (path[1] == kResetsAt && e.kind == JsonEventKind::String) window->ResetsAt = e.text;
}

void collectUsageEvent(UsageCollector& c, std::span<const int> path, const JsonEvent& e) {
  if (path.empty()) return;
  Usage& u = c.usage;
  switch (path[0]) {
    case kFiveHour:
      collectWindowEvent(u.FiveHour, path, e);
      break;
    case kSevenDay:
      collectWindowEvent(u.SevenDay, path, e);
      break;
    case kExtraUsage:
      // extra_usage has a single member, so any Bool at depth 2 is taken as "enabled".
      if (path.size() == 2 && e.kind == JsonEventKind::Bool) u.ExtraUsage.Enabled = e.boolean;
      break;
    case kFetchedAt:
      if (e.kind == JsonEventKind::String) {
        u.FetchedAt = e.text;
        // These flags record presence, because the defaults (an empty string and false) cannot
        // tell a missing member from one that was written.
        c.sawFetchedAt = true;
      }
      break;
    case kStale:
      if (e.kind == JsonEventKind::Bool) {
        u.Stale = e.boolean;
        c.sawStale = true;
      }
      break;
    case kError:
      if (e.kind == JsonEventKind::String) u.Error = e.text;
      break;
    case kRetryAfter:
      if (e.kind == JsonEventKind::Int64) u.RetryAfter = e.integer;
      break;
  }
}

Result<Usage> finishUsage(UsageCollector& c) {
  // Both members must be present, and fetched_at must parse as a timestamp, so a record that
  // passes never falls back to the epoch in fetchedInstant.
  if (!c.sawFetchedAt || !c.sawStale) return Failure{"\"fetched_at\" and \"stale\" are required"};
  if (!parseRFC3339(c.usage.FetchedAt)) return Failure{"\"fetched_at\" is not a timestamp"};
  // A negative wait is clamped to 0, which also makes the writer leave retry_after out.
  if (c.usage.RetryAfter < 0) c.usage.RetryAfter = 0;
  return std::move(c.usage);
}

Result<Usage> parseUsage(std::string_view document) {
  UsageCollector c;
  std::optional<Failure> failure = readJson(
      document, kUsageDocument, [&](const JsonEvent& e) { collectUsageEvent(c, e.path, e); });
  // A reader failure returns before finishUsage, so a malformed document never yields a partial
  // record.
  if (failure) return *failure;
  return finishUsage(c);
}
