#include "top/layout.h"

#include <algorithm>
#include <array>

#include "record/failures.h"
#include "status/forms/line.h"
#include "status/history/holding.h"
#include "top/chart_axis.h"
#include "top/week_panel.h"

namespace {

constexpr std::array<std::string_view, 9> kBlocks = {" ", "▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};

std::optional<std::int64_t> higher(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

std::string repeated(std::string_view glyph, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += glyph;
  return s;
}

std::string shown(const std::string& text, const RenderOptions& r) {
  return r.ascii ? asciiGlyphs(text) : text;
}

void add(Line& line, std::string text, Tone tone = Tone::Plain, Level level = Level::Ok) {
  line.push_back(Span{std::move(text), tone, level});
}

std::size_t lineColumns(const Line& line) {
  std::size_t n = 0;
  for (const Span& s : line) n += columnsOf(s.text);
  return n;
}

// The byte where `columns` columns of a text end.
std::size_t byteAtColumn(std::string_view text, std::size_t columns) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == columns) return i;
  }
  return text.size();
}

// Cuts a run of glyphs to `columns`, never inside a character.
std::string cut(std::string_view text, std::size_t columns) {
  return std::string(text.substr(0, byteAtColumn(text, columns)));
}

// Cuts words to `columns` at the last space that is not inside brackets,
// so "fetched 04:53 (2m ago)" loses the bracket, never half of it; empty
// when the first word is longer.
std::string cutWords(std::string_view text, std::size_t columns) {
  const std::size_t end = byteAtColumn(text, columns);
  if (end == text.size()) return std::string(text);
  std::size_t best = 0;
  int depth = 0;
  for (std::size_t i = 0; i <= end; ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    if (c == ' ' && depth == 0) best = i;
  }
  return std::string(text.substr(0, best));
}

void dropDangling(Line& line) {
  while (!line.empty()) {
    std::string& t = line.back().text;
    const bool glyphs = line.back().tone == Tone::Gauge || line.back().tone == Tone::Projection;
    if (!glyphs) {
      // Trailing separators and commas mean a dropped part followed.
      while (!t.empty() && (t.back() == ' ' || t.back() == ',')) t.pop_back();
      while (t.ends_with("\u00b7") || t.ends_with("|")) {
        t.erase(t.size() - (t.ends_with("|") ? 1 : std::string_view("\u00b7").size()));
        while (!t.empty() && t.back() == ' ') t.pop_back();
      }
    }
    if (!t.empty()) return;
    line.pop_back();
  }
}

// The line cut to `columns`: glyph runs (gauges, charts) cut anywhere, a
// text that does not fit ends the line there, cut between its words when it
// is the first, and what the cut leaves dangling goes.
Line cutLine(Line line, std::size_t columns) {
  if (lineColumns(line) <= columns) return line;
  Line out;
  std::size_t left = columns;
  for (std::size_t i = 0; i < line.size(); ++i) {
    Span& s = line[i];
    std::size_t n = columnsOf(s.text);
    // A key goes with its word.
    for (std::size_t k = i; line[k].withNext && k + 1 < line.size(); ++k) {
      n += columnsOf(line[k + 1].text);
    }
    if (n <= left) {
      left -= columnsOf(s.text);
      out.push_back(std::move(s));
      continue;
    }
    const bool glyphs = s.tone == Tone::Gauge || s.tone == Tone::Projection;
    const bool blank = s.text.find_first_not_of(' ') == std::string::npos;
    if (glyphs || blank) {
      s.text = cut(s.text, left);
      out.push_back(std::move(s));
    } else if (!s.withNext && lineColumns(out) == 0) {
      // A single word wider than the line (a path, say) is all there is.
      std::string words = cutWords(s.text, left);
      s.text = words.empty() ? cut(s.text, left) : std::move(words);
      out.push_back(std::move(s));
    }
    break;
  }
  dropDangling(out);
  return out;
}

Line padded(Line line, std::size_t columns) {
  const std::size_t n = lineColumns(line);
  if (n < columns) add(line, std::string(columns - n, ' '));
  return line;
}

// Words laid out in lines of at most `columns`.
std::vector<std::string> wrapped(std::string_view text, std::size_t columns) {
  std::vector<std::string> lines;
  std::string line;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    if (!line.empty() && columnsOf(line) + 1 + columnsOf(word) > columns) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string inText(std::int64_t seconds) { return "in " + formatDuration(seconds); }

// The header's word for a failure: the retry's countdown follows it.
std::string failureWord(const Shown& s) {
  if (classifyFailure(s.failed->Error) == FailureKind::RateLimited) return "rate limited";
  return s.status;
}

Line header(const FrameInput& in) {
  const Shown& s = in.shown;
  const RenderOptions& r = in.render;
  const std::string sep(separator(r));
  const std::int64_t wait = secondsBetween(in.now, in.nextRequestAt);
  const std::string next =
      wait > 0 ? inText(wait) + std::string(nextRequestNote(in.nextRequestWhy)) : "now";
  const std::string fetched =
      s.fresh ? localTime(fetchedInstant(*s.fresh), in.now) + " (" + formatAge(s.age) + " ago)"
              : std::string();
  // While a request is under way the screen says so, and goes on.
  const std::string asking = r.ascii ? "asking..." : "asking\u2026";
  Line line;
  if (s.failed) {
    // Why the figures are stale comes first, then when it tries again:
    // each once.
    add(line, shown(failureWord(s), r), Tone::Bold, Level::Warn);
    add(line, sep);
    add(line, in.asking ? asking : "retrying " + next);
    if (s.fresh) {
      add(line, sep);
      add(line, "figures from " + fetched);
    }
  } else if (s.fresh) {
    add(line, "fetched " + fetched);
    add(line, sep);
    add(line, in.asking ? asking : "next request " + next);
  } else {
    // The windows say there are no figures yet.
    add(line, in.asking ? asking : "next request " + next);
  }
  if (s.noCache) {
    add(line, sep);
    add(line, "no cache", Tone::Bold, Level::Warn);
  }
  return line;
}

Line gaugeLine(const WindowShown& w, const RenderOptions& r, int width) {
  const std::optional<std::int64_t> projection = r.pace ? drawnProjection(w) : std::nullopt;
  std::optional<GaugeRange> likely;
  if (projection && w.pace.projectedLow && w.pace.projectedHigh) {
    likely = GaugeRange{*w.pace.projectedLow, *w.pace.projectedHigh};
  }
  const GaugeCells g = gaugeCells(width, hasFigure(w) ? w.utilization : 0, projection, likely);
  const Level level = windowLevel(w, r);
  // With -show remaining the gauge fills with what is left: what the
  // projection will still use of it is the dimmer part, the used share the
  // empty end. The range's ghost lies between the extension and the part
  // it leaves.
  const int full = r.remaining ? g.empty : g.used;
  const int empty = r.remaining ? g.used : g.empty;
  const std::string ghost = repeated(r.ascii ? "+" : "▓", g.projected);
  const std::string range = repeated(r.ascii ? "~" : "▒", g.range);
  Line line;
  add(line, repeated(r.ascii ? "#" : "█", full), Tone::Gauge, level);
  add(line, r.remaining ? range : ghost, r.remaining ? Tone::Dim : Tone::Projection, level);
  add(line, r.remaining ? ghost : range, r.remaining ? Tone::Projection : Tone::Dim, level);
  add(line, repeated(r.ascii ? "." : "░", empty), Tone::Dim);
  add(line, g.overflow ? (r.ascii ? ">" : "▶") : " ", Tone::Projection, Level::Crit);
  return line;
}

// The ranks of what a frame holds, most needed first: as rows run out the
// highest go.
enum Rank : int {
  kFigures = 0,
  kResets = 1,
  kHeader = 1,
  kKeys = 2,
  kProblems = 3,
  kProjection = 4,
  kConsequence = 5,
  kRate = 6,
  kCharts = 7,
  kSummary = 8,
  kSessions = 9,
  kBlank = 10,
};

struct Fact {
  Line line;
  int rank = kFigures;
};

// The lines beside a window's gauge: its figures, then with the pace where
// it is heading, what that means for the reset and the rate of use.
std::vector<Fact> windowFacts(const WindowShown& w, WindowKind kind, const FrameInput& in) {
  const RenderOptions& r = in.render;
  const std::string sep(separator(r));
  std::vector<Fact> facts(1);
  Line& figures = facts[0].line;
  if (!in.shown.fresh) {
    add(figures, "no figures yet", Tone::Dim);
    return facts;
  }
  if (!w.present) {
    add(figures, "not reported", Tone::Dim);
    return facts;
  }
  if (w.expired) {
    add(figures, "reset " + localTime(*w.resetInstant, in.now), Tone::Bold);
    facts.push_back({Line{Span{"new figures with the next request", Tone::Dim}}, kProjection});
    return facts;
  }
  const Level level = windowLevel(w, r);
  const std::string used = percent(w.utilization) + " used";
  const std::string left = percent(remainingOf(w.utilization)) + " left";
  add(figures, r.remaining ? left : used, Tone::Bold, level);
  add(figures, sep);
  add(figures, r.remaining ? used : left);
  auto more = [&](int rank, std::string text, Tone tone = Tone::Plain, Level l = Level::Ok) {
    facts.push_back({Line{Span{shown(text, r), tone, l}}, rank});
  };
  if (limitReached(w)) {
    more(kProjection, "limit reached", Tone::Bold, Level::Crit);
    return facts;
  }
  if (!r.pace) return facts;
  const std::optional<std::int64_t> p = drawnProjection(w);
  if (!p) {
    more(kProjection, w.stale ? "no pace on stale figures" : "too early for a pace", Tone::Dim);
    return facts;
  }
  if (const std::optional<Instant>& out = w.pace.runsOutAt) {
    more(kProjection,
         "limit " + inText(secondsBetween(in.now, *out)) + ", at " + localTime(*out, in.now),
         Tone::Bold, Level::Crit);
    if (w.resetInstant) {
      more(kConsequence,
           "limit " + formatDuration(secondsBetween(*out, *w.resetInstant)) + " before the reset");
    }
  } else {
    more(kProjection,
         "lasts to the reset with " + percent(remainingOf(*p)) + " to spare" + rangeText(w, true));
  }
  if (in.shown.binding == kind) more(kProjection, "the first limit you reach", Tone::Bold);
  if (w.pace.averagePerHour) {
    std::string rate;
    if (w.pace.recentPerHour) rate = rateText(*w.pace.recentPerHour, kind) + " now" + sep;
    rate += rateText(*w.pace.averagePerHour, kind) + " average";
    // Beside the rates, the one that lasts until the reset.
    if (w.affordable) rate += sep + "up to " + rateText(*w.affordable, kind) + " lasts";
    if (w.pace.source == PaceSource::Week) rate += sep + "pace from your week";
    more(kRate, rate);
  }
  return facts;
}

Line resetLine(const WindowShown& w, const FrameInput& in) {
  Line line;
  if (!hasFigure(w) || !in.shown.fresh) return line;
  if (w.resetInstant) {
    add(line, "resets " + localTime(*w.resetInstant, in.now) + " (" + inText(w.resetsIn) + ")");
  } else {
    add(line, "resets " + shown(w.resetsAt, in.render));
  }
  // Its own span, so that a narrow pane leaves it out whole.
  if (!w.previousResetsAt.empty()) {
    add(line, ", moved from " + shown(previousResetText(w, in.now), in.render));
  }
  return line;
}

struct Entry {
  Line line;
  int rank = kFigures;
};

// The gauges' width, the same for both windows: what the longest fact
// leaves of the columns; under 20, the facts go under the gauges.
int gaugeWidth(const FrameInput& in, int columns) {
  std::size_t factsWidth = 0;
  for (WindowKind kind : kWindowKinds) {
    const WindowShown& w = windowShown(in.shown, kind);
    for (const Fact& f : windowFacts(w, kind, in)) {
      factsWidth = std::max(factsWidth, lineColumns(f.line));
    }
    factsWidth = std::max(factsWidth, lineColumns(resetLine(w, in)));
  }
  return std::min(60, columns - static_cast<int>(factsWidth) - 3);
}

void windowBlock(std::vector<Entry>& out, const FrameInput& in, WindowKind kind, int columns,
                 int width) {
  const WindowShown& w = windowShown(in.shown, kind);
  Line title;
  add(title, std::string(longName(kind)), Tone::Bold);
  std::vector<Fact> facts = windowFacts(w, kind, in);
  Line reset = resetLine(w, in);
  if (width >= 20) {
    // The reset on the title's line, above the figures.
    if (!reset.empty()) title = padded(std::move(title), width + 2);
    for (Span& s : reset) title.push_back(std::move(s));
    out.push_back({std::move(title), kFigures});
    for (std::size_t k = 0; k < facts.size(); ++k) {
      Line line = k == 0 ? gaugeLine(w, in.render, width) : Line{};
      line = padded(std::move(line), width + 2);
      for (Span& s : facts[k].line) line.push_back(std::move(s));
      out.push_back({std::move(line), facts[k].rank});
    }
    return;
  }
  // Narrow: the figures beside the name, the rest under the gauge.
  add(title, "  ");
  for (Span& s : facts[0].line) title.push_back(std::move(s));
  out.push_back({std::move(title), kFigures});
  out.push_back({gaugeLine(w, in.render, std::max(4, columns - 1)), kFigures});
  if (!reset.empty()) out.push_back({std::move(reset), kResets});
  for (std::size_t k = 1; k < facts.size(); ++k) {
    out.push_back({std::move(facts[k].line), facts[k].rank});
  }
}

// One line a window, for a small pane: "5h 42% 2h13m →75%".
Line compactWindow(const FrameInput& in, WindowKind kind) {
  const WindowShown& w = windowShown(in.shown, kind);
  const RenderOptions& r = in.render;
  std::string text;
  if (!in.shown.fresh) {
    text = std::string(shortName(kind)) + " no figures yet";
  } else if (!w.present) {
    text = std::string(shortName(kind)) + " not reported";
  } else {
    text = shown(pacedWindowText(w, shortName(kind), r, r.pace), r);
  }
  Line line;
  add(line, std::move(text), Tone::Plain, windowLevel(w, r));
  return line;
}

std::string rangeText(int days) {
  return days == 1 ? "last 24h" : "last " + std::to_string(days) + " days";
}

void chart(std::vector<Line>& lines, const FrameInput& in, WindowKind kind, int days, int columns,
           int height) {
  const bool ascii = in.render.ascii;
  const std::int64_t to = in.now.seconds;
  const std::int64_t from = to - days * kDaySeconds;
  Line title;
  add(title, std::string(longName(kind)) + ", " + rangeText(days), Tone::Bold);
  lines.push_back(title);
  // The scale takes the right edge: 100% (the limit) by the top row, 50%
  // by the row that starts half way up.
  const int slots = columns - 5;
  std::vector<std::optional<std::int64_t>> values = chartColumns(in.history, kind, from, to, slots);
  std::vector<std::string> rows = chartRows(values, height, ascii);
  std::vector<bool> reset(slots, false);
  for (int c : resetColumns(in.history, kind, from, to, slots)) reset[c] = true;
  for (int row = 0; row < height; ++row) {
    // One span a run of columns at the same level, so the chart is coloured
    // like the gauges; a reset is a dotted line behind the bars.
    Line line;
    std::size_t at = 0;
    for (int c = 0; c < slots; ++c) {
      const std::size_t len = (static_cast<unsigned char>(rows[row][at]) < 0x80) ? 1 : 3;
      std::string glyph = rows[row].substr(at, len);
      at += len;
      if (reset[c] && glyph == " ") {
        add(line, ascii ? ":" : "┊", Tone::Dim);
        continue;
      }
      const std::int64_t v = values[c].value_or(0);
      const Level level = v >= in.render.crit   ? Level::Crit
                          : v >= in.render.warn ? Level::Warn
                                                : Level::Ok;
      if (line.empty() || line.back().tone != Tone::Gauge || line.back().level != level) {
        add(line, "", Tone::Gauge, level);
      }
      line.back().text += glyph;
    }
    const std::string_view scale = scaleLabel(row, height);
    add(line, scale.empty() ? "" : std::string(5 - scale.size(), ' ') + std::string(scale),
        Tone::Dim);
    lines.push_back(line);
  }
  Line axis;
  add(axis, timeAxis(from, to, slots, days, ascii), Tone::Dim);
  lines.push_back(axis);
}

std::vector<Line> sessionLines(const FrameInput& in, int room) {
  const std::int64_t to = in.now.seconds;
  const std::vector<Session> sessions = fiveHourSessions(in.history, to - 7 * kDaySeconds, to);
  std::vector<Line> lines;
  if (room < 2) return lines;
  // The newest that fit.
  const std::size_t shownCount = std::min<std::size_t>(sessions.size(), room - 1);
  std::string title = "5-hour windows, last 7 days";
  if (sessions.empty()) title += ": none in the history";
  if (shownCount < sessions.size()) {
    title +=
        " (the last " + std::to_string(shownCount) + " of " + std::to_string(sessions.size()) + ")";
  }
  lines.push_back(Line{Span{title, Tone::Bold}});
  std::vector<std::string> starts;
  std::size_t width = 0;
  for (std::size_t k = sessions.size() - shownCount; k < sessions.size(); ++k) {
    starts.push_back("from " + localTime(Instant{sessions[k].start, 0}, in.now));
    width = std::max(width, columnsOf(starts.back()));
  }
  for (std::size_t k = 0; k < shownCount; ++k) {
    const Session& s = sessions[sessions.size() - shownCount + k];
    Line line;
    add(line, starts[k] + std::string(width - columnsOf(starts[k]) + 2, ' '));
    const Level level = s.peak >= in.render.crit   ? Level::Crit
                        : s.peak >= in.render.warn ? Level::Warn
                                                   : Level::Ok;
    std::string peak = "peak " + percent(s.peak);
    add(line, peak + std::string(peak.size() < 10 ? 10 - peak.size() : 1, ' '), Tone::Plain, level);
    if (s.secondsAtLimit > 0) {
      add(line, formatAge(s.secondsAtLimit) + " at the limit", Tone::Bold, Level::Crit);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The week's heatmap over the range (a week at least), in 10 rows; none
// when they do not fit.
std::vector<Line> weekLines(const FrameInput& in, int columns, int room) {
  const int days = std::max(in.rangeDays, 7);
  const std::int64_t to = in.now.seconds;
  const WeekPanel panel =
      weekPanel(in.history, to - days * kDaySeconds, to, columns, in.render.ascii, localHourOfWeek);
  std::vector<Line> lines;
  if (panel.rows.empty() || room < 10) return lines;
  lines.push_back(Line{Span{"7-day window by hour of the week, " + rangeText(days), Tone::Bold}});
  lines.push_back(Line{Span{panel.axis, Tone::Dim}});
  for (const std::string& row : panel.rows) {
    Line line;
    add(line, row.substr(0, 4), Tone::Dim);
    add(line, row.substr(4), Tone::Gauge);
    lines.push_back(std::move(line));
  }
  lines.push_back(Line{Span{panel.scale, Tone::Dim}});
  return lines;
}

Line summaryLine(const FrameInput& in) {
  const int days = std::max(in.rangeDays, 7);
  Line summary;
  add(summary, limitSummary(limitEpisodes(in.history, WindowKind::FiveHour,
                                          in.now.seconds - days * kDaySeconds, in.now.seconds),
                            "5-hour", days));
  return summary;
}

// The history in `room` rows: the charts as high as fit (at least
// `minHeight` rows, 10 at most), with the summary when `summary`, and the
// sessions below them when `sessions` and they are at their highest; the
// sessions in place of the charts when asked. Empty when the least of it
// does not fit.
std::vector<Line> historyPanel(const FrameInput& in, int columns, int room, int minHeight,
                               bool summary, bool sessions) {
  std::vector<Line> lines;
  const int rest = room - (summary ? 1 : 0);
  if (in.week) {
    lines = weekLines(in, columns, rest);
  } else if (in.sessions) {
    lines = sessionLines(in, rest);
  } else if (const int both = std::min(10, rest / 2 - 2); both >= minHeight) {
    chart(lines, in, WindowKind::FiveHour, in.rangeDays, columns, both);
    chart(lines, in, WindowKind::SevenDay, std::max(in.rangeDays, 7), columns, both);
    const int left = rest - static_cast<int>(lines.size());
    if (sessions && both == 10 && left >= 3) {
      lines.push_back({});
      for (Line& l : sessionLines(in, left - 1)) lines.push_back(std::move(l));
    }
  } else if (const int one = std::min(10, rest - 2); minHeight <= 2 && one >= minHeight) {
    // Too short for both: the five-hour chart alone.
    chart(lines, in, WindowKind::FiveHour, in.rangeDays, columns, one);
  }
  if (lines.empty()) return lines;
  if (summary) lines.push_back(summaryLine(in));
  return lines;
}

Line footer(const FrameInput& in) {
  const RenderOptions& r = in.render;
  Line line;
  const char* keys[][2] = {{"q", "quit"},
                           {"r", "refresh"},
                           {"u", r.remaining ? "used" : "left"},
                           {"p", r.pace ? "no pace" : "pace"},
                           {r.ascii ? "<-/->" : "←/→", "range"},
                           {"s", in.sessions ? "charts" : "sessions"},
                           {"?", "help"}};
  for (const auto& k : keys) {
    if (!line.empty()) add(line, "  ");
    add(line, k[0], Tone::Key);
    line.back().withNext = true;
    add(line, std::string(" ") + k[1]);
  }
  return line;
}

void overlayHelp(std::vector<Line>& lines, const RenderOptions& r, int columns) {
  const std::vector<std::pair<std::string, std::string>> help = {
      {"q, Esc, Ctrl-C", "quit"},
      {"r", "ask now, unless a rate limit's delay runs"},
      {"u", "used or what is left first"},
      {"p", "the pace: projection, colour and text"},
      {std::string(r.ascii ? "<-/->" : "←/→") + ", 1 7 3 9",
       "the history's range: 1, 7, 30, 90 days"},
      {"s", "the week's five-hour windows, or the charts"},
      {"w", "use by hour of the week, or the charts"},
      {"?", "this help; any key closes it"},
  };
  std::size_t keys = 0;
  for (const auto& h : help) keys = std::max(keys, columnsOf(h.first));
  std::vector<std::string> text = {" Keys"};
  for (const auto& [key, what] : help) {
    text.push_back(" " + key + std::string(keys + 3 - columnsOf(key), ' ') + what);
  }
  std::size_t width = 0;
  for (const std::string& h : text) width = std::max(width, columnsOf(h) + 1);
  width = std::min<std::size_t>(width, columns);
  const std::size_t indent = (columns - width) / 2;
  for (std::size_t k = 0; k < text.size() && k + 1 < lines.size(); ++k) {
    Line& target = lines[k + 1];
    target = cutLine(padded(std::move(target), indent), indent);
    target = padded(std::move(target), indent);
    std::string t = cutWords(text[k], width);
    t += std::string(width - columnsOf(t), ' ');
    target.push_back(Span{std::move(t), Tone::Key, Level::Ok});
  }
}

// The failure's whole text and the problems on the way, over as many lines
// as they take.
std::vector<Line> problemLines(const FrameInput& in, int columns) {
  std::vector<std::string> texts;
  if (!in.shown.error.empty()) texts.push_back(in.shown.error);
  if (!in.cacheError.empty()) texts.push_back(in.cacheError);
  std::vector<Line> lines;
  for (const std::string& t : texts) {
    for (std::string& l : wrapped(shown(t, in.render), columns)) {
      lines.push_back(Line{Span{std::move(l), Tone::Dim}});
    }
  }
  return lines;
}

// Under the week, with the pace: how many full five-hour windows it still
// holds, or why that is not known.
Line sessionsLine(const FrameInput& in) {
  Line line;
  const Shown& s = in.shown;
  if (!in.render.pace || !s.sessionsRead || !s.fresh) return line;
  add(line, s.sessionsLeft ? sessionsLeftText(*s.sessionsLeft)
                           : "sessions left this week: not enough history yet");
  return line;
}

// The lines of a frame by rank, the history left for the room that stays.
std::vector<Entry> frameEntries(const FrameInput& in, int columns, bool full) {
  std::vector<Entry> out;
  out.push_back({header(in), kHeader});
  for (Line& l : problemLines(in, columns)) out.push_back({std::move(l), kProblems});
  if (full) {
    const int width = gaugeWidth(in, columns);
    for (WindowKind kind : kWindowKinds) {
      out.push_back({Line{}, kBlank});
      windowBlock(out, in, kind, columns, width);
    }
    if (Line sessions = sessionsLine(in); !sessions.empty()) {
      out.push_back({std::move(sessions), kRate});
    }
    out.push_back({Line{}, kBlank});
  } else {
    for (WindowKind kind : kWindowKinds) out.push_back({compactWindow(in, kind), kFigures});
  }
  return out;
}

// The entries of rank `cutoff` or lower, in order.
std::vector<Line> upTo(const std::vector<Entry>& entries, int cutoff) {
  std::vector<Line> lines;
  for (const Entry& e : entries) {
    if (e.rank <= cutoff) lines.push_back(e.line);
  }
  return lines;
}

std::vector<Line> fitted(const FrameInput& in, int columns, int rows) {
  // The gauges need 40 columns and a title's line each.
  bool full = columns >= 40;
  std::vector<Entry> entries = frameEntries(in, columns, full);
  if (full && upTo(entries, kResets).size() + 1 > static_cast<std::size_t>(rows)) {
    full = false;
    entries = frameEntries(in, columns, full);
  }
  std::vector<Entry> tail;
  if (!in.message.empty()) {
    tail.push_back({Line{Span{shown(in.message, in.render), Tone::Bold, Level::Warn}}, kKeys});
  }
  tail.push_back({footer(in), kKeys});
  for (int cutoff = kBlank; cutoff >= 0; --cutoff) {
    std::vector<bool> kept(entries.size());
    int used = static_cast<int>(upTo(tail, cutoff).size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      kept[i] = entries[i].rank <= cutoff;
      used += kept[i];
    }
    if (used > rows) continue;
    std::vector<Line> history;
    if (full && cutoff >= kCharts) {
      // The blank lines only while the charts keep some height.
      history = historyPanel(in, columns, rows - used, cutoff >= kBlank ? 4 : 2, cutoff >= kSummary,
                             cutoff >= kSessions);
      if (history.empty()) continue;
    } else if (full && used < rows && cutoff >= kRate) {
      // No room for a chart: the summary at least.
      history.push_back(summaryLine(in));
    }
    used += static_cast<int>(history.size());
    // Rows still free go to what was left out, most needed first and from
    // the top: a pace line of the five-hour window, the blank lines.
    for (std::size_t i = 0; i < entries.size() && used < rows; ++i) {
      if (!kept[i] && entries[i].rank < kCharts) kept[i] = true, ++used;
    }
    for (std::size_t i = 0; i < entries.size() && used < rows; ++i) {
      if (!kept[i] && entries[i].rank == kBlank) kept[i] = true, ++used;
    }
    std::vector<Line> lines;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (kept[i]) lines.push_back(entries[i].line);
    }
    for (Line& l : history) lines.push_back(std::move(l));
    // The keys keep the last line.
    while (used++ < rows) lines.push_back({});
    for (Line& l : upTo(tail, cutoff)) lines.push_back(std::move(l));
    return lines;
  }
  return {};
}

}  // namespace

std::size_t columnsOf(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

GaugeCells gaugeCells(int width, std::int64_t used, std::optional<std::int64_t> projected,
                      std::optional<GaugeRange> range) {
  GaugeCells g;
  if (width <= 0) return g;
  auto cells = [width](std::int64_t percent) {
    const std::int64_t p = std::clamp<std::int64_t>(percent, 0, 100);
    std::int64_t n = (p * width + 50) / 100;
    // Something used shows, and a full gauge means the limit.
    if (p > 0 && n == 0) n = 1;
    if (p < 100 && n == width) n = width - 1;
    return static_cast<int>(n);
  };
  g.used = cells(used);
  if (projected && range) {
    g.projected = std::max(cells(range->low) - g.used, 0);
    g.range = std::max(cells(range->high) - g.used - g.projected, 0);
  } else if (projected && *projected > used) {
    g.projected = cells(*projected) - g.used;
  }
  g.projected = std::max(g.projected, 0);
  g.empty = width - g.used - g.projected - g.range;
  g.overflow = projected && *projected > 100;
  return g;
}

std::vector<std::optional<std::int64_t>> chartColumns(std::span<const HistorySample> samples,
                                                      WindowKind kind, std::int64_t from,
                                                      std::int64_t to, int columns) {
  std::vector<std::optional<std::int64_t>> out(std::max(columns, 0));
  if (columns <= 0 || to <= from) return out;
  std::size_t next = 0;
  const HistorySample* inEffect = nullptr;
  const std::int64_t span = to - from;
  for (int c = 0; c < columns; ++c) {
    const std::int64_t start = from + span * c / columns;
    const std::int64_t end = from + span * (c + 1) / columns;
    while (next < samples.size() && samples[next].fetchedAt <= start) inEffect = &samples[next++];
    std::optional<std::int64_t> v = inEffect ? heldFigure(*inEffect, kind, start) : std::nullopt;
    // The last slot ends now and holds what was fetched in this second.
    const bool last = c + 1 == columns;
    while (next < samples.size() &&
           (samples[next].fetchedAt < end || (last && samples[next].fetchedAt == end))) {
      inEffect = &samples[next++];
      v = higher(v, heldFigure(*inEffect, kind, inEffect->fetchedAt));
    }
    out[c] = v;
  }
  return out;
}

std::vector<std::string> chartRows(std::span<const std::optional<std::int64_t>> columns, int height,
                                   bool ascii) {
  std::vector<std::string> rows(std::max(height, 0));
  for (const std::optional<std::int64_t>& v : columns) {
    const std::int64_t eighths =
        v ? (std::clamp<std::int64_t>(*v, 0, 100) * height * 8 + 50) / 100 : 0;
    for (int r = 0; r < height; ++r) {
      const std::int64_t fill = std::clamp<std::int64_t>(eighths - (height - 1 - r) * 8, 0, 8);
      if (ascii) {
        rows[r] += fill == 0 ? ' ' : fill < 4 ? '.' : fill < 8 ? '+' : '#';
      } else {
        rows[r] += kBlocks[fill];
      }
    }
  }
  return rows;
}

LimitEpisodes limitEpisodes(std::span<const HistorySample> samples, WindowKind kind,
                            std::int64_t from, std::int64_t to) {
  const TimeAtLimit at = timeAtLimit(samples, kind, from, to);
  return LimitEpisodes{at.count, at.seconds};
}

std::string limitSummary(const LimitEpisodes& e, std::string_view window, int days) {
  const std::string when =
      days == 7 ? "this week" : "in the last " + std::to_string(days) + " days";
  std::string text = std::string(window) + " limit ";
  if (e.count == 0) return text + "not reached " + when;
  text += "reached " + (e.count == 1 ? std::string("once") : std::to_string(e.count) + " times");
  return text + " " + when + ", " + formatAge(e.seconds) + " in all";
}

int stepRange(int days, int step) {
  const int n = static_cast<int>(std::size(kRanges));
  int at = 0;
  while (at < n - 1 && kRanges[at] < days) ++at;
  return kRanges[std::clamp(at + step, 0, n - 1)];
}

std::vector<Session> fiveHourSessions(std::span<const HistorySample> samples, std::int64_t from,
                                      std::int64_t to) {
  std::vector<Session> out;
  for (const HistorySample& s : samples) {
    const std::optional<SampleWindow>& w = s.fiveHour;
    if (!w || !w->reset || *w->reset <= from || s.fetchedAt > to) continue;
    if (out.empty() || !sameReset(*w, out.back().reset)) {
      out.push_back(
          Session{*w->reset - windowLength(WindowKind::FiveHour), *w->reset, w->utilization, 0});
    }
    out.back().peak = std::max(out.back().peak, w->utilization);
    // A reset that moves a little is the same window, ending at the later.
    out.back().reset = std::max(out.back().reset, *w->reset);
  }
  for (Session& session : out) {
    // The summary's own count, over this window alone.
    session.secondsAtLimit =
        limitEpisodes(samples, WindowKind::FiveHour, session.start, std::min(session.reset, to))
            .seconds;
  }
  return out;
}

namespace {

// The status bars' line for a pane too small for more: with the resets
// when they fit, else the figures alone.
Line tinyLine(const FrameInput& in, int columns) {
  const RenderOptions& r = in.render;
  std::vector<std::string> tries = {shown(statusLine(in.shown, r, LineMarkup::Plain, r.pace), r),
                                    shown(statusLine(in.shown, r, LineMarkup::Plain), r)};
  if (in.shown.fresh) {
    std::string figures;
    for (WindowKind kind : kWindowKinds) {
      const WindowShown& w = windowShown(in.shown, kind);
      if (!w.present) continue;
      if (!figures.empty()) figures += " ";
      figures +=
          std::string(shortName(kind)) + " " +
          (w.expired ? "reset" : percent(r.remaining ? remainingOf(w.utilization) : w.utilization));
    }
    tries.push_back(r.remaining ? figures + " left" : figures);
  }
  std::string text = tries.back();
  for (const std::string& t : tries) {
    if (columnsOf(t) <= static_cast<std::size_t>(columns)) {
      text = t;
      break;
    }
  }
  Line line;
  add(line, std::move(text), Tone::Plain, highestLevel(in.shown, r));
  return line;
}

}  // namespace

Frame renderFrame(const FrameInput& in, int columns, int rows) {
  Frame f;
  if (columns <= 0 || rows <= 0) return f;
  std::vector<Line> lines;
  if (columns < 20 || rows < 3) {
    lines.push_back(tinyLine(in, columns));
  } else {
    lines = fitted(in, columns, rows);
    if (in.help) overlayHelp(lines, in.render, columns);
  }
  for (Line& line : lines) f.lines.push_back(cutLine(std::move(line), columns));
  return f;
}

std::string frameText(const Frame& frame) {
  std::string out;
  for (const Line& line : frame.lines) {
    std::string text;
    for (const Span& s : line) text += s.text;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text + "\n";
  }
  return out;
}
