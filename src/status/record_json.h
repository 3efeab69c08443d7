#ifndef ZENTOR_USAGE_STATUS_RECORD_JSON_H_
#define ZENTOR_USAGE_STATUS_RECORD_JSON_H_

#include <span>
#include <string_view>

#include "core/failure.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "status/record.h"

// The record's members as the reader sees them, so the cache file can nest
// records inside its own document.
std::span<const JsonField> recordMembers();

// Collects a record from the reader's events below one object. Members that
// every record has ("fetched_at" as a timestamp, "stale") are required.
struct RecordCollector {
  UsageRecord record;
  bool sawFetchedAt = false;
  bool sawStale = false;
};

// `path` is relative to the record's object.
void collectRecordEvent(RecordCollector& c, std::span<const int> path, const JsonEvent& e);

// The finished record, or why the collected members do not make one.
Result<UsageRecord> finishRecord(RecordCollector& c);

// Reads what zentor-usage printed; the failure says what is wrong with it.
Result<UsageRecord> parseRecord(std::string_view document);

// Writes the record as an object in the layout zentor-usage prints.
void writeRecord(JsonWriter& w, const UsageRecord& record);

// A failed attempt of our own (the child could not give a record).
UsageRecord failedAttempt(std::string error, Instant attemptStart);

#endif  // ZENTOR_USAGE_STATUS_RECORD_JSON_H_
