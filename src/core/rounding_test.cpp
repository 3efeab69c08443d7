/*
 * Checks roundedWhole and ceiledWhole against known results: halves, values just below a half,
 * negatives and a whole number above 2^52.
 */
#include "core/rounding.h"

#include <gtest/gtest.h>

namespace {

TEST(Rounding, MatchesTheMathsLibrary) {
  const struct {
    double x, rounded, ceiled;
  } cases[] = {
      {0, 0, 0},
      {0.5, 1, 1},
      {-0.5, -1, -0},
      {2.5, 3, 3},
      {-2.5, -3, -2},
      {1.4999999999999998, 1, 2},
      {0.49999999999999994, 0, 1},  // adding a half would round this up
      {7, 7, 7},
      {-7, -7, -7},
      {6.000000001, 6, 7},
      {-6.000000001, -6, -6},
      {4503599627370497.0, 4503599627370497.0, 4503599627370497.0},  // 2^52 + 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    // EXPECT_EQ compares doubles exactly, and -0 equals 0, so the negative-zero ceiling case
    // passes either way.
    EXPECT_EQ(roundedWhole(c.x), c.rounded);
    EXPECT_EQ(ceiledWhole(c.x), c.ceiled);
  }
}

}  // namespace
