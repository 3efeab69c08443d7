#include "status/forms/line.h"

namespace {

// tmux reads "#" as the start of a format or style in what #() prints.
std::string tmuxEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '#') out += '#';
  }
  return out;
}

}  // namespace

std::string statusLine(const Shown& s, const RenderOptions* tmuxStyles, bool withPace) {
  if (!s.fresh) return tmuxStyles ? tmuxEscaped(s.status) : s.status;
  std::string line;
  for (std::size_t i = 0; i < s.windows.size(); ++i) {
    const WindowShown& w = s.windows[i];
    if (!w.present) continue;
    if (!line.empty()) line += kSeparator;
    std::string text = windowText(w, kShortNames[i]);
    if (withPace && hasFigure(w) && w.pace.projected) {
      text += " \u2192" + percent(*w.pace.projected);
    }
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
