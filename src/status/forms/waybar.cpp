#include "status/forms/waybar.h"

#include <algorithm>
#include <optional>

#include "status/forms/bar_markup.h"
#include "status/forms/line.h"
#include "status/forms/swiftbar.h"

std::string renderWaybar(const Shown& s, const StatusView& view, const RenderOptions& options,
                         Instant now) {
  WaybarFields f;
  // Its stylesheet colours the module by class; -colors colours each window.
  f.text = options.colorsGiven
               ? statusLine(s, options, LineMarkup::Pango, options.pace)
               : markupEscaped(statusLine(s, options, LineMarkup::Plain, options.pace));
  for (const DropdownLine& line : dropdownLines(s, view, options, now)) {
    if (!f.tooltip.empty()) f.tooltip += '\n';
    f.tooltip += markupEscaped(line.text);
  }
  // The level of the figures used, never of a projection, and "stale" beside
  // it: old figures at 96% are still red. Without figures there is no level.
  if (s.fresh) {
    f.alt = std::string(levelWord(highestUsedLevel(s, options)));
    f.cssClasses.push_back(f.alt);
  } else {
    f.alt = "stale";
  }
  if (s.fresh == nullptr || s.failed != nullptr) f.cssClasses.push_back("stale");
  // The figure that matters most: the higher use, or under -show remaining
  // the smaller rest.
  std::optional<std::int64_t> highest;
  for (const WindowShown& w : s.windows) {
    if (hasFigure(w)) highest = std::max(highest.value_or(w.utilization), w.utilization);
  }
  if (highest) f.percentage = options.remaining ? remainingOf(*highest) : *highest;
  return waybarLine(f);
}
