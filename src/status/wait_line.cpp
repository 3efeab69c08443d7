/*
 * Turns a WaitDecision into the one status line -wait shows, with one wording per hold, and builds
 * the terminal bytes that redraw or erase it in place. Glyphs are made ASCII last, so every
 * wording is converted alike, and a Free hold yields an empty line.
 */
#include "status/wait_line.h"

#include <string_view>

#include "status/forms/shown.h"
#include "status/forms/wording.h"
#include "status/os/platform.h"

namespace {

std::string_view windowWord(WindowKind kind) {
  return kind == WindowKind::FiveHour ? "5-hour" : "7-day";
}

// "in 8s, backing off", or "now" once the moment has come.
std::string whenAsked(Instant until, NextRequestReason why, Instant now) {
  // A moment already passed reads "now" rather than "in 0s".
  const std::int64_t left = secondsBetween(now, until);
  if (left <= 0) return "now";
  return "in " + formatDuration(left) + std::string(nextRequestNote(why));
}

std::string heldLine(const WaitDecision& d, Instant now, const RenderOptions& render) {
  // The countdown runs to the reset itself, not to `until`, which lies a little after it.
  return "waiting for the " + std::string(windowWord(d.window)) + " reset at " +
         localTime(d.resetAt, now) + ", in " + formatDuration(secondsBetween(now, d.resetAt)) +
         std::string(separator(render)) +
         (render.remaining ? figureText(d.utilization, true) : percent(d.utilization) + " used");
}

std::string newFiguresLine(const WaitDecision& d, const StatusView& view, Instant now) {
  const std::string name(windowWord(d.window));
  // Only LastFresh is looked at: a window whose reset has passed says so, and otherwise the line
  // gives the level and says the reset is not known.
  const Usage* figures = view.LastFresh ? &*view.LastFresh : nullptr;
  const std::optional<Window>& window =
      figures == nullptr
          ? std::nullopt
          : (d.window == WindowKind::FiveHour ? figures->FiveHour : figures->SevenDay);
  const bool resetPassed = window && showWindow(window, now).expired;
  std::string text = resetPassed ? "the " + name + " window has reset: asking for its figures "
                                 : "the " + name + " window stands at " + percent(d.utilization) +
                                       ", its reset not known: asking again ";
  return text + whenAsked(d.until, d.why, now);
}

std::string noFiguresLine(const WaitDecision& d, const StatusView& view, Instant now,
                          const RenderOptions& render) {
  std::string text = "no figures yet";
  if (view.Latest && view.Latest->Stale && !view.Latest->Error.empty()) {
    text += ": " + failureText(view.Latest->Error, hasKeychain());
  }
  return text + std::string(separator(render)) + "asking " + whenAsked(d.until, d.why, now);
}

}  // namespace

std::string waitLine(const WaitDecision& d, const StatusView& view, Instant now,
                     const RenderOptions& render) {
  std::string line;
  switch (d.hold) {
    case WaitHold::Window:
      line = heldLine(d, now, render);
      break;
    case WaitHold::NewFigures:
      line = newFiguresLine(d, view, now);
      break;
    case WaitHold::NoFigures:
      line = noFiguresLine(d, view, now, render);
      break;
    case WaitHold::Free:
      break;
  }
  return render.ascii ? asciiGlyphs(line) : line;
}

std::string redrawnLine(const std::string& line, std::size_t columns) {
  std::string shown;
  std::size_t glyphs = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    // A glyph starts at every byte that does not continue a UTF-8 sequence.
    if ((byte & 0xC0) != 0x80 && columns > 0 && ++glyphs >= columns) break;
    shown += line[i];
  }
  return "\r" + shown + "\x1b[K";
}

std::string erasedLine() { return "\r\x1b[K"; }
