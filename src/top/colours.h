#ifndef ZENTOR_USAGE_TOP_COLOURS_H_
#define ZENTOR_USAGE_TOP_COLOURS_H_

#include <string_view>

// The terminal's colour for a palette entry ("#rrggbb"): the nearest of the
// 256-colour cube and grey ramp when the terminal has `colours` >= 256,
// else `fallback`, a basic colour; an empty entry (the terminal's own)
// keeps `fallback` too.
short terminalColour(std::string_view hex, int colours, short fallback);

#endif  // ZENTOR_USAGE_TOP_COLOURS_H_
