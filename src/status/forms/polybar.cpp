/*
 * Prints the plain status line in polybar markup, ending in a newline.
 */
#include "status/forms/polybar.h"

#include "status/forms/line.h"

std::string renderPolybar(const Shown& s, const RenderOptions& options) {
  return statusLine(s, options, LineMarkup::Polybar, options.pace) + "\n";
}
