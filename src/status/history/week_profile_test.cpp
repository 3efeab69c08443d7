/*
 * Checks the week profile's parts against synthetic histories built in UTC or at fixed offsets. It
 * covers the hour-of-week arithmetic, local hours under a summer-time rule, how rises between
 * samples are counted, when a profile is learned and where its use lands, and the week pace that
 * projects a window from it. weekdayWorker gives a history of known shape, two points in each
 * working hour, so the expected slots and totals can be worked out by hand. The WeekPace tests
 * also set the week pace against paceOf's recent pace and pin how choosePaceSource decides between
 * them.
 */
#include "status/history/week_profile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "status/history/sample_testing.h"
#include "status/history/week_pace.h"

namespace {

constexpr std::int64_t kMonday = 1'793'577'600;  // Mon 2 Nov 2026 00:00 UTC
constexpr std::int64_t kHour = kHourSeconds;
constexpr std::int64_t kDay = kDaySeconds;
constexpr std::int64_t kWeek = 7 * kDay;

// A fixed offset keeps these tests independent of the TZ the process runs under.
HourOfWeek atOffset(std::int64_t offset) {
  return [offset](std::int64_t t) { return hourOfWeekAt(t, offset); };
}

// Weekday 0 is Monday, as in hourOfWeekAt: slot(4, 18) is 114.
int slot(int weekday, int hour) { return weekday * 24 + hour; }

HistorySample weekSample(std::int64_t at, std::int64_t utilization, std::int64_t reset) {
  return oneWindowSample(WindowKind::SevenDay, at, utilization, reset);
}

// Someone who works Monday to Friday from 9 to 17 local time (`offset`
// east of UTC) and never at weekends: a sample each half hour, the
// seven-day figure up a point at each one in working hours, the window
// resetting each Wednesday at noon UTC.
std::vector<HistorySample> weekdayWorker(std::int64_t from, std::int64_t to,
                                         std::int64_t offset = 0) {
  std::vector<HistorySample> samples;
  // Wednesday 12:00 UTC in kMonday's week, stepped by weeks to the first reset after from, so the
  // first sample already has a reset ahead of it.
  const std::int64_t firstReset = kMonday + 2 * kDay + 12 * kHour;
  std::int64_t reset = firstReset - kWeek;
  while (reset <= from) reset += kWeek;
  std::int64_t u = 0;
  for (std::int64_t t = from; t < to; t += kHour / 2) {
    if (t >= reset) {
      reset += kWeek;
      u = 0;
    }
    const int h = hourOfWeekAt(t, offset);
    // h < slot(5, 0) keeps Monday to Friday; hours are local at offset, so work from 9 to 17 at +3
    // falls from 6 to 14 UTC.
    if (h < slot(5, 0) && h % 24 >= 9 && h % 24 < 17) ++u;
    samples.push_back(weekSample(t, u, reset));
  }
  return samples;
}

// The last case, 52 weeks and 3 days on, shows the weeks wrap: it is Thursday 00:00, slot 72.
TEST(WeekProfile, HourOfWeekCountsFromMondayInTheZoneGiven) {
  const struct {
    std::int64_t t, offset;
    int want;
  } cases[] = {
      {kMonday, 0, 0},
      {kMonday + 9 * kHour + 59 * 60, 0, 9},
      {kMonday - 1, 0, 167},                     // Sunday 23:59
      {kMonday + 30 * 60, -kHour, 167},          // still Sunday an hour west
      {kMonday + 30 * 60, 5 * kHour + 1800, 6},  // 06:00 at +5:30
      {kMonday + 4 * kDay + 18 * kHour, 0, slot(4, 18)},
      {kMonday + 52 * kWeek + 3 * kDay, 0, slot(3, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(hourOfWeekAt(c.t, c.offset), c.want) << c.t;
}

TEST(WeekProfile, LocalHoursFollowSummerTime) {
  const char* saved = std::getenv("TZ");
  const std::optional<std::string> before =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  // Spelled out, so no zone files are needed: UTC+1, +2 in summer.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  // Monday 9:00 local in winter is 8:00 UTC, in summer 7:00 UTC.
  EXPECT_EQ(localHourOfWeek(kMonday + 8 * kHour), 9);               // 2 Nov 2026
  // Thirteen weeks earlier lies inside the rule's summer span, so 07:00 UTC reads as 09:00 local.
  EXPECT_EQ(localHourOfWeek(kMonday - 13 * kWeek + 7 * kHour), 9);  // 3 Aug 2026
  if (before) {
    setenv("TZ", before->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(WeekProfile, RisesCountFromWhereTheFigureHeld) {
  // t is Monday 10:00 UTC and r a Thursday reset, so every expected rise lands in slot 10. A
  // 60-second shift in the reset still counts 40 to 43 as one period (3), and a fall to 38 counts
  // nothing. A figure past its reset at t - kDay counts from 0 (5), and so does a fall to 2 with a
  // new reset a week on (2).
  const std::int64_t t = kMonday + 10 * kHour, r = kMonday + 3 * kDay;
  const struct {
    const char* name;
    std::vector<HistorySample> samples;
    std::int64_t want;  // all in the slot of Monday 10:00
  } cases[] = {
      {"a rise in one period", {weekSample(t - 600, 40, r), weekSample(t, 43, r)}, 3},
      {"the reset wobbles", {weekSample(t - 600, 40, r), weekSample(t, 43, r + 60)}, 3},
      {"a correction down", {weekSample(t - 600, 40, r), weekSample(t, 38, r)}, 0},
      {"past the earlier reset",
       {weekSample(t - 2 * kDay, 90, t - kDay), weekSample(t, 5, t + 6 * kDay)},
       5},
      {"an early reset", {weekSample(t - 600, 40, r), weekSample(t, 2, t + kWeek - 600)}, 2},
      {"a moved reset, the figure going on",
       {weekSample(t - 600, 40, r), weekSample(t, 41, r + kHour)},
       1},
      {"not reported between",
       {weekSample(t - 1200, 40, r), HistorySample{t - 600, std::nullopt, std::nullopt},
        weekSample(t, 43, r)},
       0},
      {"the first sample alone", {weekSample(t, 43, r)}, 0},
  };
  for (const auto& c : cases) {
    // The total shows that nothing lands outside the one slot.
    const auto rises = risesByHour(c.samples, kMonday, kMonday + kWeek, atOffset(0));
    std::int64_t total = 0;
    for (std::int64_t points : rises) total += points;
    EXPECT_EQ(rises[slot(0, 10)], c.want) << c.name;
    EXPECT_EQ(total, c.want) << c.name;
  }
}

TEST(WeekProfile, WeekdayWorkerHasNoShareAtWeekends) {
  // now is kMonday plus five weeks; the 20-day case is a day short of kProfileMinDays. Work from 9
  // to 17 at +3 reads at UTC as 6 to 14, so slot(2, 6) is busy and slot(2, 14) idle.
  const std::int64_t now = kMonday + 5 * kWeek;
  const struct {
    const char* name;
    std::int64_t historyDays;
    std::int64_t workOffset, readOffset;
    bool learned;
    int busySlot, idleSlot;
  } cases[] = {
      {"four weeks", 35, 0, 0, true, slot(0, 9), slot(5, 12)},
      {"three weeks are enough", 21, 0, 0, true, slot(4, 16), slot(6, 12)},
      {"two weeks are not", 14, 0, 0, false, 0, 0},
      {"twenty days are not", 20, 0, 0, false, 0, 0},
      {"read in the zone worked in", 28, 3 * kHour, 3 * kHour, true, slot(2, 9), slot(2, 17)},
      {"read in another zone", 28, 3 * kHour, 0, true, slot(2, 6), slot(2, 9 + 5)},
  };
  for (const auto& c : cases) {
    const std::vector<HistorySample> samples =
        weekdayWorker(now - c.historyDays * kDay, now, c.workOffset);
    const std::optional<WeekProfile> p = learnWeekProfile(samples, now, atOffset(c.readOffset));
    ASSERT_EQ(p.has_value(), c.learned) << c.name;
    if (!p) continue;
    // Two points an hour, 8 hours a day, 5 days a week.
    EXPECT_NEAR(p->weekly, 80, 2) << c.name;
    EXPECT_NEAR(p->perWeek[static_cast<std::size_t>(c.busySlot)], 2, 0.01) << c.name;
    EXPECT_EQ(p->perWeek[static_cast<std::size_t>(c.idleSlot)], 0) << c.name;
    double weekend = 0;
    for (int h = slot(5, 0); h < kWeekSlots; ++h)
      weekend += p->perWeek[static_cast<std::size_t>(h)];
    if (c.workOffset == c.readOffset) {
      EXPECT_EQ(weekend, 0) << c.name;
    }
  }
}

TEST(WeekPace, FridayEveningProjectsNoWeekendUse) {
  // The window resets on Monday at 09:00; it is Friday at 18:00.
  const std::int64_t now = kMonday + 4 * kWeek + 4 * kDay + 18 * kHour;
  const std::int64_t reset = kMonday + 5 * kWeek + 9 * kHour;
  std::vector<HistorySample> samples = weekdayWorker(now - 35 * kDay, now);
  // This week's own window, begun last Monday at 09:00.
  std::int64_t u = 0;
  for (HistorySample& s : samples) {
    if (s.fetchedAt < reset - kWeek) continue;
    const int h = hourOfWeekAt(s.fetchedAt, 0);
    if (h < slot(5, 0) && h % 24 >= 9 && h % 24 < 17) ++u;
    s.sevenDay = SampleWindow{u, "", reset};
  }
  const std::optional<WeekProfile> profile = learnWeekProfile(samples, now, atOffset(0));
  ASSERT_TRUE(profile);
  // The recent pace carries the week's rate on past 100. The profile holds nothing from Friday
  // 18:00 to Monday 09:00, so the week pace stays at 80 and never runs out.
  const Pace recent = paceOf(u, Instant{reset, 0}, Instant{now, 0}, WindowKind::SevenDay, samples);
  const Pace week = weekPaceOf(u, Instant{reset, 0}, Instant{now, 0}, WindowKind::SevenDay, samples,
                               *profile, atOffset(0));
  ASSERT_EQ(u, 80);  // all of this week's work
  ASSERT_TRUE(recent.projected && week.projected);
  EXPECT_EQ(*week.projected, 80);  // nothing more until the reset
  EXPECT_GT(*recent.projected, 100);
  EXPECT_TRUE(recent.runsOutAt);
  EXPECT_FALSE(week.runsOutAt);
  EXPECT_EQ(week.source, PaceSource::Week);
  EXPECT_EQ(recent.source, PaceSource::Recent);
}

TEST(WeekPace, ProjectsByTheHoursLeft) {
  WeekProfile profile;  // two points an hour on weekdays from 9 to 17
  for (int d = 0; d < 5; ++d) {
    for (int h = 9; h < 17; ++h) profile.perWeek[static_cast<std::size_t>(slot(d, h))] = 2;
  }
  profile.weekly = 80;
  const std::int64_t thursday = kMonday + 3 * kDay;
  // Worked with 2 points per working hour: Thursday 12:00 to 17:00 adds 10 and Friday adds 16, so
  // 60 + 26 = 86 by a reset at Friday 17:30. At 90, the limit of 100 comes as Thursday's 10 run
  // out at 17:00. At 99, one point takes half of the 12:00 hour. The last case is one minute into
  // its window, too little to project.
  const struct {
    const char* name;
    WindowKind kind;
    std::int64_t utilization, fetched, reset;
    std::optional<std::int64_t> projected, runsOutAt;
    PaceSource source;
  } cases[] = {
      {"the week: Thursday afternoon and Friday to come", WindowKind::SevenDay, 60,
       thursday + 12 * kHour, thursday + kDay + 17 * kHour + 30 * 60, 86, std::nullopt,
       PaceSource::Week},
      {"the week reaches the limit as Thursday ends", WindowKind::SevenDay, 90,
       thursday + 12 * kHour, thursday + kDay + 17 * kHour, 116, thursday + 17 * kHour,
       PaceSource::Week},
      {"halfway through an hour", WindowKind::SevenDay, 99, thursday + 12 * kHour,
       thursday + 2 * kDay, 125, thursday + 12 * kHour + 30 * 60, PaceSource::Week},
      {"five hours scaled by the window's own use", WindowKind::FiveHour, 20, thursday + 12 * kHour,
       thursday + 15 * kHour, 50, std::nullopt, PaceSource::Week},
      {"five hours ending after work", WindowKind::FiveHour, 30, thursday + 16 * kHour + 30 * 60,
       thursday + 20 * kHour, 40, std::nullopt, PaceSource::Week},
      {"nothing passed to scale by: today's pace", WindowKind::FiveHour, 10, thursday + 7 * kHour,
       thursday + 10 * kHour, 25, std::nullopt, PaceSource::Recent},
      {"too early for any pace", WindowKind::SevenDay, 1, thursday + 12 * kHour,
       thursday + 12 * kHour + kWeek - 60, std::nullopt, std::nullopt, PaceSource::Recent},
  };
  // Five-hour worked numbers: a window ending 15:00 began at 10:00, where the profile has 4 points
  // against 20 used, so 5 times the 6 points left gives 50. Ending 20:00, 30 against 3 scales the
  // half hour's 1 point to 10, giving 40. From 05:00 to 07:00 the profile has 0, so the recent
  // rate of 10 in two hours adds 15 over the last three, giving 25.
  for (const auto& c : cases) {
    const Pace p = weekPaceOf(c.utilization, Instant{c.reset, 0}, Instant{c.fetched, 0}, c.kind, {},
                              profile, atOffset(0));
    EXPECT_EQ(p.projected, c.projected) << c.name;
    EXPECT_EQ(p.runsOutAt ? std::optional<std::int64_t>(p.runsOutAt->seconds) : std::nullopt,
              c.runsOutAt)
        << c.name;
    EXPECT_EQ(p.source, c.source) << c.name;
  }
}

TEST(WeekPace, ChosenOnlyWhenTheReplayFoundItCloser) {
  const struct {
    std::optional<double> recent, week;
    PaceSource want;
  } cases[] = {
      {7.0, 5.1, PaceSource::Week},
      {5.1, 7.0, PaceSource::Recent},
      {5.0, 5.0, PaceSource::Recent},
      {std::nullopt, 5.0, PaceSource::Recent},
      {5.0, std::nullopt, PaceSource::Recent},
  };
  // The week pace wins only with a strictly lower figure; a tie or either side missing keeps the
  // recent pace.
  for (const auto& c : cases) {
    EXPECT_EQ(choosePaceSource(c.recent, c.week), c.want)
        << c.recent.value_or(-1) << " " << c.week.value_or(-1);
  }
}

}  // namespace
