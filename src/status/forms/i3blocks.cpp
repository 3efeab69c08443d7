#include "status/forms/i3blocks.h"

#include "status/bar_markup.h"
#include "status/forms/line.h"

std::string renderI3blocks(const Shown& s, const RenderOptions& options) {
  std::string full = statusLine(s, options, LineMarkup::Plain, options.pace);
  const WindowShown& fiveHour = s.windows[0];
  std::string shortText =
      s.fresh && fiveHour.present ? windowText(fiveHour, kShortNames[0], options.remaining) : full;
  return i3blocksLines(full, shortText, levelHex(highestLevel(s, options)));
}

bool i3blocksUrgent(const Shown& s, const RenderOptions& options) {
  return highestLevel(s, options) == Level::Crit;
}
