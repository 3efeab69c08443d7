/*
 * Checks waitDecision against a table of views, each decided at the same fixed instant. Each case
 * gives the figures, the newest attempt, when the engine asks next and the level, then states the
 * hold that comes out, the window behind it and until when. Every instant is an offset from kNow,
 * so times read as seconds before or after the moment decided at. A second test checks the figure,
 * reset and reason that a decision carries.
 */
#include "status/wait_decision.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Every instant in the cases is an offset from this one, and each decision is taken at at(0).
constexpr std::int64_t kNow = 1'800'000'000;

Instant at(std::int64_t offset) { return Instant{kNow + offset, 0}; }

// A negative resetIn gives a reset already passed, which showWindow reports as expired.
std::optional<Window> window(std::int64_t utilization, std::int64_t resetIn) {
  return Window{utilization, formatTimestamp(at(resetIn))};
}

Usage fresh(std::optional<Window> five, std::optional<Window> seven) {
  Usage u;
  u.FiveHour = std::move(five);
  u.SevenDay = std::move(seven);
  u.FetchedAt = formatTimestamp(at(-30));
  return u;
}

// A failed attempt: stale, with an error and no windows, fetched 25 seconds after the figures of
// fresh(), so it stands as the newest attempt.
Usage offline() {
  Usage u;
  u.Stale = true;
  u.Error = "cannot reach the usage endpoint: could not resolve host";
  u.FetchedAt = formatTimestamp(at(-5));
  return u;
}

// The view after a turn: the figures, the newest attempt (the figures
// themselves unless `latest` failed since) and when the engine asks next.
StatusView viewOf(std::optional<Usage> figures, std::optional<Usage> latest = std::nullopt,
                  Instant next = at(60), NextRequestReason why = NextRequestReason::MaxAge) {
  StatusView v;
  v.LastFresh = figures;
  // Without a failed attempt the figures are also the newest attempt, as after a turn that
  // succeeded.
  v.Latest = latest ? latest : figures;
  v.NextRequestAt = next;
  v.NextRequestWhy = why;
  return v;
}

TEST(WaitDecision, WhatHoldsTheWaitAndUntilWhen) {
  // Puts the seven-day reset 259200 seconds out, well after every five-hour reset in the cases, so
  // "the reset that comes last" is always the seven-day one.
  constexpr std::int64_t kWeek = 3 * 86400;
  const struct {
    const char* name;
    StatusView view;
    std::int64_t below;
    WaitHold hold;
    WindowKind window;
    Instant until;
  } cases[] = {
      {"both below",
       viewOf(fresh(window(42, 600), window(17, kWeek))),
       100,
       WaitHold::Free,
       WindowKind::FiveHour,
       {}},
      {"99 stands below 100",
       viewOf(fresh(window(99, 600), window(99, kWeek))),
       100,
       WaitHold::Free,
       WindowKind::FiveHour,
       {}},
      {"a window not reported is free",
       viewOf(fresh(window(42, 600), std::nullopt)),
       100,
       WaitHold::Free,
       WindowKind::FiveHour,
       {}},
      {"at the limit: until a little after its reset",
       viewOf(fresh(window(100, 600), window(17, kWeek))), 100, WaitHold::Window,
       WindowKind::FiveHour, at(600 + kWaitAfterReset)},
      {"past the limit", viewOf(fresh(window(104, 600), window(17, kWeek))), 100, WaitHold::Window,
       WindowKind::FiveHour, at(600 + kWaitAfterReset)},
      {"the level asked for", viewOf(fresh(window(42, 600), window(90, kWeek))), 90,
       WaitHold::Window, WindowKind::SevenDay, at(kWeek + kWaitAfterReset)},
      {"of two, the reset that comes last", viewOf(fresh(window(100, 600), window(95, kWeek))), 90,
       WaitHold::Window, WindowKind::SevenDay, at(kWeek + kWaitAfterReset)},
      {"the lowest level", viewOf(fresh(window(1, 600), window(0, kWeek))), 1, WaitHold::Window,
       WindowKind::FiveHour, at(600 + kWaitAfterReset)},
      // The service's reset can move later: its new figures decide.
      {"reset passed: its figures are asked for when the engine asks",
       viewOf(fresh(window(100, -10), window(17, kWeek)), std::nullopt, at(4),
              NextRequestReason::Reset),
       100, WaitHold::NewFigures, WindowKind::FiveHour, at(4)},
      {"below the level before its reset, below after it",
       viewOf(fresh(window(40, -10), window(17, kWeek))),
       100,
       WaitHold::Free,
       WindowKind::FiveHour,
       {}},
      {"a window still held outlasts one that reset",
       viewOf(fresh(window(100, -10), window(95, kWeek))), 90, WaitHold::Window,
       WindowKind::SevenDay, at(kWeek + kWaitAfterReset)},
      {"a reset that is no date: as the engine asks",
       viewOf(fresh(Window{100, "soon"}, window(17, kWeek))), 100, WaitHold::NewFigures,
       WindowKind::FiveHour, at(60)},
      // A retry delay that runs past the reset is honoured.
      {"the engine asks later than the reset",
       viewOf(fresh(window(100, 600), window(17, kWeek)), offline(), at(900),
              NextRequestReason::RetryAfter),
       100, WaitHold::Window, WindowKind::FiveHour, at(900)},
      {"figures of before a failed attempt still count",
       viewOf(fresh(window(100, 600), window(17, kWeek)), offline()), 100, WaitHold::Window,
       WindowKind::FiveHour, at(600 + kWaitAfterReset)},
      {"no figures, no network: the backoff",
       viewOf(std::nullopt, offline(), at(120), NextRequestReason::Backoff), 100,
       WaitHold::NoFigures, WindowKind::FiveHour, at(120)},
      {"nothing yet at all", viewOf(std::nullopt, std::nullopt, at(0), NextRequestReason::Now), 100,
       WaitHold::NoFigures, WindowKind::FiveHour, at(0)},
  };
  // In "of two, the reset that comes last", both 100 and 95 reach 90, so the reset at kWeek wins
  // over the one at 600. In "the lowest level", 1 is not below 1 while 0 is.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WaitDecision d = waitDecision(c.view, c.below, at(0));
    EXPECT_EQ(d.hold, c.hold);
    // A Free hold carries no window or time to check. A NoFigures hold leaves the window at its
    // default, so only its time is compared.
    if (c.hold == WaitHold::Free) continue;
    // On a mismatch the message shows `until` as an offset from kNow rather than as a raw epoch
    // second.
    EXPECT_EQ(d.until, c.until) << d.until.seconds - kNow;
    if (c.hold != WaitHold::NoFigures) {
      EXPECT_EQ(d.window, c.window);
    }
  }
}

// resetAt is the reset itself (600), not the later `until`, and a view without figures passes the
// engine's reason through unchanged.
TEST(WaitDecision, TellsTheHoldingFigureAndTheEnginesReason) {
  const WaitDecision held =
      waitDecision(viewOf(fresh(window(97, 600), window(17, 86400))), 90, at(0));
  EXPECT_EQ(held.utilization, 97);
  EXPECT_EQ(held.resetAt, at(600));
  const WaitDecision backoff = waitDecision(
      viewOf(std::nullopt, offline(), at(120), NextRequestReason::Backoff), 100, at(0));
  EXPECT_EQ(backoff.why, NextRequestReason::Backoff);
}

}  // namespace
