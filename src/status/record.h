#ifndef ZENTOR_USAGE_STATUS_RECORD_H_
#define ZENTOR_USAGE_STATUS_RECORD_H_

#include <cstdint>
#include <optional>
#include <string>

#include "core/time_format.h"

// The record of zentor-usage as the companion reads it back: from the
// child's standard output and from the cache. Its JSON layout is the whole
// contract between the two programs; the companion never sees the client.

struct RecordWindow {
  std::int64_t Utilization = 0;
  std::string ResetsAt;  // as the record has it: a timestamp, or the service's own text
};

struct UsageRecord {
  std::optional<RecordWindow> FiveHour;
  std::optional<RecordWindow> SevenDay;
  bool ExtraUsageEnabled = false;
  std::string FetchedAt;  // timestamp form
  Instant FetchedAtInstant;
  bool Stale = false;
  std::string Error;
  std::int64_t RetryAfter = 0;
};

// What the companion knows when it prints: the newest attempt's record (a
// failed attempt of the child becomes a stale record with our own error
// text) and the newest fresh one, which may be the same.
struct StatusView {
  std::optional<UsageRecord> Latest;
  std::optional<UsageRecord> LastFresh;
  Instant NextRequestAt;   // earliest moment a request may be made
  std::string CacheError;  // why the cache could not be used or written; empty when it served
};

#endif  // ZENTOR_USAGE_STATUS_RECORD_H_
