#ifndef ZENTOR_USAGE_STATUS_FORMS_PALETTE_H_
#define ZENTOR_USAGE_STATUS_FORMS_PALETTE_H_

#include <array>
#include <string>
#include <string_view>

#include "core/failure.h"

// The colours of the levels, "#rrggbb". The defaults read on a light, a dark
// and tmux's green status bar (at least 3:1 against each, the most one
// colour can have against all three) and stay apart for the colour-blind: a
// dark orange and a magenta, never red against green.
struct Palette {
  std::string ok;  // empty: the bar's own colour
  std::string warn = "#904800";
  std::string crit = "#ac107c";
};

// -colors: "warn=#rrggbb,crit=#rrggbb,ok=#rrggbb", any of them in any order,
// over `base`. The failure's text is the reason for the option parser's
// "invalid value" line.
Result<Palette> parseColors(std::string_view text, Palette base);

// A "#rrggbb" colour's red, green and blue as linear light, 0 to 1.
std::array<double, 3> linearRgb(std::string_view hex);
// WCAG 2's contrast ratio of two "#rrggbb" colours, 1 to 21: what a palette
// is judged by.
double contrastRatio(std::string_view a, std::string_view b);

#endif  // ZENTOR_USAGE_STATUS_FORMS_PALETTE_H_
