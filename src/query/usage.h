#ifndef ZENTOR_USAGE_QUERY_USAGE_H_
#define ZENTOR_USAGE_QUERY_USAGE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "core/failure.h"
#include "core/time_format.h"

// The service's answer, as far as the program reads it.
struct rawWindow {
  std::optional<double> Utilization;  // absent is not the same as 0
  std::string ResetsAt;               // as the service wrote it
};

struct rawExtraUsage {
  bool IsEnabled = false;
};

struct rawUsage {
  std::optional<rawWindow> FiveHour;
  std::optional<rawWindow> SevenDay;
  std::optional<rawExtraUsage> ExtraUsage;
};

// The record the program prints.
struct Window {
  std::int64_t Utilization = 0;
  std::string ResetsAt;
};

struct ExtraUsageState {
  bool Enabled = false;
};

struct Usage {
  std::optional<Window> FiveHour;
  std::optional<Window> SevenDay;
  ExtraUsageState ExtraUsage;
  std::string FetchedAt;
  bool Stale = false;
  std::string Error;            // left out of the JSON when empty
  std::int64_t RetryAfter = 0;  // left out of the JSON when 0
};

Usage normalize(const rawUsage& answer, Instant start);
std::optional<Window> normalizeWindow(const std::optional<rawWindow>& window);
Usage errorUsage(const Failure& failure, std::int64_t retryAfter, Instant start);

// Half rounds away from zero for positive figures and toward it for
// negative ones (the figure plus one half, truncated).
std::int64_t roundUtilization(double figure);

// The record as indented JSON followed by a newline, the bytes to write.
std::string usageJSON(const Usage& usage);

#endif  // ZENTOR_USAGE_QUERY_USAGE_H_
