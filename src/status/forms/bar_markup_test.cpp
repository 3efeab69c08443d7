/*
 * Checks the text each status bar is given: escaped markup, polybar colour tags with text that
 * cannot open a tag, i3blocks' three lines, and waybar's one-line JSON.
 */
#include "status/forms/bar_markup.h"

#include <gtest/gtest.h>

namespace {

TEST(BarMarkup, EscapesForEachBar) {
  EXPECT_EQ(markupEscaped("5h 42% <b> & 'x' \"y\""), "5h 42% &lt;b&gt; &amp; 'x' \"y\"");
  // An entity already escaped is escaped again.
  EXPECT_EQ(markupEscaped("&amp;"), "&amp;amp;");

  EXPECT_EQ(polybarColoured("5h 42%", "#e01b24"), "%{F#e01b24}5h 42%%{F-}");
  // An empty colour leaves the text unwrapped.
  EXPECT_EQ(polybarColoured("5h 42% 2h", ""), "5h 42% 2h");
  // polybar has no escape for a tag's opening; this keeps it from opening one.
  EXPECT_EQ(polybarText("HTTP %{F-} 100%{"), "HTTP % {F-} 100% {");
}

TEST(BarMarkup, WritesTheBlocksTheBarsRead) {
  EXPECT_EQ(i3blocksLines("5h 42% 2h13m", "5h 42%", "#e5a50a"), "5h 42% 2h13m\n5h 42%\n#e5a50a\n");
  // With no colour the third line is still written, empty.
  EXPECT_EQ(i3blocksLines("sign in", "sign in", ""), "sign in\nsign in\n\n");

  WaybarFields f{"5h 42% &amp; \"q\"", "a\nb", {"warn", "stale"}, 42, "warn"};
  EXPECT_EQ(waybarLine(f),
            "{\"text\":\"5h 42% \\u0026amp; \\\"q\\\"\",\"tooltip\":\"a\\nb\","
            "\"class\":[\"warn\",\"stale\"],\"percentage\":42,\"alt\":\"warn\"}\n");
}

}  // namespace
