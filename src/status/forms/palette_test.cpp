#include "status/forms/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace {

TEST(Palette, ReadsOnLightDarkAndTmuxGreenBars) {
  const Palette palette;
  // tmux's default status bar is "green", #00cd00 in the usual terminal
  // palette. 3:1 is the most one colour gets against all three.
  for (const std::string& colour : {palette.warn, palette.crit}) {
    for (const char* bar : {"#ffffff", "#000000", "#00cd00"}) {
      EXPECT_GE(contrastRatio(colour, bar), 3.0) << colour << " on " << bar;
    }
  }
  EXPECT_EQ(palette.ok, "");
}

// What a deuteranope sees (Machado, Oliveira and Fernandes 2009, full
// severity), in linear light.
std::array<double, 3> deuteranopeSees(const std::string& hex) {
  const double m[3][3] = {{0.367322, 0.860646, -0.227968},
                          {0.280085, 0.672501, 0.047413},
                          {-0.011820, 0.042940, 0.968881}};
  const std::array<double, 3> rgb = linearRgb(hex);
  std::array<double, 3> seen{};
  for (int i = 0; i < 3; ++i) {
    seen[i] = std::clamp(m[i][0] * rgb[0] + m[i][1] * rgb[1] + m[i][2] * rgb[2], 0.0, 1.0);
  }
  return seen;
}

TEST(Palette, WarnAndCritStayApartForDeuteranopes) {
  const Palette palette;
  const std::array<double, 3> warn = deuteranopeSees(palette.warn);
  const std::array<double, 3> crit = deuteranopeSees(palette.crit);
  // Their lightness is the same by design; the hue must tell them apart:
  // yellowish against bluish. Red and green, the old pair, fail this.
  EXPECT_GT(std::abs(warn[2] - crit[2]), 0.1);
  const std::array<double, 3> red = deuteranopeSees("#cd0000");
  const std::array<double, 3> green = deuteranopeSees("#00cd00");
  EXPECT_LT(std::abs(red[2] - green[2]), 0.1);
}

TEST(Palette, ReadsAnySubsetOverTheDefaults) {
  struct Case {
    std::string text;
    Palette want;
  };
  const Case cases[] = {
      {"warn=#112233", {"", "#112233", "#ac107c"}},
      {"crit=#ABCDEF,ok=#00ff00", {"#00ff00", "#904800", "#abcdef"}},
      {"ok=#000000,warn=#111111,crit=#222222", {"#000000", "#111111", "#222222"}},
      {"warn=#111111,warn=#222222", {"", "#222222", "#ac107c"}},
  };
  for (const Case& c : cases) {
    Result<Palette> got = parseColors(c.text, Palette{});
    ASSERT_EQ(failureOf(got), nullptr) << c.text;
    EXPECT_EQ(valueOf(got).ok, c.want.ok) << c.text;
    EXPECT_EQ(valueOf(got).warn, c.want.warn) << c.text;
    EXPECT_EQ(valueOf(got).crit, c.want.crit) << c.text;
  }
  for (const char* bad :
       {"", "warn", "warn=", "warn=red", "warn=#12345", "warn=#1234567", "warn=#12345g",
        "bad=#123456", "warn=#123456,", " warn=#123456", "warn=#123456;crit=#654321"}) {
    EXPECT_NE(failureOf(parseColors(bad, Palette{})), nullptr) << bad;
  }
}

}  // namespace
