/*
 * Renders a backtest Accuracy as a text table and as JSON, one section per window kind, five-hour
 * first and seven-day second. Both walk the same KindAccuracy: each point gives its window count,
 * its mean and 90th-percentile errors, and its range coverage and bounds, and each kind adds its
 * run-out hit, miss and false-alarm counts. The JSON is built by hand with member, which writes
 * the separator and indent before each key, so the first key of every object must pass first=true.
 * A missing optional figure shows as "-" in the table and as null in the JSON.
 */
#include "status/forms/accuracy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "status/forms/wording.h"

namespace {

// One decimal, as the errors are told.
std::string decimal(double v) {
  char text[32];
  // Rounds to one decimal before printing, and adding 0.0 turns a negative zero, such as
  // round(-0.04 * 10) / 10, into +0, so it prints "0.0" and not "-0.0".
  std::snprintf(text, sizeof text, "%.1f", std::round(v * 10) / 10 + 0.0);
  return text;
}

std::string padded(std::string text, std::size_t width) {
  // Left-pads so the column is right-aligned; text already at or past the width is kept whole.
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string plural(std::int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Whether any point lacks the windows a range needs.
bool rangeShort(const KindAccuracy& k) {
  for (const PointAccuracy& p : k.points) {
    if (!p.range) return true;
  }
  return false;
}

// The fewest windows any point has learned from so far.
std::int64_t fewestLearned(const KindAccuracy& k) {
  // With no points this stays at INT64_MAX, but rangeShort is then false, so kindTable never
  // prints it.
  std::int64_t fewest = INT64_MAX;
  for (const PointAccuracy& p : k.points) fewest = std::min(fewest, p.learned);
  return fewest;
}

std::string kindTable(const Accuracy& a, WindowKind kind) {
  const KindAccuracy& k = a.kinds[slotOf(kind)];
  std::string out = std::string(longName(kind)) + "s: " + std::to_string(k.windows) +
                    " complete in the last " + plural(a.days, "day", "days") + "\n";
  // With no complete windows the header and rows are skipped, but the too-few-windows line can
  // still follow.
  if (k.windows > 0) {
    out += "  at   windows  mean error  90% error  range held\n";
    for (const PointAccuracy& p : k.points) {
      // Each figure is right-aligned to the width of its header column; the at value itself is
      // written unpadded.
      out += "  " + std::to_string(p.at) + "%" + padded(std::to_string(p.windows), 9);
      out += padded(p.meanError ? decimal(*p.meanError) : "-", 12);
      out += padded(p.p90Error ? decimal(*p.p90Error) : "-", 11);
      std::string held = "-";
      if (p.rangeCoverage) {
        // Coverage is a fraction: 0.875 over 8 windows prints "88% of 8", since lround(87.5) is
        // 88.
        held = std::to_string(std::lround(*p.rangeCoverage * 100)) + "% of " +
               std::to_string(p.rangeWindows);
      }
      out += "  " + held + "\n";
    }
    out += "  errors in points of the window's figure\n";
    out += "  limit warnings: " + plural(k.runOut.hits, "hit", "hits") + ", " +
           plural(k.runOut.misses, "miss", "misses") + ", " +
           plural(k.runOut.falseAlarms, "false alarm", "false alarms") + "\n";
  }
  // Printed when any point has no range, with the smallest learned count: points that learned from
  // 3, 5 and 12 windows give "3 replayed".
  if (rangeShort(k)) {
    out += "  too few windows for a range: " + std::to_string(fewestLearned(k)) + " replayed, " +
           std::to_string(kRangeWindowsNeeded) + " needed\n";
  }
  return out;
}

void member(std::string& out, std::string_view indent, std::string_view name, bool first = false) {
  // Writes a newline before the first key and a comma with a newline before the rest, then the
  // indent and the quoted key with its colon; the caller appends the value. The name is not
  // escaped, so it must be a plain key.
  out += first ? "\n" : ",\n";
  out += indent;
  out += '"';
  out += name;
  out += "\": ";
}

std::string optionalDecimal(const std::optional<double>& v) { return v ? decimal(*v) : "null"; }

std::string ratio(const std::optional<double>& v) {
  if (!v) return "null";
  char text[32];
  // Coverage keeps three decimals, unlike the errors, which keep one.
  std::snprintf(text, sizeof text, "%.3f", *v);
  return text;
}

std::string kindJson(const KindAccuracy& k) {
  std::string out = "{";
  member(out, "    ", "windows", true);
  out += std::to_string(k.windows);
  member(out, "    ", "needed");
  out += std::to_string(kRangeWindowsNeeded);
  member(out, "    ", "points");
  out += "[";
  // Each point object opens on its own line with a comma before all but the first, the same scheme
  // member uses for keys.
  for (std::size_t i = 0; i < k.points.size(); ++i) {
    const PointAccuracy& p = k.points[i];
    out += i == 0 ? "\n      {" : ",\n      {";
    constexpr std::string_view kIn = "        ";
    member(out, kIn, "at", true);
    out += std::to_string(p.at);
    member(out, kIn, "windows");
    out += std::to_string(p.windows);
    member(out, kIn, "mean_error");
    out += optionalDecimal(p.meanError);
    member(out, kIn, "p90_error");
    out += optionalDecimal(p.p90Error);
    member(out, kIn, "range_coverage");
    out += ratio(p.rangeCoverage);
    member(out, kIn, "range_windows");
    out += std::to_string(p.rangeWindows);
    member(out, kIn, "range_low");
    // Low and high are both numbers or both null, since both come from p.range.
    out += p.range ? decimal(p.range->low) : "null";
    member(out, kIn, "range_high");
    out += p.range ? decimal(p.range->high) : "null";
    member(out, kIn, "week_mean_error");
    out += optionalDecimal(p.weekMeanError);
    member(out, kIn, "week_p90_error");
    out += optionalDecimal(p.weekP90Error);
    out += "\n      }";
  }
  out += "\n    ]";
  member(out, "    ", "run_out");
  out += "{\"hits\": " + std::to_string(k.runOut.hits) +
         ", \"misses\": " + std::to_string(k.runOut.misses) +
         ", \"false_alarms\": " + std::to_string(k.runOut.falseAlarms) + "}";
  member(out, "    ", "pace_from");
  // Any source other than PaceSource::Week prints "recent".
  out += k.paceFrom == PaceSource::Week ? "\"week\"" : "\"recent\"";
  out += "\n  }";
  return out;
}

}  // namespace

std::string accuracyTable(const Accuracy& a) {
  // The text form is just the two kind tables one after the other.
  return kindTable(a, WindowKind::FiveHour) + kindTable(a, WindowKind::SevenDay);
}

std::string accuracyJson(const Accuracy& a) {
  std::string out = "{";
  member(out, "  ", "days", true);
  out += std::to_string(a.days);
  member(out, "  ", "five_hour");
  out += kindJson(a.kinds[slotOf(WindowKind::FiveHour)]);
  member(out, "  ", "seven_day");
  out += kindJson(a.kinds[slotOf(WindowKind::SevenDay)]);
  // Only the outer object ends with a newline; kindJson returns its object without one so that it
  // can nest here.
  out += "\n}\n";
  return out;
}
