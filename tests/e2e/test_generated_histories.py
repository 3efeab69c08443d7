"""The histories bench/make_histories.py makes for the forecasts' bench:
the same bytes from the same seed, read by the real companion as written,
and each kind the use its name says."""

import calendar
import json
import os
import subprocess
import sys
import time
import unittest

from harness import Reply
from status_support import HistoryCase

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
GENERATOR = os.path.join(ROOT, "bench", "make_histories.py")
KINDS = ("steady", "bursty", "weekdays", "night", "early-reset", "drifting-reset")
DAY = 86400
SAME_RESET = 300


def generate(kind, seed, days, end=None):
    argv = [sys.executable, GENERATOR, "--kind", kind, "--seed", str(seed), "--days", str(days),
            "--out", "-"]
    if end is not None:
        argv += ["--end", str(end)]
    return subprocess.run(argv, check=True, stdout=subprocess.PIPE).stdout


def as_written(sample):
    """A sample of -history's json with only what the file holds: the json
    adds what it learns (a window's earlier reset)."""
    def window(w):
        return w and {"utilization": w["utilization"], "resets_at": w["resets_at"]}
    return {"fetched_at": sample["fetched_at"], "five_hour": window(sample["five_hour"]),
            "seven_day": window(sample["seven_day"])}


def seconds(text):
    return calendar.timegm(time.strptime(text, "%Y-%m-%dT%H:%M:%SZ"))


def traits(samples):
    """What the samples show of the use, by the companion's rules of a window:
    a reset within five minutes is the same one."""
    t = {"five_windows": 0, "five_at_limit": 0, "falls": 0, "repeats": 0, "early_resets": 0,
         "later_moves": 0, "earlier_moves": 0}
    gained = {"all": 0, "weekend": 0, "night": 0}
    used_days = set()
    before = None
    for s in samples:
        at = seconds(s["fetched_at"])
        five, seven = s["five_hour"], s["seven_day"]
        last_five = before and before["five_hour"]
        last_seven = before["seven_day"] if before else None
        if five:
            same = last_five and abs(seconds(five["resets_at"]) -
                                     seconds(last_five["resets_at"])) <= SAME_RESET
            rise = five["utilization"] - (last_five["utilization"] if same else 0)
            t["five_windows"] += not same
            t["falls"] += rise < 0
            if rise > 0:
                gained["all"] += rise
                gained["weekend"] += rise * (time.gmtime(at).tm_wday >= 5)
                hour = time.gmtime(at).tm_hour
                gained["night"] += rise * (hour >= 18 or hour < 7)
                used_days.add(at // DAY)
            if five["utilization"] >= 100 and not (same and last_five["utilization"] >= 100):
                t["five_at_limit"] += 1
        if seven and last_seven:
            moved = seconds(seven["resets_at"]) - seconds(last_seven["resets_at"])
            fell = seven["utilization"] < last_seven["utilization"]
            if fell and seconds(last_seven["resets_at"]) - at > DAY:
                t["early_resets"] += 1
            elif not fell and moved > SAME_RESET:
                t["later_moves"] += 1
            elif moved < -SAME_RESET:
                t["earlier_moves"] += 1
            elif fell and abs(moved) <= SAME_RESET:
                t["falls"] += 1
        if before and s["five_hour"] == before["five_hour"] and seven == last_seven and \
                at - seconds(before["fetched_at"]) < 3600:
            t["repeats"] += 1
        before = s
    days = seconds(samples[-1]["fetched_at"]) // DAY - seconds(samples[0]["fetched_at"]) // DAY + 1
    t["quiet_days"] = 1 - len(used_days) / days
    t["weekend_share"] = gained["weekend"] / gained["all"]
    t["night_share"] = gained["night"] / gained["all"]
    return t


# What each kind must show in four weeks, whatever weekday they end on.
EXPECTED = {
    "steady": lambda t: t["quiet_days"] < 0.1 and 0.15 < t["weekend_share"] < 0.45,
    "bursty": lambda t: t["five_at_limit"] >= 2 and t["quiet_days"] > 0.3,
    "weekdays": lambda t: t["weekend_share"] < 0.1,
    "night": lambda t: t["night_share"] > 0.9,
    "early-reset": lambda t: t["early_resets"] == 1 and t["later_moves"] == 0,
    "drifting-reset": lambda t: t["later_moves"] >= 1 and t["early_resets"] == 0,
}


class GeneratedHistories(HistoryCase):

    def read_back(self, data):
        self.write_history(data)
        srv = self.server(Reply(500, b"no request expected"))
        r = self.finish(self.start(srv, ["-history", "-format", "json", "-days", "30"], form=None))
        self.assertEqual((r.rc, r.stderr), (0, b""), r)
        return json.loads(r.stdout)

    def test_the_same_seed_gives_the_same_bytes(self):
        for kind in KINDS:
            with self.subTest(kind):
                first = generate(kind, 5, 14)
                self.assertEqual(generate(kind, 5, 14), first)
                self.assertNotEqual(generate(kind, 6, 14), first)

    def test_the_companion_reads_each_kind_as_written_and_it_shows_its_use(self):
        end = int(time.time()) - 60
        for kind in KINDS:
            with self.subTest(kind):
                data = generate(kind, 1, 28, end)
                lines = data.decode().splitlines()
                written = [json.loads(line) for line in lines[1:]]
                read = self.read_back(data)
                self.assertEqual([as_written(s) for s in read], written)
                t = traits(read)
                self.assertEqual((t["falls"], t["repeats"], t["earlier_moves"]), (0, 0, 0), t)
                self.assertTrue(EXPECTED[kind](t), t)


if __name__ == "__main__":
    unittest.main()
