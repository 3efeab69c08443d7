#include "status/forms/history_table.h"

#include <string_view>

#include "core/time_format.h"
#include "status/history/history_line.h"

namespace {

// A cell is quoted when it holds a separator, a quote or a line break.
void appendCell(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void appendWindowCells(std::string& out, const std::optional<SampleWindow>& w) {
  out += ',';
  if (w) out += std::to_string(w->utilization);
  out += ',';
  if (w) appendCell(out, resetsAtText(*w));
}

}  // namespace

std::string historyCsv(std::span<const HistorySample> samples) {
  std::string out = "fetched_at,five_hour,five_hour_resets_at,seven_day,seven_day_resets_at\n";
  for (const HistorySample& s : samples) {
    out += formatTimestamp(Instant{s.fetchedAt, 0});
    appendWindowCells(out, s.fiveHour);
    appendWindowCells(out, s.sevenDay);
    out += '\n';
  }
  return out;
}

std::string historyJson(std::span<const HistorySample> samples) {
  if (samples.empty()) return "[]\n";
  std::string out = "[";
  for (const HistorySample& s : samples) {
    out += out.size() == 1 ? "\n  " : ",\n  ";
    appendSampleLine(out, s);
    out.pop_back();  // the line's own newline
  }
  out += "\n]\n";
  return out;
}
