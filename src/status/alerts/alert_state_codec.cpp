/*
 * Stores the alert state as members of the cache document: each window is null or an object
 * holding its periods, at most kAlertPeriodsKept, under the place names "1" onward in vector
 * order. Reading walks the reader's events by the ids below, appending a period at each place
 * object and filling the last one appended. It also accepts the cache's version 2 layout, where a
 * window object held one period's resets_at, utilization and announced_to directly; members a file
 * lacks keep what a new AlertPeriod holds.
 */
#include "status/alerts/alert_state_codec.h"

#include <iterator>

namespace {

// Every id is distinct and starts at 1; place ids follow kFirstPeriod and the version 2 ids follow
// those, so an id alone tells which layout a member belongs to.
enum Id {
  kFiveHour = 1,
  kSevenDay,
  kResetsAt,
  kUtilization,
  kAnnouncedTo,
  kResetOwed,
  kFailedLevel,
  kFailedTries,
  kPreviousResetsAt,
  kMoveOwed,
  kUnusedTold,
  kFirstPeriod,  // then one id per place, up to kAlertPeriodsKept
};
// The one period of a window as the cache's version 2 kept it, in the
// window itself.
enum SinglePeriodId {
  // With kAlertPeriodsKept at 8, as the static assertion below fixes it, place ids run from
  // kFirstPeriod to kFirstPeriod + 7 and this takes the next number.
  kSingleResetsAt = kFirstPeriod + static_cast<int>(kAlertPeriodsKept),
  kSingleUtilization,
  kSingleAnnouncedTo,
};

constexpr JsonField kPeriodMembers[] = {
    {"resets_at", JsonType::String, kResetsAt, {}, "string"},
    {"utilization", JsonType::Int64, kUtilization, {}, "int64"},
    {"announced_to", JsonType::Int64, kAnnouncedTo, {}, "int64"},
    {"reset_owed", JsonType::Bool, kResetOwed, {}, "bool"},
    {"failed_level", JsonType::Int64, kFailedLevel, {}, "int64"},
    {"failed_tries", JsonType::Int64, kFailedTries, {}, "int64"},
    {"previous_resets_at", JsonType::String, kPreviousResetsAt, {}, "string"},
    {"move_owed", JsonType::Bool, kMoveOwed, {}, "bool"},
    {"unused_told", JsonType::Bool, kUnusedTold, {}, "bool"},
};
// A window's periods are members named by their place, "1" first: the
// reader takes objects, not arrays.
constexpr const char* kPlaceNames[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
static_assert(std::size(kPlaceNames) == kAlertPeriodsKept);
// The same names as the first three period members but their own ids, so a bare "resets_at" in a
// window reaches collectSinglePeriodEvent, not a place.
constexpr JsonField kSinglePeriodMembers[] = {
    {"resets_at", JsonType::String, kSingleResetsAt, {}, "string"},
    {"utilization", JsonType::Int64, kSingleUtilization, {}, "int64"},
    {"announced_to", JsonType::Int64, kSingleAnnouncedTo, {}, "int64"},
};
// Built at compile time: one object member per place, then the three version 2 members, all at the
// window's level.
constexpr auto kWindowMembers = [] {
  std::array<JsonField, kAlertPeriodsKept + std::size(kSinglePeriodMembers)> members{};
  for (std::size_t i = 0; i < kAlertPeriodsKept; ++i) {
    members[i] = JsonField{kPlaceNames[i], JsonType::Object, kFirstPeriod + static_cast<int>(i),
                           kPeriodMembers, "alert period"};
  }
  for (std::size_t i = 0; i < std::size(kSinglePeriodMembers); ++i) {
    members[kAlertPeriodsKept + i] = kSinglePeriodMembers[i];
  }
  return members;
}();
constexpr JsonField kStateMembers[] = {
    {"five_hour", JsonType::Object, kFiveHour, kWindowMembers, "alert window"},
    {"seven_day", JsonType::Object, kSevenDay, kWindowMembers, "alert window"},
};

void writeWindowState(JsonWriter& w, const std::vector<AlertPeriod>& periods) {
  if (periods.empty()) {
    writeNull(w);
    return;
  }
  beginObject(w);
  // Periods past kAlertPeriodsKept are not written, as there is no place name for them.
  for (std::size_t i = 0; i < periods.size() && i < kAlertPeriodsKept; ++i) {
    const AlertPeriod& p = periods[i];
    memberName(w, kPlaceNames[i]);
    beginObject(w);
    memberName(w, "resets_at");
    writeString(w, p.resetsAt);
    memberName(w, "utilization");
    writeInt(w, p.utilization);
    memberName(w, "announced_to");
    writeInt(w, p.announcedTo);
    memberName(w, "reset_owed");
    writeBool(w, p.resetOwed);
    memberName(w, "failed_level");
    writeInt(w, p.failedLevel);
    memberName(w, "failed_tries");
    writeInt(w, p.failedTries);
    // Null until the reset first moves; a file without it reads the same.
    memberName(w, "previous_resets_at");
    if (p.previousResetsAt.empty()) {
      writeNull(w);
    } else {
      writeString(w, p.previousResetsAt);
    }
    // Both false in a file without them.
    memberName(w, "move_owed");
    writeBool(w, p.moveOwed);
    memberName(w, "unused_told");
    writeBool(w, p.unusedTold);
    endObject(w);
  }
  endObject(w);
}

// A window of one period, as version 2 of the cache kept it.
void collectSinglePeriodEvent(std::vector<AlertPeriod>& periods, int id, const JsonEvent& e) {
  // A version 2 window is one period: its first member creates it, and the rest fill the same
  // front element.
  if (periods.empty()) periods.emplace_back();
  AlertPeriod& p = periods.front();
  if (id == kSingleResetsAt && e.kind == JsonEventKind::String) p.resetsAt = e.text;
  if (id == kSingleUtilization && e.kind == JsonEventKind::Int64) p.utilization = e.integer;
  if (id == kSingleAnnouncedTo && e.kind == JsonEventKind::Int64) p.announcedTo = e.integer;
}

}  // namespace

std::span<const JsonField> alertStateMembers() { return kStateMembers; }

void writeAlertState(JsonWriter& w, const AlertState& state) {
  beginObject(w);
  memberName(w, "five_hour");
  writeWindowState(w, state.windows[0]);
  memberName(w, "seven_day");
  writeWindowState(w, state.windows[1]);
  endObject(w);
}

void collectAlertStateEvent(AlertState& state, std::span<const int> path, const JsonEvent& e) {
  if (path.empty() || (path[0] != kFiveHour && path[0] != kSevenDay)) return;
  std::vector<AlertPeriod>& periods = state.windows[path[0] == kFiveHour ? 0 : 1];
  if (path.size() == 1) {
    // An object start empties the vector just as null does, so the places read next rebuild it
    // instead of adding to periods already there.
    if (e.kind == JsonEventKind::Null || e.kind == JsonEventKind::ObjectBegin) periods.clear();
    return;
  }
  // The places in the file's order; a null one leaves no gap.
  if (path.size() == 2 && path[1] < kSingleResetsAt) {
    // A period's index follows its order in the file, not its name: "2" read before "1" lands
    // first.
    if (e.kind == JsonEventKind::ObjectBegin) periods.emplace_back();
    return;
  }
  if (path.size() == 2) {
    collectSinglePeriodEvent(periods, path[1], e);
    return;
  }
  if (periods.empty()) return;
  // Member events fill the period appended last, which relies on each place's object start
  // arriving before its members.
  AlertPeriod& p = periods.back();
  // Unlisted ids and values of another kind leave the field untouched, so a null
  // previous_resets_at reads back like one never written.
  switch (path[2]) {
    case kResetsAt:
      if (e.kind == JsonEventKind::String) p.resetsAt = e.text;
      break;
    case kUtilization:
      if (e.kind == JsonEventKind::Int64) p.utilization = e.integer;
      break;
    case kAnnouncedTo:
      if (e.kind == JsonEventKind::Int64) p.announcedTo = e.integer;
      break;
    case kResetOwed:
      if (e.kind == JsonEventKind::Bool) p.resetOwed = e.boolean;
      break;
    case kFailedLevel:
      if (e.kind == JsonEventKind::Int64) p.failedLevel = e.integer;
      break;
    case kFailedTries:
      if (e.kind == JsonEventKind::Int64) p.failedTries = e.integer;
      break;
    case kPreviousResetsAt:
      if (e.kind == JsonEventKind::String) p.previousResetsAt = e.text;
      break;
    case kMoveOwed:
      if (e.kind == JsonEventKind::Bool) p.moveOwed = e.boolean;
      break;
    case kUnusedTold:
      if (e.kind == JsonEventKind::Bool) p.unusedTold = e.boolean;
      break;
  }
}
