#include "status/formats.h"

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "core/json_writer.h"
#include "record/failures.h"
#include "record/usage_json.h"

namespace {

constexpr std::string_view kSeparator = " \u00b7 ";  // a middle dot between the parts

struct FieldName {
  std::string_view name;
  TemplateField field;
};

constexpr std::array<FieldName, 6> kFields = {{
    {"five_hour", TemplateField::FiveHour},
    {"five_hour_reset", TemplateField::FiveHourReset},
    {"seven_day", TemplateField::SevenDay},
    {"seven_day_reset", TemplateField::SevenDayReset},
    {"age", TemplateField::Age},
    {"status", TemplateField::Status},
}};

std::optional<TemplateField> fieldNamed(std::string_view name) {
  for (const FieldName& f : kFields) {
    if (f.name == name) return f.field;
  }
  return std::nullopt;
}

void appendLiteral(std::vector<TemplatePiece>& pieces, char c) {
  if (pieces.empty() || pieces.back().isField) pieces.push_back(TemplatePiece{});
  pieces.back().text += c;
}

Result<OutputFormat> parseTemplate(std::string_view text) {
  OutputFormat format{FormatKind::Template, {}};
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '}') {
      if (i + 1 < text.size() && text[i + 1] == '}') {
        appendLiteral(format.pieces, '}');
        i += 2;
        continue;
      }
      return Failure{"template has a \"}\" without its \"{\" (write \"}}\" for a brace)"};
    }
    if (c != '{') {
      appendLiteral(format.pieces, c);
      ++i;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '{') {
      appendLiteral(format.pieces, '{');
      i += 2;
      continue;
    }
    std::size_t close = text.find('}', i + 1);
    if (close == std::string_view::npos) {
      return Failure{"template has a \"{\" without its \"}\" (write \"{{\" for a brace)"};
    }
    std::string_view name = text.substr(i + 1, close - i - 1);
    std::optional<TemplateField> field = fieldNamed(name);
    if (!field) {
      std::string known;
      for (const FieldName& f : kFields) {
        known += known.empty() ? "{" : ", {";
        known += f.name;
        known += '}';
      }
      return Failure{"unknown template field {" + std::string(name) + "} (fields: " + known + ")"};
    }
    format.pieces.push_back(TemplatePiece{true, *field, {}});
    i = close + 1;
  }
  return format;
}

// One window as it is shown now.
struct WindowShown {
  bool present = false;  // the record has the window
  std::int64_t utilization = 0;
  std::string resetsAt;
  std::optional<Instant> resetInstant;  // absent when resets_at is not a date
  bool expired = false;                 // its reset has passed: the figure no longer holds
  std::int64_t resetsIn = 0;            // seconds, 0 once passed
};

WindowShown showWindow(const std::optional<Window>& window, Instant now) {
  WindowShown w;
  if (!window) return w;
  w.present = true;
  w.utilization = window->Utilization;
  w.resetsAt = window->ResetsAt;
  w.resetInstant = parseRFC3339(window->ResetsAt);
  if (w.resetInstant) {
    w.expired = *w.resetInstant <= now;
    w.resetsIn = w.expired ? 0 : secondsBetween(now, *w.resetInstant);
  }
  return w;
}

bool hasFigure(const WindowShown& w) { return w.present && !w.expired; }

// The few words a status bar has room for, from a failed attempt's text.
std::string shortStatus(const Usage& failed, Instant now) {
  long status = 0;
  switch (classifyFailure(failed.Error, &status)) {
    case FailureKind::SignIn:
      return "sign in";
    case FailureKind::TokenExpired:
      return "token expired";
    case FailureKind::RateLimited: {
      // Counted as elapsed time so that no delay, however long, overflows;
      // an attempt stamped in the future has only just been made.
      std::int64_t elapsed = secondsBetween(fetchedInstant(failed), now);
      std::int64_t left = failed.RetryAfter - (elapsed > 0 ? elapsed : 0);
      if (failed.RetryAfter <= 0 || left <= 0) return "rate limited";
      return "rate limited, retry in " + formatDuration(left);
    }
    case FailureKind::Offline:
      return "offline";
    case FailureKind::TimedOut:
      return "timed out";
    case FailureKind::BadAnswer:
      return "bad answer";
    case FailureKind::HttpStatus:
      return "HTTP " + std::to_string(status);
    case FailureKind::CannotRun:
      return "cannot run zentor-usage";
    case FailureKind::ChildFailed:
      return "zentor-usage failed";
    case FailureKind::Unknown:
      break;
  }
  return "error";
}

// Everything the forms show, decided once.
struct Shown {
  const Usage* fresh = nullptr;        // the figures shown, when there are any
  const Usage* failed = nullptr;       // the newest attempt, when it failed
  std::array<WindowShown, 2> windows;  // five-hour, seven-day
  std::int64_t age = 0;                // seconds since `fresh` was fetched
  std::string status;                  // empty when the figures are current
};

Shown decide(const StatusView& view, Instant now) {
  Shown s;
  if (view.LastFresh && !view.LastFresh->Stale) {
    s.fresh = &*view.LastFresh;
  } else if (view.Latest && !view.Latest->Stale) {
    s.fresh = &*view.Latest;
  }
  if (view.Latest && view.Latest->Stale) s.failed = &*view.Latest;
  if (s.fresh) {
    s.windows = {showWindow(s.fresh->FiveHour, now), showWindow(s.fresh->SevenDay, now)};
    std::int64_t age = secondsBetween(fetchedInstant(*s.fresh), now);
    s.age = age > 0 ? age : 0;  // a clock set back makes no negative age
  }
  if (s.failed) {
    s.status = shortStatus(*s.failed, now);
  } else if (!s.fresh) {
    s.status = "no figures yet";
  }
  return s;
}

constexpr std::array<std::string_view, 2> kShortNames = {"5h", "7d"};
constexpr std::array<std::string_view, 2> kLongNames = {"5-hour window", "7-day window"};

std::string percent(std::int64_t utilization) { return std::to_string(utilization) + "%"; }

// "5h 42% 2h13m", or "5h reset" once its reset has passed.
std::string windowText(const WindowShown& w, std::string_view name) {
  std::string text(name);
  if (w.expired) return text + " reset";
  text += ' ';
  text += percent(w.utilization);
  if (w.resetInstant) {
    text += ' ';
    text += formatDuration(w.resetsIn);
  }
  return text;
}

std::string_view levelColour(const WindowShown& w, const RenderOptions& options) {
  if (!hasFigure(w)) return {};
  if (w.utilization >= options.crit) return "red";
  if (w.utilization >= options.warn) return "yellow";
  return {};
}

// tmux reads "#" as the start of a format or style in what #() prints.
std::string tmuxEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '#') out += '#';
  }
  return out;
}

// The status line of plain and tmux: the windows, then, when the newest
// attempt failed, its short status and the age of the figures.
std::string statusLine(const Shown& s, const RenderOptions* tmuxStyles) {
  if (!s.fresh) return tmuxStyles ? tmuxEscaped(s.status) : s.status;
  std::string line;
  for (std::size_t i = 0; i < s.windows.size(); ++i) {
    const WindowShown& w = s.windows[i];
    if (!w.present) continue;
    if (!line.empty()) line += kSeparator;
    std::string text = windowText(w, kShortNames[i]);
    std::string_view colour = tmuxStyles ? levelColour(w, *tmuxStyles) : std::string_view();
    if (colour.empty()) {
      line += tmuxStyles ? tmuxEscaped(text) : text;
    } else {
      line += "#[fg=" + std::string(colour) + "]" + tmuxEscaped(text) + "#[fg=default]";
    }
  }
  if (line.empty()) line = "no usage windows";
  if (s.failed) {
    line += kSeparator;
    line += tmuxStyles ? tmuxEscaped(s.status) : s.status;
    line += kSeparator;
    line += formatDuration(s.age) + " old";
  }
  return line;
}

// The clock time alone when it falls today, else with the day.
std::string localTime(Instant t, Instant now) {
  std::time_t when = static_cast<std::time_t>(t.seconds);
  std::time_t today = static_cast<std::time_t>(now.seconds);
  std::tm local{}, nowLocal{};
  if (localtime_r(&when, &local) == nullptr || localtime_r(&today, &nowLocal) == nullptr) {
    return formatTimestamp(t);
  }
  bool sameDay = local.tm_year == nowLocal.tm_year && local.tm_yday == nowLocal.tm_yday;
  char buf[64];
  const char* pattern = sameDay ? "%H:%M" : "%a %d %b %H:%M";
  if (std::strftime(buf, sizeof buf, pattern, &local) == 0) return formatTimestamp(t);
  return buf;
}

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
  return line + "\n";
}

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

void writeWindow(JsonWriter& w, const WindowShown& window) {
  if (!window.present) {
    writeNull(w);
    return;
  }
  beginObject(w);
  writeWindowMembers(w, Window{window.utilization, window.resetsAt});
  memberName(w, "resets_in");
  if (window.resetInstant) {
    writeInt(w, window.resetsIn);
  } else {
    writeNull(w);
  }
  memberName(w, "expired");
  writeBool(w, window.expired);
  endObject(w);
}

std::string renderJson(const Shown& s, const StatusView& view) {
  JsonWriter w;
  beginObject(w);
  memberName(w, "five_hour");
  writeWindow(w, s.windows[0]);
  memberName(w, "seven_day");
  writeWindow(w, s.windows[1]);
  memberName(w, "extra_usage");
  beginObject(w);
  memberName(w, "enabled");
  writeBool(w, s.fresh && s.fresh->ExtraUsage.Enabled);
  endObject(w);
  memberName(w, "fetched_at");
  if (s.fresh) {
    writeString(w, s.fresh->FetchedAt);
  } else {
    writeNull(w);
  }
  memberName(w, "age");
  if (s.fresh) {
    writeInt(w, s.age);
  } else {
    writeNull(w);
  }
  memberName(w, "stale");
  writeBool(w, s.failed != nullptr || s.fresh == nullptr);
  if (s.failed && !s.failed->Error.empty()) {
    memberName(w, "error");
    writeString(w, s.failed->Error);
  }
  memberName(w, "next_request_at");
  writeString(w, formatTimestamp(view.NextRequestAt));
  if (!view.CacheError.empty()) {
    memberName(w, "cache_error");
    writeString(w, view.CacheError);
  }
  endObject(w);
  w.out += '\n';
  return std::move(w.out);
}

std::string templateField(const Shown& s, TemplateField field) {
  auto figure = [&](const WindowShown& w) { return hasFigure(w) ? percent(w.utilization) : ""; };
  auto reset = [&](const WindowShown& w) {
    return hasFigure(w) && w.resetInstant ? formatDuration(w.resetsIn) : "";
  };
  switch (field) {
    case TemplateField::FiveHour:
      return figure(s.windows[0]);
    case TemplateField::FiveHourReset:
      return reset(s.windows[0]);
    case TemplateField::SevenDay:
      return figure(s.windows[1]);
    case TemplateField::SevenDayReset:
      return reset(s.windows[1]);
    case TemplateField::Age:
      return s.fresh ? formatDuration(s.age) : "";
    case TemplateField::Status:
      return s.status;
  }
  return {};
}

}  // namespace

Result<OutputFormat> parseFormat(std::string_view text) {
  if (text.find_first_of("{}") != std::string_view::npos) return parseTemplate(text);
  if (text == "plain") return OutputFormat{FormatKind::Plain, {}};
  if (text == "tmux") return OutputFormat{FormatKind::Tmux, {}};
  if (text == "swiftbar") return OutputFormat{FormatKind::Swiftbar, {}};
  if (text == "json") return OutputFormat{FormatKind::Json, {}};
  return Failure{"not a format (plain, tmux, swiftbar, json, or a template with {fields})"};
}

std::string formatDuration(std::int64_t seconds) {
  constexpr std::int64_t kMinute = 60, kHour = 60 * kMinute, kDay = 24 * kHour;
  if (seconds < 0) seconds = 0;
  auto two = [](std::int64_t major, char majorUnit, std::int64_t minor, char minorUnit) {
    std::string text = std::to_string(major) + majorUnit;
    if (minor != 0) text += std::to_string(minor) + minorUnit;
    return text;
  };
  if (seconds < kMinute) return std::to_string(seconds) + "s";
  if (seconds < kHour) return std::to_string(seconds / kMinute) + "m";
  if (seconds < kDay) return two(seconds / kHour, 'h', seconds % kHour / kMinute, 'm');
  return two(seconds / kDay, 'd', seconds % kDay / kHour, 'h');
}

std::string renderStatus(const StatusView& view, const OutputFormat& format,
                         const RenderOptions& options, Instant now) {
  Shown s = decide(view, now);
  switch (format.kind) {
    case FormatKind::Plain:
      return statusLine(s, nullptr) + "\n";
    case FormatKind::Tmux:
      return statusLine(s, &options) + "\n";
    case FormatKind::Swiftbar:
      return renderSwiftbar(s, view, options, now);
    case FormatKind::Json:
      return renderJson(s, view);
    case FormatKind::Template: {
      std::string out;
      for (const TemplatePiece& piece : format.pieces) {
        out += piece.isField ? templateField(s, piece.field) : piece.text;
      }
      return out + "\n";
    }
  }
  return "\n";
}
