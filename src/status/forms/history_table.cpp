#include "status/forms/history_table.h"

#include <array>
#include <string_view>
#include <vector>

#include "core/json_writer.h"
#include "core/time_format.h"
#include "status/history/history_line.h"
#include "status/history/reset_moves.h"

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

// A window as the file has it, with the reset it moved from.
void appendMovedWindow(std::string& out, const std::optional<SampleWindow>& w,
                       const std::string* movedFrom) {
  if (!w) {
    out += "null";
    return;
  }
  out += "{\"utilization\": ";
  out += std::to_string(w->utilization);
  out += ", \"resets_at\": ";
  appendJsonString(out, resetsAtText(*w));
  if (movedFrom) {
    out += ", \"previous_resets_at\": ";
    appendJsonString(out, *movedFrom);
  }
  out += '}';
}

// A sample as the file has it, each window that moved there with the
// reset before (both windows: null when it did not move).
void appendSample(std::string& out, const HistorySample& s,
                  const std::array<const std::string*, 2>& movedFrom) {
  if (!movedFrom[0] && !movedFrom[1]) {
    appendSampleLine(out, s);
    out.pop_back();  // the line's own newline
    return;
  }
  out += "{\"fetched_at\": \"";
  out += formatTimestamp(Instant{s.fetchedAt, 0});
  out += "\", \"five_hour\": ";
  appendMovedWindow(out, s.fiveHour, movedFrom[0]);
  out += ", \"seven_day\": ";
  appendMovedWindow(out, s.sevenDay, movedFrom[1]);
  out += '}';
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
  const std::array<std::vector<ResetMove>, 2> moves = {resetMoves(samples, WindowKind::FiveHour),
                                                       resetMoves(samples, WindowKind::SevenDay)};
  std::array<std::size_t, 2> next = {0, 0};  // each window's next move
  std::string out = "[";
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::array<const std::string*, 2> movedFrom = {nullptr, nullptr};
    for (std::size_t k = 0; k < 2; ++k) {
      if (next[k] < moves[k].size() && moves[k][next[k]].sample == i) {
        movedFrom[k] = &moves[k][next[k]++].from;
      }
    }
    out += out.size() == 1 ? "\n  " : ",\n  ";
    appendSample(out, samples[i], movedFrom);
  }
  out += "\n]\n";
  return out;
}
