#include "status/forms/swiftbar.h"

#include <optional>
#include <utility>
#include <vector>

#include "core/text.h"
#include "status/forms/config_marker.h"
#include "status/forms/line.h"

namespace {

// A menu line's text must not end early at "|" or at a line break.
std::string menuText(std::string_view text, bool ascii) {
  std::string out;
  for (char c : text) {
    if (c == '|') {
      out += ascii ? "/" : "\u00a6";  // broken bar
    } else if (c == '\n' || c == '\r' || c == '\t') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// A parameter value for the menu's bash= and paramN=, or nothing when the
// text cannot be passed intact: bare when it holds only plain characters,
// else quoted with whichever quote it does not contain.
std::optional<std::string> menuParameter(std::string_view value) {
  if (value.empty()) return std::nullopt;
  bool plain = true, hasDouble = false, hasSingle = false, hasBackslash = false;
  for (char c : value) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '|') return std::nullopt;
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("/._-+,:@%~").find(c) != std::string_view::npos;
    plain = plain && safe;
    hasDouble = hasDouble || c == '"';
    hasSingle = hasSingle || c == '\'';
    hasBackslash = hasBackslash || c == '\\';
  }
  if (plain) return std::string(value);
  // Built in place: GCC 12 at -O3 takes "x" + string + "x" for an
  // overlapping copy (-Wrestrict).
  auto wrapped = [&](char mark) {
    std::string out(1, mark);
    out.append(value);
    out += mark;
    return out;
  };
  if (!hasDouble && !hasBackslash) return wrapped('"');
  if (!hasSingle) return wrapped('\'');
  return std::nullopt;
}

std::string refreshItem(const RefreshCommand& refresh) {
  constexpr std::string_view kUnavailable =
      "Refresh unavailable: a path cannot be passed to the menu bar | color=gray\n";
  std::optional<std::string> self = menuParameter(refresh.self);
  if (!self) return std::string(kUnavailable);
  std::vector<std::string> params = {"-refresh"};
  for (const auto& [flag, value] :
       {std::pair{"-cache-dir", &refresh.cacheDir}, std::pair{"-program", &refresh.program}}) {
    if (value->empty()) continue;
    std::optional<std::string> quoted = menuParameter(*value);
    if (!quoted) return std::string(kUnavailable);
    params.push_back(flag);
    params.push_back(*quoted);
  }
  std::string line = "Refresh | bash=" + *self;
  for (std::size_t i = 0; i < params.size(); ++i) {
    line += " param" + std::to_string(i + 1) + "=" + params[i];
  }
  return line + " terminal=false refresh=true\n";
}

std::string windowLine(const WindowShown& w, std::string_view name, bool remaining, Instant now) {
  std::string line(name);
  line += ": ";
  if (!w.present) return line + "not reported";
  if (w.expired) {
    return line + "reset at " + localTime(*w.resetInstant, now) +
           ", new figure on the next request";
  }
  line += figureText(w.utilization, remaining);
  if (w.resetInstant) {
    line +=
        ", resets " + localTime(*w.resetInstant, now) + " (in " + formatDuration(w.resetsIn) + ")";
  } else if (!w.resetsAt.empty()) {
    line += ", resets " + w.resetsAt;
  }
  if (!w.previousResetsAt.empty()) line += ", moved from " + previousResetText(w, now);
  return line;
}

// Under a window: where its pace takes it, when there is one. The pace is
// as of the figures' fetch, so a run-out it put before now has likely come.
std::optional<std::string> paceLine(const WindowShown& w, bool remaining, Instant now) {
  if (!hasFigure(w)) return std::nullopt;
  if (limitReached(w)) {
    if (!w.resetInstant) return "limit reached";
    return "limit reached until " + localTime(*w.resetInstant, now);
  }
  if (w.pace.runsOutAt && *w.pace.runsOutAt <= now) {
    return "limit likely reached at " + localTime(*w.pace.runsOutAt, now);
  }
  if (w.pace.runsOutAt) return "at this pace: limit at " + localTime(*w.pace.runsOutAt, now);
  if (w.pace.projected) {
    return "on pace for " + figureText(*w.pace.projected, remaining) + rangeText(w, remaining) +
           " at the reset";
  }
  return std::nullopt;
}

// Under a window's pace: the rate that lasts until its reset.
std::optional<std::string> affordableLine(const WindowShown& w, WindowKind kind, Instant now) {
  if (!w.affordable || !w.resetInstant) return std::nullopt;
  return "up to " + rateText(*w.affordable, kind) + " lasts until " +
         localTime(*w.resetInstant, now);
}

// After the week: how many full five-hour windows it still holds, when the
// history has taught it, and why not when it has not.
std::optional<std::string> sessionsLine(const Shown& s) {
  if (!s.sessionsRead) return std::nullopt;
  if (!s.sessionsLeft) return "5-hour sessions left this week: not enough history yet";
  std::string line = sessionsLeftText(*s.sessionsLeft);
  line[0] = static_cast<char>(line[0] - 'a' + 'A');
  return line;
}

}  // namespace

std::vector<DropdownLine> dropdownLines(const Shown& s, const StatusView& view,
                                        const RenderOptions& options, Instant now) {
  std::vector<DropdownLine> lines;
  if (s.fresh) {
    for (WindowKind kind : kWindowKinds) {
      const WindowShown& w = windowShown(s, kind);
      lines.push_back({windowLine(w, longName(kind), options.remaining, now)});
      if (std::optional<std::string> pace = paceLine(w, options.remaining, now)) {
        lines.push_back({std::move(*pace)});
        if (w.pace.projected && w.pace.source == PaceSource::Week) {
          lines.push_back({"pace from your week"});
        }
      }
      if (std::optional<std::string> rate = affordableLine(w, kind, now)) {
        lines.push_back({std::move(*rate)});
      }
    }
    if (std::optional<std::string> sessions = sessionsLine(s)) {
      lines.push_back({std::move(*sessions)});
    }
    lines.push_back({std::string("Extra usage: ") + (s.fresh->ExtraUsage.Enabled ? "on" : "off")});
    lines.push_back({"Fetched " + localTime(fetchedInstant(*s.fresh), now) + " (" +
                     formatAge(s.age) + " ago)"});
  } else {
    lines.push_back({"No figures yet"});
  }
  if (s.failed) lines.push_back({"Error: " + s.error, true});
  if (std::string problems = problemsText(view); !problems.empty()) {
    lines.push_back({"Cache: " + problems, true});
  }
  if (options.ascii) {
    for (DropdownLine& line : lines) line.text = asciiGlyphs(line.text);
  }
  return lines;
}

std::string renderSwiftbar(const Shown& s, const StatusView& view, const RenderOptions& options,
                           Instant now) {
  // With -pace the projections that colour it are drawn in it too.
  std::string out =
      menuText(statusLine(s, options, LineMarkup::Plain, options.pace), options.ascii);
  // The title takes the colour of the higher window, as the bars do.
  if (std::string_view colour = levelHex(highestLevel(s, options), options.palette);
      !colour.empty()) {
    out += " | color=";
    out += colour;
  }
  out += "\n---\n";
  for (const DropdownLine& line : dropdownLines(s, view, options, now)) {
    out += menuText(line.text, options.ascii);
    out += line.outside ? " | emojize=false\n" : "\n";
  }
  out += "---\n";
  out += refreshItem(options.refresh);
  return out;
}

std::string swiftbarConfigMarker(std::string_view fault, const RenderOptions& options) {
  // The fault names a file: the menu shows it as it stands.
  return std::string(kConfigErrorMarker) +
         " | color=" + std::string(levelHex(Level::Crit, options.palette)) + "\n---\n" +
         menuText(visibleText(fault), options.ascii) + " | emojize=false\n";
}
