#!/usr/bin/env python3
"""Writes a made-up but lifelike zentor-usage-status history, the same bytes
for the same arguments: a user of one of six kinds works through DAYS days
ending at END, and the companion records it as it would, polled about once a
minute while the machine is on (a line when a figure or a reset changes, and
an hourly one when nothing does).

The five-hour window starts at the first use after the last one reset and
resets five hours later; the seven-day figure rises with the five-hour one
at a ratio of the user's own; either window at 100% stops the use until it
resets. Times are UTC, so run the companion with TZ=UTC to see the user's
day as it was made.

Kinds:
  steady          two working sessions every day at an even rate
  bursty          days of nothing, then bursts that run into the limit
  weekdays        heavy on weekdays, a short light session at some weekends
  night           a night worker, from the evening to the small hours
  early-reset     steady, and one week whose seven-day window resets early
  drifting-reset  steady, the seven-day reset moving a day or so later in
                  most weeks, so that each week ends later than the last
"""

import argparse
import calendar
import json
import random
import time

MINUTE = 60
HOUR = 3600
DAY = 86400
FIVE_HOURS = 5 * HOUR
WEEK = 7 * DAY
# The companion writes a line for unchanged figures an hour after the last,
# and takes a reset that moved this little for the same one.
UNCHANGED_LINE_EVERY = HOUR
SAME_RESET = 5 * MINUTE
DEFAULT_END = calendar.timegm((2026, 12, 1, 0, 0, 0))  # a fixed instant, not the clock
KINDS = ("steady", "bursty", "weekdays", "night", "early-reset", "drifting-reset")


def iso(t):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t))


class User:
    """What the seed decides once: how fast this user uses the five-hour
    window and how much of the week each of its points costs."""

    def __init__(self, rng):
        self.rate = rng.uniform(0.25, 0.4)  # five-hour points a working minute
        self.week_ratio = rng.uniform(0.07, 0.11)  # seven-day points a five-hour point


def session(start, minutes, rate):
    return (int(start), int(start + minutes * MINUTE), rate)


def sessions_of_day(kind, rng, user, midnight):
    """The day's working sessions: (start, end, five-hour points a minute)."""
    weekday = time.gmtime(midnight).tm_wday  # 0 is Monday
    at = lambda hours, spread: midnight + (hours + rng.uniform(-spread, spread)) * HOUR
    if kind == "bursty":
        if rng.random() > 0.35:
            return []
        start = midnight + rng.uniform(9, 22) * HOUR
        burst = [session(start, rng.uniform(90, 180), rng.uniform(0.9, 1.6))]
        if rng.random() < 0.5:  # back as soon as the window has reset
            again = start + FIVE_HOURS + rng.uniform(2, 20) * MINUTE
            burst.append(session(again, rng.uniform(60, 120), rng.uniform(0.9, 1.6)))
        return burst
    if kind == "night":
        if rng.random() > 0.85:
            return []
        first = at(21, 1)
        return [session(first, rng.uniform(150, 210), user.rate * rng.uniform(0.85, 1.15)),
                session(first + rng.uniform(4, 4.5) * HOUR, rng.uniform(120, 180),
                        user.rate * rng.uniform(0.85, 1.15))]
    if kind == "weekdays" and weekday >= 5:
        if rng.random() > 0.35:
            return []
        return [session(at(13, 3), rng.uniform(30, 90), user.rate * 0.4)]
    heavier = 1.3 if kind == "weekdays" else 1.0
    day = [session(at(8.5, 0.75), rng.uniform(150, 210),
                   heavier * user.rate * rng.uniform(0.85, 1.15)),
           session(at(13.5, 0.75), rng.uniform(170, 250),
                   heavier * user.rate * rng.uniform(0.85, 1.15))]
    if kind == "weekdays" and rng.random() < 0.4:
        day.append(session(at(20.5, 0.5), rng.uniform(45, 90), user.rate))
    return day


def machine_on(rng, day):
    """The machine is on from a while before the day's first session to a
    while after its last; not at all on a day without one."""
    if not day:
        return None
    return (day[0][0] - int(rng.uniform(5, 60) * MINUTE),
            day[-1][1] + int(rng.uniform(30, 180) * MINUTE))


class SevenDay:
    """The seven-day window's periods. `plan` is the next thing the service
    does to a period before its reset: (when, the new reset, whether the
    figure starts again)."""

    def __init__(self, kind, rng, start, end):
        self.kind, self.rng = kind, rng
        # The history begins some way into a period, with its figure so far.
        into = rng.uniform(0, WEEK)
        self.figure = rng.uniform(0, 60) * into / WEEK
        self.periods = 0
        self.moved = False
        self.early_period = max(2, int((end - start) / WEEK) // 2)
        self.begin(int(start - into + WEEK))

    def begin(self, reset):
        self.reset = reset
        self.periods += 1
        self.plan = None
        if self.kind == "early-reset" and self.periods == self.early_period:
            at = int(reset - self.rng.uniform(2, 4) * DAY)
            self.plan = (at, at + WEEK, True)
        elif self.kind == "drifting-reset":
            # Most weeks, never two in a row without.
            skip = self.moved and self.rng.random() < 0.25
            self.moved = not skip
            if not skip:
                at = int(reset - self.rng.uniform(1, 4) * DAY)
                self.plan = (at, int(reset + self.rng.uniform(18, 30) * HOUR), False)

    def advance(self, t):
        if self.plan and t >= self.plan[0]:
            _, reset, again = self.plan
            if again:
                self.figure = 0.0
                self.begin(reset)
            else:
                self.reset, self.plan = reset, None
        while t >= self.reset:
            self.figure = 0.0
            self.begin(self.reset + WEEK)


def window(figure, reset, rng):
    # The service's reset times wobble by a second or two between answers.
    return {"utilization": min(100, int(figure)), "resets_at": iso(reset + rng.randint(-2, 2))}


def changed(line, last):
    if last is None or line["t"] - last["t"] >= UNCHANGED_LINE_EVERY:
        return True
    for w in ("five", "seven"):
        a, b = line[w], last[w]
        if (a is None) != (b is None):
            return True
        if a is not None and (a[0] != b[0] or abs(a[1] - b[1]) > SAME_RESET):
            return True
    return False


def samples(kind, seed, days, end, poll):
    rng = random.Random(seed)
    user = User(rng)
    start = end - days * DAY
    week = SevenDay(kind, rng, start, end)
    five, five_reset = 0.0, None
    last = None
    # Sessions and the machine's time on may run past midnight (the night
    # worker's): each day's join those still running from the day before.
    running, on = [], []
    midnight = start - start % DAY
    while midnight < end:
        day = sessions_of_day(kind, rng, user, midnight)
        running = [s for s in running if s[1] > midnight] + day
        on = [o for o in on if o[1] > midnight] + [o for o in [machine_on(rng, day)] if o]
        t = midnight
        while t < midnight + DAY and t < end:
            step = poll + rng.randint(0, poll // 2)
            week.advance(t)
            if five_reset is not None and t >= five_reset:
                five, five_reset = 0.0, None
            rate = next((r for s, e, r in running if s <= t < e), 0.0)
            if rate and five < 100 and week.figure < 100 and rng.random() < 0.75:
                if five_reset is None:  # the first use starts the window
                    five_reset = t + FIVE_HOURS
                used = rate * rng.uniform(0.5, 1.8) * step / MINUTE
                five += used
                week.figure += used * user.week_ratio
            if t >= start and any(s <= t < e for s, e in on):
                line = {"t": t,
                        "five": None if five_reset is None else (min(100, int(five)), five_reset),
                        "seven": (min(100, int(week.figure)), week.reset)}
                if changed(line, last):
                    last = line
                    yield {"fetched_at": iso(t),
                           "five_hour": None if five_reset is None
                           else window(five, five_reset, rng),
                           "seven_day": window(week.figure, week.reset, rng)}
            t += step
        midnight += DAY


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--kind", required=True, choices=KINDS)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--days", type=int, default=90)
    parser.add_argument("--end", type=int, default=DEFAULT_END,
                        help="the last instant, in seconds since the epoch "
                             "(default %d, %s)" % (DEFAULT_END, iso(DEFAULT_END)))
    parser.add_argument("--poll", type=int, default=60,
                        help="seconds between the companion's requests (default 60)")
    parser.add_argument("--out", required=True, help="the file to write, - for standard output")
    args = parser.parse_args()
    if args.days < 1 or args.poll < 1:
        parser.error("--days and --poll are at least 1")
    lines = [json.dumps({"format": "zentor-usage-status history", "version": 1})]
    lines += [json.dumps(s) for s in samples(args.kind, args.seed, args.days, args.end, args.poll)]
    text = "\n".join(lines) + "\n"
    if args.out == "-":
        print(text, end="")
    else:
        with open(args.out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
