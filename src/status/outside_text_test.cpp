/*
 * Checks that visibleUsage and makeVisible rewrite control bytes in each free-text field of a
 * usage record and of history samples, and leave plain text and numbers as they were.
 */
#include "status/outside_text.h"

#include <gtest/gtest.h>

namespace {

const char kHostile[] = "\x1b]0;PWNED\x07\x1b[2J";
const char kShown[] = "\xef\xbf\xbd]0;PWNED\xef\xbf\xbd\xef\xbf\xbd[2J";

TEST(OutsideText, EveryFreeTextOfTheRecordAndTheHistoryIsMadeVisible) {
  Usage u;
  u.FiveHour = Window{42, kHostile};
  u.SevenDay = Window{17, "2026-12-20T10:00:00Z"};
  u.FetchedAt = "2026-12-17T10:00:00Z";
  // The newline in the middle is rewritten like the control bytes after it, while "bad" and
  // "answer" stay.
  u.Error = std::string("bad\nanswer") + kHostile;
  const Usage shown = visibleUsage(u);
  EXPECT_EQ(shown.FiveHour->ResetsAt, kShown);
  EXPECT_EQ(shown.SevenDay->ResetsAt, "2026-12-20T10:00:00Z");
  EXPECT_EQ(shown.Error, std::string("bad\xef\xbf\xbd"
                                     "answer") +
                             kShown);
  // Numbers pass through untouched.
  EXPECT_EQ(shown.FiveHour->Utilization, 42);

  std::vector<HistorySample> samples(2);
  samples[0].sevenDay = SampleWindow{30, kHostile, std::nullopt};
  // An empty text stays empty, and the numeric reset is kept.
  samples[1].fiveHour = SampleWindow{5, "", 1'800'000'000};
  makeVisible(samples);
  EXPECT_EQ(samples[0].sevenDay->resetsAt, kShown);
  EXPECT_EQ(samples[1].fiveHour->resetsAt, "");
  EXPECT_EQ(samples[1].fiveHour->reset, 1'800'000'000);
}

}  // namespace
