/*
 * Parses the -colors option and measures contrast. parseColors walks the comma-separated
 * name=#rrggbb items and writes each one into its slot of a copy of `base`, so any names left out
 * keep their earlier values. linearRgb converts each "#rrggbb" channel from sRGB to linear light.
 * contrastRatio uses those channels to compare the relative luminances of two colours.
 */
#include "status/forms/palette.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace {

// Exactly "#" followed by six hex digits of either case.
bool isHexColour(std::string_view s) {
  return s.size() == 7 && s[0] == '#' &&
         std::all_of(s.begin() + 1, s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

}  // namespace

Result<Palette> parseColors(std::string_view text, Palette base) {
  while (true) {
    // When the same name comes twice, the later item overwrites the earlier one.
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t eq = item.find('=');
    const std::string_view name = item.substr(0, eq);
    std::string* slot = name == "ok"     ? &base.ok
                        : name == "warn" ? &base.warn
                        : name == "crit" ? &base.crit
                                         : nullptr;
    // An empty item, such as the one left by an empty text or a trailing comma, has no name and
    // fails here.
    if (slot == nullptr || eq == std::string_view::npos) {
      return Failure{"each colour is ok=, warn= or crit= and #rrggbb, comma-separated"};
    }
    const std::string_view colour = item.substr(eq + 1);
    if (!isHexColour(colour)) return Failure{"a colour is written #rrggbb"};
    // Lower case, as the forms write their own.
    slot->clear();
    for (unsigned char c : colour) slot->push_back(static_cast<char>(std::tolower(c)));
    if (comma == std::string_view::npos) return base;
    text.remove_prefix(comma + 1);
  }
}

std::array<double, 3> linearRgb(std::string_view hex) {
  std::array<double, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    // Two hex digits over 255 give a 0–1 channel, which is then taken from sRGB gamma to linear
    // light.
    const double c = std::stoi(std::string(hex.substr(1 + 2 * i, 2)), nullptr, 16) / 255.0;
    rgb[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  }
  return rgb;
}

double contrastRatio(std::string_view a, std::string_view b) {
  auto luminance = [](std::string_view hex) {
    const std::array<double, 3> rgb = linearRgb(hex);
    return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  // Adding 0.05 to both sides keeps the division finite. For white against black this gives (1 +
  // 0.05) / (0 + 0.05) = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
