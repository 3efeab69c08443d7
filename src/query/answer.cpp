#include "query/answer.h"

#include <cmath>
#include <limits>

std::int64_t roundUtilization(double figure) {
  double shifted = std::trunc(figure + 0.5);
  // Out-of-range figures saturate rather than overflow the conversion.
  if (std::isnan(shifted)) return 0;
  if (shifted >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (shifted < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(shifted);
}

std::optional<Window> normalizeWindow(const std::optional<RawWindow>& window) {
  if (!window || !window->Utilization) return std::nullopt;
  Window w;
  w.Utilization = roundUtilization(*window->Utilization);
  if (std::optional<Instant> resets = parseRFC3339(window->ResetsAt)) {
    w.ResetsAt = formatTimestamp(*resets);
  } else {
    w.ResetsAt = window->ResetsAt;
  }
  return w;
}

Usage normalize(const RawUsage& answer, Instant start) {
  Usage u;
  u.FiveHour = normalizeWindow(answer.FiveHour);
  u.SevenDay = normalizeWindow(answer.SevenDay);
  u.ExtraUsage.Enabled = answer.ExtraUsage && answer.ExtraUsage->IsEnabled;
  u.FetchedAt = formatTimestamp(start);
  return u;
}
