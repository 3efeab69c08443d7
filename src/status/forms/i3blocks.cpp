#include "status/forms/i3blocks.h"

#include "status/forms/bar_markup.h"
#include "status/forms/line.h"

std::string renderI3blocks(const Shown& s, const RenderOptions& options) {
  std::string full = statusLine(s, options, LineMarkup::Plain, options.pace);
  const WindowShown& fiveHour = windowShown(s, WindowKind::FiveHour);
  std::string shortText =
      s.fresh && fiveHour.present
          ? pacedWindowText(fiveHour, shortName(WindowKind::FiveHour), options, options.pace)
          : full;
  return i3blocksLines(full, shortText, levelHex(highestLevel(s, options), options.palette));
}

// Urgent by the figure used, never a projection: a forecast is no emergency.
bool i3blocksUrgent(const Shown& s, const RenderOptions& options) {
  return highestUsedLevel(s, options) == Level::Crit;
}
