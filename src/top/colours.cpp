/*
 * Maps a "#rrggbb" entry to a 256-colour index: each channel snaps to its nearest cube level, the
 * nearest grey-ramp step is weighed against that, and the closer by squared distance wins;
 * malformed entries or fewer colours get the fallback.
 */
#include "top/colours.h"

#include <array>
#include <charconv>
#include <cstdlib>

namespace {

// The six levels of each channel in the 256-colour cube (16 to 231).
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

// Ties keep the lower level, as only a strictly closer one replaces it: 115 stays at 95, not 135.
int nearestCubeLevel(int value) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(kCubeLevels[i] - value) < std::abs(kCubeLevels[best] - value)) best = i;
  }
  return best;
}

int squaredDistance(int r, int g, int b, int r2, int g2, int b2) {
  return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

}  // namespace

short terminalColour(std::string_view hex, int colours, short fallback) {
  unsigned value = 0;
  if (colours < 256 || hex.size() != 7 || hex[0] != '#') return fallback;
  const auto [end, err] = std::from_chars(hex.data() + 1, hex.data() + 7, value, 16);
  if (err != std::errc() || end != hex.data() + 7) return fallback;
  const int r = static_cast<int>(value >> 16), g = static_cast<int>((value >> 8) & 0xff),
            b = static_cast<int>(value & 0xff);
  const int ri = nearestCubeLevel(r), gi = nearestCubeLevel(g), bi = nearestCubeLevel(b);
  const int cube = 16 + 36 * ri + 6 * gi + bi;
  const int cubeDistance =
      squaredDistance(r, g, b, kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]);
  // The grey ramp (232 to 255) runs from 8 to 238 in steps of 10.
  const int average = (r + g + b) / 3;
  // For #808080 the average 128 gives step 12, grey 128, an exact match, so 244 beats the cube's
  // 135 at distance 147.
  const int step = average < 8 ? 0 : average > 238 ? 23 : (average - 8 + 5) / 10;
  const int grey = 8 + 10 * step;
  if (squaredDistance(r, g, b, grey, grey, grey) < cubeDistance) {
    return static_cast<short>(232 + step);
  }
  return static_cast<short>(cube);
}
