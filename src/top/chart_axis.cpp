#include "top/chart_axis.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <utility>

std::string_view scaleLabel(int row, int height) {
  if (row == 0) return "100%";
  // The row whose top edge is half the limit: eighths fill from the bottom.
  if (row == height - (height * 4 + 7) / 8) return "50%";
  return "";
}

namespace {

std::tm localOf(std::int64_t t) {
  const auto when = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&when, &tm);
  return tm;
}

struct Boundary {
  std::int64_t at;
  std::tm local;
};

// The local hours (or midnights) from `from` to `to`, with their local
// times. Stepped in seconds rather than through mktime, which reads the
// zone's file again on every call: the clocks move by whole hours, so a
// midnight off by one is put right by its hour.
std::vector<Boundary> boundaries(std::int64_t from, std::int64_t to, bool hours) {
  std::vector<Boundary> out;
  const std::tm first = localOf(from);
  const std::int64_t unit = hours ? kHourSeconds : kDaySeconds;
  std::int64_t t = from - first.tm_min * 60 - first.tm_sec - (hours ? 0 : first.tm_hour * 3600);
  for (; t < to; t += unit) {
    std::int64_t at = t;
    std::tm local = localOf(at);
    if (!hours && local.tm_hour != 0) {
      at += local.tm_hour >= 12 ? kHourSeconds : -kHourSeconds;
      local = localOf(at);
    }
    if (at >= from && at < to && (out.empty() || at > out.back().at)) out.push_back({at, local});
  }
  return out;
}

struct AxisStyle {
  bool hours;
  int step;            // hours or days between ticks
  bool mondays;        // days: only the weeks' starts
  const char* format;  // strftime's
};

bool onStep(std::int64_t t, const std::tm& tm, const AxisStyle& style) {
  if (style.hours) return tm.tm_hour % style.step == 0;
  // Counted in local days from the epoch, a Thursday, so that the steps
  // run on over the turn of a year.
  const std::int64_t day = (t + tm.tm_gmtoff) / kDaySeconds;
  if (style.mondays) return tm.tm_wday == 1 && ((day + 3) / 7) % (style.step / 7) == 0;
  return day % style.step == 0;
}

}  // namespace

std::string timeAxis(std::int64_t from, std::int64_t to, int columns, int days, bool ascii) {
  std::string row;
  if (columns <= 0 || to <= from) return row;
  // Finest first; the first whose labels all fit is taken.
  static constexpr AxisStyle kDay[] = {{true, 1, false, "%H:%M"}, {true, 2, false, "%H:%M"},
                                       {true, 3, false, "%H:%M"}, {true, 4, false, "%H:%M"},
                                       {true, 6, false, "%H:%M"}, {true, 12, false, "%H:%M"},
                                       {true, 6, false, "%H"},    {true, 12, false, "%H"}};
  static constexpr AxisStyle kWeek[] = {{false, 1, false, "%a %d"},
                                        {false, 1, false, "%a"},
                                        {false, 2, false, "%a"},
                                        {false, 7, true, "%d %b"}};
  static constexpr AxisStyle kMonth[] = {{false, 1, false, "%d %b"}, {false, 2, false, "%d %b"},
                                         {false, 7, true, "%d %b"},  {false, 7, true, "%d"},
                                         {false, 14, true, "%d %b"}, {false, 14, true, "%d"}};
  static constexpr AxisStyle kWeeks[] = {{false, 7, true, "%d %b"},
                                         {false, 14, true, "%d %b"},
                                         {false, 28, true, "%d %b"},
                                         {false, 14, true, "%d"},
                                         {false, 28, true, "%d"}};
  const std::span<const AxisStyle> styles = days <= 1    ? std::span<const AxisStyle>(kDay)
                                            : days <= 7  ? std::span<const AxisStyle>(kWeek)
                                            : days <= 31 ? std::span<const AxisStyle>(kMonth)
                                                         : std::span<const AxisStyle>(kWeeks);
  const std::string_view tick = ascii ? "|" : "╵";
  const std::int64_t span = to - from;
  const std::vector<Boundary> ticks = boundaries(from, to, styles.front().hours);
  for (const AxisStyle& style : styles) {
    std::vector<std::pair<int, std::string>> labels;
    for (const Boundary& b : ticks) {
      if (!onStep(b.at, b.local, style)) continue;
      char buf[32];
      if (std::strftime(buf, sizeof buf, style.format, &b.local) == 0) continue;
      labels.emplace_back(static_cast<int>((b.at - from) * columns / span), buf);
    }
    // A tick, its label and a space before the next; the last may run off
    // the edge, and goes.
    bool fits = !labels.empty();
    for (std::size_t k = 0; fits && k + 1 < labels.size(); ++k) {
      const int end = labels[k].first + 1 + static_cast<int>(labels[k].second.size());
      if (end >= labels[k + 1].first) fits = false;
    }
    if (!fits && &style != &styles.back()) continue;
    int at = 0;
    for (const auto& [column, text] : labels) {
      const int end = column + 1 + static_cast<int>(text.size());
      if (column < at || end > columns) continue;
      row += std::string(column - at, ' ');
      row += tick;
      row += text;
      at = end + 1;
      row += ' ';
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
  }
  return row;
}

std::vector<int> resetColumns(std::span<const HistorySample> samples, WindowKind kind,
                              std::int64_t from, std::int64_t to, int columns) {
  std::vector<int> out;
  if (columns <= 0 || to <= from) return out;
  const std::int64_t span = to - from;
  std::optional<std::int64_t> last;
  for (const HistorySample& s : samples) {
    const std::optional<SampleWindow>& w = windowOf(s, kind);
    if (!w || !w->reset || (last && sameReset(*w, *last))) continue;
    last = *w->reset;
    if (*w->reset <= from || *w->reset > to) continue;
    // The first slot that starts at or after the reset: the one before
    // holds the highest figure before it.
    const auto c = static_cast<int>(((*w->reset - from) * columns + span - 1) / span);
    if (c < columns && (out.empty() || out.back() != c)) out.push_back(c);
  }
  // Marks closer than three slots would hide the bars: then none.
  for (std::size_t k = 1; k < out.size(); ++k) {
    if (out[k] - out[k - 1] < 3) return {};
  }
  return out;
}
