#include "status/forms/i3blocks.h"

#include "status/forms/bar_markup.h"
#include "status/forms/line.h"

std::string renderI3blocks(const Shown& s, const RenderOptions& options) {
  std::string full = statusLine(s, options, LineMarkup::Plain, options.pace);
  // The short text has room for one window: the five-hour one, or under
  // -show ...,binding the one that stops the user first.
  const WindowKind kind = options.binding && s.binding ? *s.binding : WindowKind::FiveHour;
  const WindowShown& first = windowShown(s, kind);
  std::string shortText = s.fresh && first.present
                              ? pacedWindowText(first, shortName(kind), options, options.pace)
                              : full;
  return i3blocksLines(full, shortText, levelHex(highestLevel(s, options), options.palette));
}

// Urgent by the figure used, never a projection: a forecast is no emergency.
bool i3blocksUrgent(const Shown& s, const RenderOptions& options) {
  return highestUsedLevel(s, options) == Level::Crit;
}
