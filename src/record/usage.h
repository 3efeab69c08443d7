#ifndef ZENTOR_USAGE_RECORD_USAGE_H_
#define ZENTOR_USAGE_RECORD_USAGE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "core/failure.h"
#include "core/time_format.h"

// The record zentor-usage prints and the companion reads back: the whole
// contract between the two programs.

struct Window {
  std::int64_t Utilization = 0;
  std::string ResetsAt;  // a timestamp, or the service's own text when it is none
};

struct ExtraUsageState {
  bool Enabled = false;
};

struct Usage {
  std::optional<Window> FiveHour;
  std::optional<Window> SevenDay;
  ExtraUsageState ExtraUsage;
  std::string FetchedAt;  // timestamp form
  bool Stale = false;
  std::string Error;            // left out of the JSON when empty
  std::int64_t RetryAfter = 0;  // left out of the JSON when 0
};

// A stale record that carries `failure` instead of figures.
Usage errorUsage(const Failure& failure, std::int64_t retryAfter, Instant start);

// FetchedAt as an instant; the epoch for a record not stamped with a
// timestamp (the reader refuses those).
Instant fetchedInstant(const Usage& usage);

#endif  // ZENTOR_USAGE_RECORD_USAGE_H_
