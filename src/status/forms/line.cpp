/*
 * Builds the one-line status shared by plain, tmux, polybar and the Pango forms. pacedWindowText
 * makes one window's text and may add a projection or "limit reached". windowPart wraps that text
 * in the markup's colour and escapes. statusLine joins the present windows with the separator,
 * putting the seven-day window first when it binds. When the newest attempt failed, it then adds
 * the status and the age. The cache notes always come last. Raw status text passes through
 * escaped, which picks the same escape as the window text.
 */
#include "status/forms/line.h"

#include "status/forms/bar_markup.h"

namespace {

// The order used only when -show ...,binding finds the seven-day window binding; otherwise
// kWindowKinds sets the order.
constexpr WindowKind kWeekFirst[] = {WindowKind::SevenDay, WindowKind::FiveHour};

// tmux reads "#" as the start of a format or style in what #() prints.
std::string tmuxEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    // Each "#" is doubled, so "a#b" prints as "a##b" and tmux shows a single "#".
    if (c == '#') out += '#';
  }
  return out;
}

std::string escaped(std::string_view text, LineMarkup markup) {
  switch (markup) {
    case LineMarkup::Plain:
      break;
    case LineMarkup::Tmux:
      return tmuxEscaped(text);
    case LineMarkup::Polybar:
      return polybarText(text);
    case LineMarkup::Pango:
      return markupEscaped(text);
  }
  // Plain text needs no escape and falls through to a copy.
  return std::string(text);
}

std::string windowPart(const WindowShown& w, std::string_view name, const RenderOptions& options,
                       LineMarkup markup, bool withPace) {
  std::string text = pacedWindowText(w, name, options, withPace);
  switch (markup) {
    case LineMarkup::Plain:
      break;
    case LineMarkup::Tmux: {
      const Level level = windowLevel(w, options);
      const std::string_view colour = levelHex(level, options.palette);
      // An empty colour, as for the ok level when the palette leaves ok empty, writes no style at
      // all, only the escaped text.
      if (colour.empty()) return tmuxEscaped(text);
      // Bold as well at -crit, so the level shows without telling colours apart.
      const bool bold = level == Level::Crit;
      // With colour C at crit this gives "#[fg=C,bold]" + text + "#[fg=default,nobold]". The
      // closing tag undoes only what the opening one set.
      return "#[fg=" + std::string(colour) + (bold ? ",bold]" : "]") + tmuxEscaped(text) +
             (bold ? "#[fg=default,nobold]" : "#[fg=default]");
    }
    case LineMarkup::Polybar:
      return polybarColoured(text, levelHex(windowLevel(w, options), options.palette));
    case LineMarkup::Pango: {
      const std::string_view colour = levelHex(windowLevel(w, options), options.palette);
      if (colour.empty()) return markupEscaped(text);
      return "<span color=\"" + std::string(colour) + "\">" + markupEscaped(text) + "</span>";
    }
  }
  return text;
}

// Every call asks when no directory can hold the cache, and a fresh answer
// may miss the history: the line says so.
std::string noCacheNote(const Shown& s, const RenderOptions& options) {
  std::string note;
  // Each note begins with the separator, so it can follow the status or the last window alike.
  if (s.noCache) note += std::string(separator(options)) + "no cache";
  if (s.historyUnwritten) note += std::string(separator(options)) + "history not written";
  return note;
}

}  // namespace

std::string pacedWindowText(const WindowShown& w, std::string_view name,
                            const RenderOptions& options, bool withPace) {
  std::string text = windowText(w, name, options.remaining);
  // At the limit the phrase replaces the arrow, so the two never appear together.
  if (withPace && limitReached(w)) {
    text += " limit reached";
  } else if (std::optional<std::int64_t> projected = withPace ? drawnProjection(w) : std::nullopt) {
    // The arrow falls back to "->" when the locale is not UTF-8.
    text += options.ascii ? " ->" : " \u2192";
    text += figureText(*projected, options.remaining);
  }
  return text;
}

std::string statusLine(const Shown& s, const RenderOptions& options, LineMarkup markup,
                       bool withPace) {
  // Without fresh figures the line is only the status, escaped for the markup, plus the notes.
  if (!s.fresh) return escaped(s.status, markup) + noCacheNote(s, options);
  std::string line;
  // Under -show ...,binding the window that stops the user first leads.
  const bool weekFirst = options.binding && s.binding == WindowKind::SevenDay;
  for (WindowKind kind : weekFirst ? kWeekFirst : kWindowKinds) {
    const WindowShown& w = windowShown(s, kind);
    // Absent windows are skipped without a separator, so no empty slot appears between parts.
    if (!w.present) continue;
    if (!line.empty()) line += separator(options);
    line += windowPart(w, shortName(kind), options, markup, withPace);
  }
  if (line.empty()) line = "no usage windows";
  // Stale figures are followed by the failure's status and their age, so they are not read as
  // current.
  if (s.failed) {
    line += separator(options);
    line += escaped(s.status, markup);
    line += separator(options);
    line += formatAge(s.age) + " old";
  }
  return line + noCacheNote(s, options);
}
