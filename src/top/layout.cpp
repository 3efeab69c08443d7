#include "top/layout.h"

#include <algorithm>
#include <array>

#include "status/forms/line.h"
#include "status/history/holding.h"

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

// Cuts a text to `columns`, never inside a character.
std::string cut(std::string_view text, std::size_t columns) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == columns) {
      return std::string(text.substr(0, i));
    }
  }
  return std::string(text);
}

Line cutLine(Line line, std::size_t columns) {
  Line out;
  std::size_t left = columns;
  for (Span& s : line) {
    if (left == 0) break;
    const std::size_t n = columnsOf(s.text);
    if (n > left) s.text = cut(s.text, left);
    left -= std::min(n, left);
    out.push_back(std::move(s));
  }
  return out;
}

Line padded(Line line, std::size_t columns) {
  const std::size_t n = lineColumns(line);
  if (n < columns) add(line, std::string(columns - n, ' '));
  return line;
}

std::string inText(std::int64_t seconds) { return "in " + formatDuration(seconds); }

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
  Line line;
  if (s.failed || !s.fresh) {
    // Why the figures are stale comes first, then when it tries again.
    add(line, shown(s.status, r), Tone::Bold, Level::Warn);
    add(line, sep + (s.fresh ? "retrying " : "next request ") + next);
    if (s.fresh) add(line, sep + "figures from " + fetched);
  } else {
    add(line, "fetched " + fetched + sep + "next request " + next);
  }
  return line;
}

Line gaugeLine(const WindowShown& w, const RenderOptions& r, int width) {
  const std::optional<std::int64_t> projection = r.pace ? drawnProjection(w) : std::nullopt;
  const GaugeCells g = gaugeCells(width, hasFigure(w) ? w.utilization : 0, projection);
  const Level level = windowLevel(w, r);
  Line line;
  add(line, repeated(r.ascii ? "#" : "█", g.used), Tone::Gauge, level);
  add(line, repeated(r.ascii ? "+" : "▓", g.projected), Tone::Projection, level);
  add(line, repeated(r.ascii ? "." : "░", g.empty), Tone::Dim);
  add(line, g.overflow ? (r.ascii ? ">" : "▶") : " ", Tone::Projection, Level::Crit);
  return line;
}

// The lines beside a window's gauge: its figures, its reset, its pace.
std::vector<Line> windowFacts(const WindowShown& w, const RenderOptions& r, Instant now) {
  const std::string sep(separator(r));
  std::vector<Line> facts(3);
  if (!w.present) {
    add(facts[0], "not reported", Tone::Dim);
    return facts;
  }
  if (w.expired) {
    add(facts[0], "reset " + localTime(*w.resetInstant, now), Tone::Bold);
    add(facts[1], "new figures with the next request", Tone::Dim);
    return facts;
  }
  const Level level = windowLevel(w, r);
  const std::string used = percent(w.utilization) + " used";
  const std::string left = percent(remainingOf(w.utilization)) + " left";
  add(facts[0], r.remaining ? left : used, Tone::Bold, level);
  add(facts[0], sep + (r.remaining ? used : left));
  if (w.stale) add(facts[0], sep + "stale", Tone::Dim);
  if (w.resetInstant) {
    add(facts[1], "resets " + localTime(*w.resetInstant, now) + " (" + inText(w.resetsIn) + ")");
  } else {
    add(facts[1], "resets " + shown(w.resetsAt, r));
  }
  if (limitReached(w)) {
    add(facts[2], "limit reached", Tone::Bold, Level::Crit);
    return facts;
  }
  if (!r.pace) return facts;
  if (const std::optional<std::int64_t> p = drawnProjection(w)) {
    if (w.pace.runsOutAt) {
      add(facts[2], "at this pace: limit at " + localTime(*w.pace.runsOutAt, now), Tone::Bold,
          Level::Crit);
    } else {
      add(facts[2], "on pace for " + percent(*p) + " at the reset");
    }
  } else {
    add(facts[2], w.stale ? "no pace on stale figures" : "too early for a pace", Tone::Dim);
  }
  return facts;
}

// The gauges' width, the same for both windows: what the longest fact
// leaves of the columns; under 20, the facts go under the gauges.
int gaugeWidth(const FrameInput& in, int columns) {
  std::size_t factsWidth = 0;
  for (const WindowShown& w : in.shown.windows) {
    for (const Line& f : windowFacts(w, in.render, in.now)) {
      factsWidth = std::max(factsWidth, lineColumns(f));
    }
  }
  return std::min(60, columns - static_cast<int>(factsWidth) - 3);
}

void windowBlock(std::vector<Line>& lines, const FrameInput& in, int i, int columns, int width) {
  const WindowShown& w = in.shown.windows[i];
  Line title;
  add(title, std::string(longName(kWindowKinds[i])), Tone::Bold);
  std::vector<Line> facts = windowFacts(w, in.render, in.now);
  if (width >= 20) {
    lines.push_back(title);
    for (int k = 0; k < 3; ++k) {
      Line line = k == 0 ? gaugeLine(w, in.render, width) : Line{};
      line = padded(std::move(line), width + 2);
      for (Span& s : facts[k]) line.push_back(s);
      lines.push_back(line);
    }
    return;
  }
  // Narrow: the figures beside the name, the rest under the gauge.
  add(title, "  ");
  for (Span& s : facts[0]) title.push_back(s);
  lines.push_back(title);
  lines.push_back(gaugeLine(w, in.render, std::max(4, columns - 1)));
  for (int k = 1; k < 3; ++k) {
    if (!facts[k].empty()) lines.push_back(facts[k]);
  }
}

std::string rangeText(int days) {
  return days == 1 ? "last 24h" : "last " + std::to_string(days) + " days";
}

void chart(std::vector<Line>& lines, const FrameInput& in, WindowKind kind, int days, int columns,
           int height) {
  const std::int64_t to = in.now.seconds;
  const std::int64_t from = to - days * kDaySeconds;
  const int i = kind == WindowKind::FiveHour ? 0 : 1;
  Line title;
  add(title, std::string(longName(kWindowKinds[i])) + ", " + rangeText(days), Tone::Bold);
  lines.push_back(title);
  std::vector<std::optional<std::int64_t>> values =
      chartColumns(in.history, kind, from, to, columns);
  std::vector<std::string> rows = chartRows(values, height, in.render.ascii);
  for (const std::string& row : rows) {
    // One span a run of columns at the same level, so the chart is coloured
    // like the gauges.
    Line line;
    std::size_t at = 0;
    for (int c = 0; c < columns; ++c) {
      const std::size_t len = (static_cast<unsigned char>(row[at]) < 0x80) ? 1 : 3;
      const std::int64_t v = values[c].value_or(0);
      const Level level = v >= in.render.crit   ? Level::Crit
                          : v >= in.render.warn ? Level::Warn
                                                : Level::Ok;
      if (line.empty() || line.back().level != level) add(line, "", Tone::Gauge, level);
      line.back().text += row.substr(at, len);
      at += len;
    }
    lines.push_back(line);
  }
}

void historyPanel(std::vector<Line>& lines, const FrameInput& in, int columns, int room) {
  // Two charts of a title and `height` rows each, and the summary.
  const int height = std::min(10, (room - 3) / 2);
  if (height < 1) return;
  chart(lines, in, WindowKind::FiveHour, in.rangeDays, columns, height);
  chart(lines, in, WindowKind::SevenDay, std::max(in.rangeDays, 7), columns, height);
  const int days = std::max(in.rangeDays, 7);
  Line summary;
  add(summary, limitSummary(limitEpisodes(in.history, WindowKind::FiveHour,
                                          in.now.seconds - days * kDaySeconds, in.now.seconds),
                            "5-hour", days));
  lines.push_back(summary);
}

Line footer(const RenderOptions& r) {
  Line line;
  const char* keys[][2] = {{"q", "quit"},
                           {"r", "refresh"},
                           {"u", r.remaining ? "used" : "left"},
                           {"p", r.pace ? "no pace" : "pace"},
                           {r.ascii ? "<-/->" : "←/→", "range"},
                           {"?", "help"}};
  for (const auto& k : keys) {
    if (!line.empty()) add(line, "  ");
    add(line, k[0], Tone::Key);
    add(line, std::string(" ") + k[1]);
  }
  return line;
}

void overlayHelp(std::vector<Line>& lines, const RenderOptions& r, int columns) {
  const std::vector<std::string> help = {
      " Keys",
      " q, Esc, Ctrl-C   quit",
      " r                ask now, unless a rate limit's delay runs",
      " u                used or what is left first",
      " p                the pace: projection, colour and text",
      std::string(r.ascii ? " <-/->" : " ←/→") +
          ", 1 7 3 9  the history's range: 1, 7, 30, 90 days",
      " ?                this help; any key closes it",
  };
  std::size_t width = 0;
  for (const std::string& h : help) width = std::max(width, columnsOf(h) + 1);
  width = std::min<std::size_t>(width, columns);
  const std::size_t indent = (columns - width) / 2;
  for (std::size_t k = 0; k < help.size() && k + 1 < lines.size(); ++k) {
    Line& target = lines[k + 1];
    target = cutLine(padded(std::move(target), indent), indent);
    std::string text = cut(help[k], width);
    text += std::string(width - columnsOf(text), ' ');
    target.push_back(Span{std::move(text), Tone::Key, Level::Ok});
  }
}

}  // namespace

std::size_t columnsOf(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

GaugeCells gaugeCells(int width, std::int64_t used, std::optional<std::int64_t> projected) {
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
  if (projected && *projected > used) g.projected = cells(*projected) - g.used;
  g.projected = std::max(g.projected, 0);
  g.empty = width - g.used - g.projected;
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

Frame renderFrame(const FrameInput& in, int columns, int rows) {
  Frame f;
  const RenderOptions& r = in.render;
  if (columns < 20 || rows < 3) {
    // A very small pane: the status bars' line.
    Line line;
    add(line, statusLine(in.shown, r, LineMarkup::Plain, r.pace), Tone::Plain,
        highestLevel(in.shown, r));
    f.lines.push_back(cutLine(std::move(line), columns));
    return f;
  }
  std::vector<Line> lines;
  lines.push_back(header(in));
  if (columns < 40 || rows < 8) {
    for (int i = 0; i < 2; ++i) {
      const WindowShown& w = in.shown.windows[i];
      Line line;
      add(line, shown(pacedWindowText(w, shortName(kWindowKinds[i]), r, r.pace), r), Tone::Plain,
          windowLevel(w, r));
      lines.push_back(line);
    }
  } else {
    // Why the figures are stale, whole: the header has room for a word.
    if (!in.shown.error.empty()) {
      Line failure;
      add(failure, shown(in.shown.error, r), Tone::Plain);
      lines.push_back(failure);
    }
    if (!in.cacheError.empty()) {
      Line problem;
      add(problem, shown(in.cacheError, r), Tone::Dim);
      lines.push_back(problem);
    }
    const int width = gaugeWidth(in, columns);
    // Short screens leave out the blank lines between the parts.
    const bool roomy = rows >= 16;
    for (int i = 0; i < 2; ++i) {
      if (roomy) lines.push_back({});
      windowBlock(lines, in, i, columns, width);
    }
    const int room = rows - static_cast<int>(lines.size()) - 3;
    if (room >= 5) {
      lines.push_back({});
      historyPanel(lines, in, columns, room);
    }
  }
  // The footer and the passing note keep the last lines.
  const std::size_t body = static_cast<std::size_t>(rows) - (in.message.empty() ? 1 : 2);
  if (lines.size() > body) lines.resize(body);
  while (lines.size() < body) lines.push_back({});
  if (!in.message.empty()) {
    Line note;
    add(note, shown(in.message, r), Tone::Bold, Level::Warn);
    lines.push_back(note);
  }
  lines.push_back(footer(r));
  if (in.help) overlayHelp(lines, r, columns);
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
