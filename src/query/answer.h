#ifndef ZENTOR_USAGE_QUERY_ANSWER_H_
#define ZENTOR_USAGE_QUERY_ANSWER_H_

#include <cstdint>
#include <optional>
#include <string>

#include "core/failure.h"
#include "core/time_format.h"
#include "record/usage.h"

// The service's answer, as far as the program reads it, and how it becomes
// the record.
struct RawWindow {
  std::optional<double> Utilization;  // absent is not the same as 0
  std::string ResetsAt;               // as the service wrote it
};

struct RawExtraUsage {
  bool IsEnabled = false;
};

struct RawUsage {
  std::optional<RawWindow> FiveHour;
  std::optional<RawWindow> SevenDay;
  std::optional<RawExtraUsage> ExtraUsage;
};

Usage normalize(const RawUsage& answer, Instant start);
std::optional<Window> normalizeWindow(const std::optional<RawWindow>& window);

// Half rounds away from zero for positive figures and toward it for
// negative ones (the figure plus one half, truncated).
std::int64_t roundUtilization(double figure);

#endif  // ZENTOR_USAGE_QUERY_ANSWER_H_
