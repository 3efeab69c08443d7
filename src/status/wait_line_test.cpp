/*
 * Checks the wording of waitLine for each hold, and the bytes of redrawnLine and erasedLine. Each
 * view is decided and drawn at the same instant, and a fixture pins the time zone so local reset
 * times come out alike on any machine.
 */
#include "status/wait_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr std::int64_t kNow = 1'800'000'000;  // 2027-01-15 08:00:00 UTC

Instant at(std::int64_t offset) { return Instant{kNow + offset, 0}; }

// The seven-day window sits at 17, three days out, so it holds only where a case raises it.
Usage figures(std::int64_t five, std::int64_t fiveResetIn) {
  Usage u;
  u.FiveHour = Window{five, formatTimestamp(at(fiveResetIn))};
  u.SevenDay = Window{17, formatTimestamp(at(3 * 86400))};
  u.FetchedAt = formatTimestamp(at(-30));
  return u;
}

// Local times come from TZ; set for the test and put back after.
class WaitLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "CET-1", 1);  // UTC+1, spelled out so no zone files are needed
    // tzset makes the C library reread TZ before any local time is formatted.
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(WaitLineTest, SaysWhatItWaitsFor) {
  StatusView held;
  // 97 against a level of 90 holds the five-hour window, and its reset 4320 seconds out reads "in
  // 1h12m".
  held.LastFresh = held.Latest = figures(97, 4320);
  held.NextRequestAt = at(60);
  StatusView reset;
  // Reset 3 seconds ago at 100, so its new figures are asked for at the engine's time, 8 seconds
  // out.
  reset.LastFresh = reset.Latest = figures(100, -3);
  reset.NextRequestAt = at(8);
  reset.NextRequestWhy = NextRequestReason::Reset;
  StatusView offline;
  // Only a failed attempt and no figures: the line carries its error, and the backoff 150 seconds
  // out reads "3m".
  offline.Latest = Usage{};
  offline.Latest->Stale = true;
  offline.Latest->Error = "cannot reach the usage endpoint: could not resolve host";
  offline.NextRequestAt = at(150);
  offline.NextRequestWhy = NextRequestReason::Backoff;
  RenderOptions left;
  left.remaining = true;
  RenderOptions ascii;
  ascii.ascii = true;
  const struct {
    const char* name;
    const StatusView& view;
    std::int64_t below;
    RenderOptions render;
    const char* want;
  } cases[] = {
      {"a window at the level",
       held,
       90,
       {},
       "waiting for the 5-hour reset at 10:12, in 1h12m \u00b7 97% used"},
      {"as -show remaining reads it", held, 90, left,
       "waiting for the 5-hour reset at 10:12, in 1h12m \u00b7 3% left"},
      {"ASCII", held, 90, ascii, "waiting for the 5-hour reset at 10:12, in 1h12m | 97% used"},
      {"its reset passed",
       reset,
       100,
       {},
       "the 5-hour window has reset: asking for its figures in 8s, after the reset"},
      {"no figures and no network",
       offline,
       100,
       {},
       "no figures yet: cannot reach the usage endpoint: could not resolve host \u00b7 asking in "
       "3m, backing off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(waitLine(waitDecision(c.view, c.below, at(0)), c.view, at(0), c.render), c.want);
  }
  // The day, when the reset is not today.
  StatusView week;
  week.LastFresh = week.Latest = figures(40, 600);
  // Only the seven-day window reaches 90, and its reset is not today, so the line names the day.
  week.LastFresh->SevenDay->Utilization = 95;
  week.Latest = week.LastFresh;
  EXPECT_EQ(waitLine(waitDecision(week, 90, at(0)), week, at(0), {}),
            "waiting for the 7-day reset at Mon 18 Jan 09:00, in 3d \u00b7 95% used");
  // Once the moment to ask has come, it says so rather than "in 0s".
  EXPECT_EQ(waitLine(waitDecision(reset, 100, at(9)), reset, at(9), {}),
            "the 5-hour window has reset: asking for its figures now");
}

TEST(WaitLine, RedrawsInPlaceWithoutWrapping) {
  const struct {
    std::string line;
    std::size_t columns;
    std::string want;
  } cases[] = {
      {"waiting", 0, "\rwaiting\x1b[K"},
      {"waiting", 80, "\rwaiting\x1b[K"},
      {"waiting", 5, "\rwait\x1b[K"},  // short of the last column, where a terminal wraps
      // Cut between glyphs, never inside one.
      {"in 3m \u00b7 97%", 8, "\rin 3m \u00b7\x1b[K"},
      {"in 3m \u00b7 97%", 7, "\rin 3m \x1b[K"},
  };
  // With 8 columns the two-byte middle dot is the seventh glyph and is kept. With 7 columns the
  // cut falls just before it.
  for (const auto& c : cases) EXPECT_EQ(redrawnLine(c.line, c.columns), c.want) << c.columns;
  EXPECT_EQ(erasedLine(), "\r\x1b[K");
}

}  // namespace
