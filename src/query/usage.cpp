/*
 * Turns the service's parsed answer into the printed record and writes that record as JSON.
 * normalize rounds each window's utilization and reformats its reset time, while errorUsage builds
 * a stale record that carries only the failure text and retry delay. Both stamp fetched_at with
 * the run's start instant. usageJSON writes the members in a fixed order and leaves out error and
 * retry_after when they are empty or 0.
 */
#include "query/usage.h"

#include <cmath>
#include <limits>

#include "core/json_writer.h"

std::int64_t roundUtilization(double figure) {
  // 42.5 gives 43 and 42.4 gives 42, while -2.5 gives trunc(-2.0) = -2 and -2.7 gives trunc(-2.2)
  // = -2.
  double shifted = std::trunc(figure + 0.5);
  // Out-of-range figures saturate rather than overflow the conversion.
  if (std::isnan(shifted)) return 0;
  // 2^63 is the first double beyond the int64 range, so anything from it up saturates.
  if (shifted >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (shifted < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(shifted);
}

std::optional<Window> normalizeWindow(const std::optional<rawWindow>& window) {
  // Without a utilization the whole window becomes null, even if resets_at was given; a
  // utilization of 0 keeps it.
  if (!window || !window->Utilization) return std::nullopt;
  Window w;
  w.Utilization = roundUtilization(*window->Utilization);
  // A reset time that parses as RFC 3339 is rewritten in the program's format; any other text is
  // passed on verbatim.
  if (std::optional<Instant> resets = parseRFC3339(window->ResetsAt)) {
    w.ResetsAt = formatTimestamp(*resets);
  } else {
    w.ResetsAt = window->ResetsAt;
  }
  return w;
}

Usage normalize(const rawUsage& answer, Instant start) {
  Usage u;
  u.FiveHour = normalizeWindow(answer.FiveHour);
  u.SevenDay = normalizeWindow(answer.SevenDay);
  // Enabled only when extra_usage was present and its is_enabled was true.
  u.ExtraUsage.Enabled = answer.ExtraUsage && answer.ExtraUsage->IsEnabled;
  u.FetchedAt = formatTimestamp(start);
  return u;
}

Usage errorUsage(const Failure& failure, std::int64_t retryAfter, Instant start) {
  // Both windows stay empty and print as null.
  Usage u;
  u.FetchedAt = formatTimestamp(start);
  u.Stale = true;
  u.Error = failure.text;
  u.RetryAfter = retryAfter;
  return u;
}

namespace {

void writeWindow(JsonWriter& w, const std::optional<Window>& window) {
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

std::string usageJSON(const Usage& usage) {
  JsonWriter w;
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
  // Optional members are decided here; a successful record has neither.
  if (!usage.Error.empty()) {
    memberName(w, "error");
    writeString(w, usage.Error);
  }
  if (usage.RetryAfter != 0) {
    memberName(w, "retry_after");
    writeInt(w, usage.RetryAfter);
  }
  endObject(w);
  // The trailing newline makes the string the exact bytes written.
  w.out += '\n';
  return std::move(w.out);
}
