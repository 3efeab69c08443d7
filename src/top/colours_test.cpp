#include "top/colours.h"

#include <gtest/gtest.h>

namespace {

TEST(TopColours, NearestOfTheTerminalsColours) {
  const struct {
    const char* hex;
    int colours;
    short want;
  } cases[] = {
      {"#000000", 256, 16},  {"#ffffff", 256, 231},
      {"#ff0000", 256, 196}, {"#904800", 256, 94},  // the default warn: 135, 95, 0 in the cube
      {"#ac107c", 256, 126},                        // the default crit: 175, 0, 135
      {"#808080", 256, 244},                        // a grey is nearer on the ramp than in the cube
      {"#904800", 8, 3},                            // too few colours: the basic one
      {"", 256, 3},                                 // the terminal's own
      {"#90480", 256, 3},    {"#zz4800", 256, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(terminalColour(c.hex, c.colours, 3), c.want);
  }
}

}  // namespace
