#!/usr/bin/env python3
"""Prints the frame of zentor-usage-top that the README shows: -once with
-pace in UTC, from a fixture cache made for a fixed moment under faketime
(a week of five-hour windows, two of them at the limit), so that each run
prints the same frame.

Usage: scripts/top_frame.py [BUILD_DIR] [COLUMNS] [ROWS] [OPTION...]
       (defaults: build/release, 80, 24; needs faketime)
"""

import json
import os
import subprocess
import sys
import tempfile
import time

NOW = 1797483180  # Thu 2026-12-17 04:53:00 UTC
HOUR = 3600
FIVE_HOURS = 5 * HOUR


def iso(t):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t))


def samples():
    """Every 20 minutes of the last 8 days: a five-hour window opened by the
    first use after each reset, the week rising to 61% since its start."""
    five_reset = NOW + 2 * HOUR + 13 * 60
    week_start = NOW - 3 * 86400
    starts = [five_reset - FIVE_HOURS]
    while starts[0] - 6 * HOUR > NOW - 8 * 86400:
        starts.insert(0, starts[0] - FIVE_HOURS - (3 * HOUR if len(starts) % 3 else 9 * HOUR))
    peaks = {len(starts) - 4: 100, len(starts) - 9: 100}
    out = []
    for k, start in enumerate(starts):
        peak = peaks.get(k, 30 + 11 * (k % 5))
        for t in range(start, min(start + FIVE_HOURS, NOW), 20 * 60):
            share = (t - start) / FIVE_HOURS
            # The current window stands at 42% now, its pace a little ahead.
            five = round(min(100, peak * share * 1.25)) if k + 1 < len(starts) else round(
                42 * (t - start) / (NOW - start))
            week = round(61 * max(0, t - week_start) / (NOW - week_start)) if t >= week_start \
                else 0
            out.append({"fetched_at": iso(t),
                        "five_hour": {"utilization": five, "resets_at": iso(start + FIVE_HOURS)},
                        "seven_day": {"utilization": week,
                                      "resets_at": iso(week_start + 7 * 86400 if t >= week_start
                                                       else week_start)}})
    return out, five_reset, week_start + 7 * 86400


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "release")
    columns = sys.argv[2] if len(sys.argv) > 2 else "80"
    rows = sys.argv[3] if len(sys.argv) > 3 else "24"
    options = sys.argv[4:] or ["-pace"]
    history, five_reset, week_reset = samples()
    with tempfile.TemporaryDirectory() as work:
        cache = os.path.join(work, "cache")
        os.makedirs(cache, mode=0o700)
        with open(os.path.join(cache, "history"), "w") as f:
            f.write(json.dumps({"format": "zentor-usage-status history", "version": 1}) + "\n")
            for s in history:
                f.write(json.dumps(s) + "\n")
        record = {"five_hour": {"utilization": 42, "resets_at": iso(five_reset)},
                  "seven_day": {"utilization": 61, "resets_at": iso(week_reset)},
                  "extra_usage": {"enabled": False}, "fetched_at": iso(NOW), "stale": False}
        stand_in = os.path.join(work, "stand-in")
        with open(stand_in, "w") as f:
            f.write("#!/bin/sh\necho '%s'\n" % json.dumps(record))
        os.chmod(stand_in, 0o755)
        env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8", COLUMNS=columns, LINES=rows,
                   XDG_CONFIG_HOME=work, FAKETIME_DONT_FAKE_MONOTONIC="1")
        env.pop("ZENTOR_USAGE_CONFIG", None)
        frame = subprocess.run(
            ["faketime", "-f", "@" + time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(NOW)),
             os.path.join(build, "zentor-usage-top"), "-once", "-cache-dir", cache, "-program",
             stand_in] + options, env=env, check=True, capture_output=True, text=True,
            stdin=subprocess.DEVNULL).stdout
    sys.stdout.write(frame)


if __name__ == "__main__":
    main()
