#ifndef ZENTOR_USAGE_TOP_LAYOUT_H_
#define ZENTOR_USAGE_TOP_LAYOUT_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/time_format.h"
#include "status/cache/request_timing.h"
#include "status/forms/form_table.h"
#include "status/forms/shown.h"
#include "status/history/sample.h"

// The live view's screen as lines of styled text, decided from the engine's
// figures and the terminal's size alone, so one frame is the same whether
// curses draws it or -once prints it.

// How a piece of text is drawn; the screen maps each to a colour, or under
// a monochrome terminal to bold, reverse or dim, so levels stay apart.
enum class Tone { Plain, Bold, Dim, Gauge, Projection, Key };

struct Span {
  std::string text;
  Tone tone = Tone::Plain;
  Level level = Level::Ok;  // for Gauge and Projection, and text that carries a level
  bool withNext = false;    // shown only with the span after it (a key and its word)
};
using Line = std::vector<Span>;

struct Frame {
  std::vector<Line> lines;  // at most the terminal's rows, each at most its columns wide
};

// The columns a text takes: every character of ours is one column wide.
std::size_t columnsOf(std::string_view utf8);

// A gauge `width` cells wide: the used share, then under the pace the
// projection at the reset as an extension, the rest empty; `overflow` when
// the projection passes 100. With the projection's range (low and high)
// the extension runs to the range's low end and `range` cells, fainter,
// across it: where the figure is likely to end, which need not hold the
// projection.
struct GaugeCells {
  int used = 0;
  int projected = 0;
  int empty = 0;
  bool overflow = false;
  int range = 0;
};
struct GaugeRange {
  std::int64_t low = 0;
  std::int64_t high = 0;
};
GaugeCells gaugeCells(int width, std::int64_t used, std::optional<std::int64_t> projected,
                      std::optional<GaugeRange> range = std::nullopt);

// A window's figure in each of `columns` equal slots from `from` to `to`
// (seconds): the highest it stood at in the slot, held from the sample
// before it and 0 after its reset; absent where nothing tells.
std::vector<std::optional<std::int64_t>> chartColumns(std::span<const HistorySample> samples,
                                                      WindowKind kind, std::int64_t from,
                                                      std::int64_t to, int columns);

// The columns as `height` rows of block characters, top row first; in
// ASCII " .+#".
std::vector<std::string> chartRows(std::span<const std::optional<std::int64_t>> columns, int height,
                                   bool ascii);

// One five-hour window of the history: when it began, the highest figure
// read in it and how long it stood at its limit (as the summary counts it).
struct Session {
  std::int64_t start = 0;
  std::int64_t reset = 0;
  std::int64_t peak = 0;
  std::int64_t secondsAtLimit = 0;
};
// The five-hour windows that reset after `from`, oldest first, their time
// at the limit counted up to `to`.
std::vector<Session> fiveHourSessions(std::span<const HistorySample> samples, std::int64_t from,
                                      std::int64_t to);

// How often a window reached its limit from `from` to `to`, and for how
// long in all: timeAtLimit's reading of the history.
struct LimitEpisodes {
  int count = 0;
  std::int64_t seconds = 0;
};
LimitEpisodes limitEpisodes(std::span<const HistorySample> samples, WindowKind kind,
                            std::int64_t from, std::int64_t to);
// "5-hour limit reached 3 times this week, 2h40m in all".
std::string limitSummary(const LimitEpisodes& e, std::string_view window, int days);

// The history's ranges in days, ←/→ step through them.
inline constexpr int kRanges[] = {1, 7, 30, 90};
int stepRange(int days, int step);

struct FrameInput {
  Shown shown;
  Instant nextRequestAt;
  NextRequestReason nextRequestWhy = NextRequestReason::MaxAge;
  std::string cacheError;  // shown on a line of its own when not empty
  RenderOptions render;
  Instant now;
  std::span<const HistorySample> history;  // oldest first
  int rangeDays = 1;
  std::string message;  // a passing note, such as why r asked nothing
  bool help = false;
  bool asking = false;    // a request is under way
  bool sessions = false;  // the week's five-hour windows in place of the charts
  bool week = false;      // the heatmap of the week in place of the charts
};

// What a frame keeps as the terminal shrinks: both windows' figures and
// their resets first, then the header, the keys, the problems, the pace,
// the charts, the summary, the sessions and last the blank lines between
// the parts. No word is ever cut.
Frame renderFrame(const FrameInput& in, int columns, int rows);

// The frame as plain text, one line each, trailing blanks dropped.
std::string frameText(const Frame& frame);

#endif  // ZENTOR_USAGE_TOP_LAYOUT_H_
