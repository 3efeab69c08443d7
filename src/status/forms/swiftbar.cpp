#include "status/forms/swiftbar.h"

#include <optional>
#include <utility>
#include <vector>

#include "status/forms/line.h"

namespace {

// A menu line's text must not end early at "|" or at a line break.
std::string menuText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') {
      out += "\u00a6";  // broken bar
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

std::string swiftbarWindowLine(const WindowShown& w, std::string_view name, Instant now) {
  std::string line(name);
  line += ": ";
  if (!w.present) return line + "not reported\n";
  if (w.expired) {
    return line + "reset at " + localTime(*w.resetInstant, now) +
           ", new figure on the next request\n";
  }
  line += percent(w.utilization);
  if (w.resetInstant) {
    line +=
        ", resets " + localTime(*w.resetInstant, now) + " (in " + formatDuration(w.resetsIn) + ")";
  } else if (!w.resetsAt.empty()) {
    line += ", resets " + menuText(w.resetsAt);
  }
  line += "\n";
  if (w.pace.runsOutAt) {
    line += "at this pace: limit at " + localTime(*w.pace.runsOutAt, now) + "\n";
  } else if (w.pace.projected) {
    line += "on pace for " + percent(*w.pace.projected) + " at the reset\n";
  }
  return line;
}

}  // namespace

std::string renderSwiftbar(const Shown& s, const StatusView& view, const RenderOptions& options,
                           Instant now) {
  std::string out = menuText(statusLine(s, nullptr)) + "\n---\n";
  if (s.fresh) {
    for (std::size_t i = 0; i < s.windows.size(); ++i) {
      out += swiftbarWindowLine(s.windows[i], kLongNames[i], now);
    }
    out += std::string("Extra usage: ") + (s.fresh->ExtraUsage.Enabled ? "on" : "off") + "\n";
    out += "Fetched " + localTime(fetchedInstant(*s.fresh), now) + " (" + formatDuration(s.age) +
           " ago)\n";
  } else {
    out += "No figures yet\n";
  }
  if (s.failed) {
    out += "Error: " + menuText(s.failed->Error) + " | emojize=false\n";
  }
  if (!view.CacheError.empty()) {
    out += "Cache: " + menuText(view.CacheError) + " | emojize=false\n";
  }
  out += "---\n";
  out += refreshItem(options.refresh);
  return out;
}
