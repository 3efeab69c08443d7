#!/usr/bin/env python3
"""Writes a zentor-usage-status history file denser than the program keeps
one: a sample every STEP seconds (a new figure each time) for the last 8
days, one an hour before that, ending now.

Usage: bench/make_history.py PATH [DAYS] [STEP]   (defaults: 90 days, 120 s)
"""

import json
import random
import sys
import time

FIVE_HOURS = 5 * 3600
WEEK = 7 * 86400


def iso(t):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t))


def samples(now, days, step):
    rng = random.Random(7)
    start = now - days * 86400
    t = start
    five_start, five = start, 0.0
    week_start, week = start - 2 * 86400, 10.0
    while t <= now:
        if t >= five_start + FIVE_HOURS:
            five_start, five = t, 0.0
        if t >= week_start + WEEK:
            week_start, week = t, 0.0
        hour = time.gmtime(t).tm_hour
        busy = 8 <= hour < 20
        gap = step if t >= now - 8 * 86400 else 3600
        if busy:
            five += rng.uniform(0, 0.8) * gap / 120
            week += rng.uniform(0, 0.12) * gap / 120
        yield {"fetched_at": iso(t),
               "five_hour": {"utilization": round(five),
                             "resets_at": iso(five_start + FIVE_HOURS)},
               "seven_day": {"utilization": round(week), "resets_at": iso(week_start + WEEK)}}
        t += gap


def main():
    path = sys.argv[1]
    days = int(sys.argv[2]) if len(sys.argv) > 2 else 90
    step = int(sys.argv[3]) if len(sys.argv) > 3 else 120
    with open(path, "w") as f:
        f.write(json.dumps({"format": "zentor-usage-status history", "version": 1}) + "\n")
        for s in samples(int(time.time()), days, step):
            f.write(json.dumps(s) + "\n")


if __name__ == "__main__":
    main()
