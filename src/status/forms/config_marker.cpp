/*
 * Builds what each status bar prints when the config file cannot be used. tmux, i3blocks and
 * polybar show only the marker in the palette's crit colour. waybar also puts the fault in its
 * tooltip, made visible and markup-escaped, and uses "error" as both its class and its alt.
 */
#include "status/forms/config_marker.h"

#include "core/text.h"
#include "status/forms/bar_markup.h"
#include "status/forms/shown.h"

namespace {

std::string critColour(const RenderOptions& options) {
  return std::string(levelHex(Level::Crit, options.palette));
}

}  // namespace

// The fault is unused here because tmux has no tooltip, so only the coloured marker and a newline
// are printed.
std::string tmuxConfigMarker(std::string_view, const RenderOptions& options) {
  return "#[fg=" + critColour(options) + ",bold]" + std::string(kConfigErrorMarker) +
         "#[fg=default,nobold]\n";
}

std::string waybarConfigMarker(std::string_view fault, const RenderOptions&) {
  WaybarFields f;
  f.text = std::string(kConfigErrorMarker);
  f.tooltip = markupEscaped(visibleText(fault));
  f.cssClasses = {"error"};
  f.alt = "error";
  return waybarLine(f);
}

std::string i3blocksConfigMarker(std::string_view, const RenderOptions& options) {
  return i3blocksLines(kConfigErrorMarker, "config error", critColour(options));
}

std::string polybarConfigMarker(std::string_view, const RenderOptions& options) {
  return polybarColoured(kConfigErrorMarker, critColour(options)) + "\n";
}
