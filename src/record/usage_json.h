#ifndef ZENTOR_USAGE_RECORD_USAGE_JSON_H_
#define ZENTOR_USAGE_RECORD_USAGE_JSON_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/json_reader.h"
#include "core/json_writer.h"
#include "record/usage.h"

// The record's JSON layout, both ways. The bytes are fixed: callers of
// zentor-usage parse them, and the companion stores them as they came.

// The record as indented JSON followed by a newline, the bytes to write.
std::string usageJSON(const Usage& usage);

// The record as an object inside a document of the caller's.
void writeUsage(JsonWriter& w, const Usage& usage);

// One window as the record writes it: an object, or null when absent.
void writeWindow(JsonWriter& w, const std::optional<Window>& window);
// Its members alone, for an object that adds members of its own after them.
void writeWindowMembers(JsonWriter& w, const Window& window);

// The members of a record and of a window as the reader sees them, so
// other documents (the companion's cache and history) can nest them.
std::span<const JsonField> usageMembers();
std::span<const JsonField> windowMembers();

// Takes the reader's events below one window's member; `path` starts at
// that member.
void collectWindowEvent(std::optional<Window>& window, std::span<const int> path,
                        const JsonEvent& e);

// Collects a record from the reader's events below one object. Members
// that every record has ("fetched_at" as a timestamp, "stale") are required.
struct UsageCollector {
  Usage usage;
  bool sawFetchedAt = false;
  bool sawStale = false;
};

// `path` is relative to the record's object.
void collectUsageEvent(UsageCollector& c, std::span<const int> path, const JsonEvent& e);

// The finished record, or why the collected members do not make one.
Result<Usage> finishUsage(UsageCollector& c);

// Reads a record as zentor-usage prints it; the failure says what is wrong.
Result<Usage> parseUsage(std::string_view document);

#endif  // ZENTOR_USAGE_RECORD_USAGE_JSON_H_
