"""Each window's pace, end to end: the local HTTPS server gives the figures,
the tests write the history the recent rate is taken from."""

import json
import os
import shutil
import subprocess
import sys
import time
import unittest

from harness import Reply, json_reply
from status_support import (HistoryCase, clock_texts, history_bytes, history_sample,
                            timestamp_seconds, windows_answer as answer)

HOUR = 3600
DAY = 86400


class Pace(HistoryCase):

    def paced(self, five=None, seven=None, history=(), args=(), form="json", env=None):
        if history:
            self.write_history(history_bytes(history))
        srv = self.server(answer(five, seven))
        return self.status(srv, list(args), form=form, env=env)

    def test_projection_from_the_average_and_the_capped_recent_rate(self):
        # Two hours into a five-hour window at 40%: the average heads for 100%
        # at the reset. The rounding absorbs the second or two the run takes.
        now = time.time()
        reset = now + 3 * HOUR
        cases = [
            ("no history: the average", [], 100),
            ("a burst in the last hour is capped", [(now - HOUR - 100, 10, reset)], 100),
            ("slower lately", [(now - HOUR - 100, 35, reset)], 55),
            ("falling lately", [(now - HOUR - 100, 45, reset)], 40),
            ("the latest sample an hour back counts",
             [(now - 2 * HOUR + 60, 5, reset), (now - HOUR - 100, 35, reset),
              (now - 600, 39, reset)], 55),
            ("another window's sample", [(now - HOUR - 100, 35, reset - 5 * HOUR)], 100),
        ]
        for name, samples, projected in cases:
            with self.subTest(name):
                r = self.paced((40, reset), None,
                               [history_sample(t, (u, rs), None) for t, u, rs in samples],
                               ["-refresh"])
                five = r.json["five_hour"]
                self.assertEqual((five["projected"], five["runs_out_at"]), (projected, None), r)
                self.assertIsNone(r.json["seven_day"])

    def test_runs_out_before_the_reset(self):
        now = time.time()
        reset = now + 3 * HOUR
        env = dict(self.env(), TZ="UTC")
        r = self.paced((80, reset), None, env=None)
        five = r.json["five_hour"]
        self.assertEqual(five["projected"], 200, r)
        # 20 points at 80 per two hours: half an hour after the fetch.
        fetched = timestamp_seconds(r.json["fetched_at"])
        self.assertIn(timestamp_seconds(five["runs_out_at"]) - fetched, (1800, 1801), r)
        runs_out = timestamp_seconds(five["runs_out_at"])

        srv = self.server(answer((80, reset), None))
        before = time.time()
        menu = self.status(srv, env=dict(env, ZENTOR_USAGE_TEST_ENDPOINT=srv.url),
                           form="swiftbar").stdout.decode()
        line = self.status(srv, env=dict(env, ZENTOR_USAGE_TEST_ENDPOINT=srv.url),
                           form="{five_hour_projected} {five_hour_runs_out}").stdout
        shown = clock_texts(runs_out, before, time.time())
        self.assertIn("5-hour window: 80%", menu)
        self.assertTrue(any("\nat this pace: limit at " + t + "\n" in menu for t in shown),
                        (shown, menu))
        self.assertIn(line, {("200% " + t + "\n").encode() for t in shown})

    def test_the_week_looks_back_a_day(self):
        now = time.time()
        reset = now + 3.5 * DAY
        week = [history_sample(now - DAY - 100, None, (31, reset))]
        r = self.paced(None, (35, reset), week)
        # 4 points in the last day against 10 a day on average: 35 + 4 * 3.5.
        self.assertEqual(r.json["seven_day"]["projected"], 49, r)
        menu = self.status(self.server(answer(None, (35, reset))), ["-refresh"],
                           form="swiftbar").stdout.decode()
        self.assertIn("\non pace for 49% at the reset\n", menu)

    def test_no_pace_too_early_or_past_the_reset(self):
        now = time.time()
        r = self.paced((3, now + 5 * HOUR - 600), (90, now + 7 * DAY - 8 * HOUR))
        for window in ("five_hour", "seven_day"):
            self.assertEqual((r.json[window]["projected"], r.json[window]["runs_out_at"]),
                             (None, None), r)
        srv = self.server(answer((3, now + 5 * HOUR - 600), (90, now + 7 * DAY - 8 * HOUR)))
        self.assertNotIn("\u2192".encode(), self.status(srv, ["-pace"], form="plain").stdout)
        self.assertEqual(self.status(srv, form="[{five_hour_projected}]").stdout, b"[]\n")

    def test_pace_on_the_line_and_in_tmux_colours(self):
        now = time.time()
        five, seven = (50, now + 3 * HOUR), (20, now + 3.5 * DAY)
        r = self.paced(five, seven, args=["-pace"], form="plain")
        self.assertRegex(r.stdout.decode(),
                         r"^5h 50% (?:3h|2h5\dm) \u2192125% \u00b7 7d 20% \dd\d*h? \u219240%\n$")
        srv = self.server(answer(five, seven))
        tmux = self.status(srv, ["-pace", "-warn", "35", "-crit", "100"], form="tmux").stdout
        # 50% heading for 125% is red; 20% heading for 40% is yellow.
        self.assertRegex(tmux.decode(), r"^#\[fg=#ac107c,bold\]5h 50% .*\u2192125%#\[fg=default,nobold\] \u00b7 "
                                        r"#\[fg=#904800\]7d 20% .*\u219240%#\[fg=default\]\n$")
        plain = self.status(srv, ["-warn", "35", "-crit", "100"], form="tmux").stdout
        self.assertRegex(plain.decode(), r"^#\[fg=#904800\]5h 50% (?:3h|2h5\dm)#\[fg=default\] "
                                         r"\u00b7 7d 20% \dd\d*h?\n$")

    def test_at_the_limit_no_pace_and_no_urgency_from_a_projection(self):
        now = time.time()
        reset = now + 3 * HOUR
        r = self.paced((100, reset), None, args=["-pace"], form="plain")
        self.assertRegex(r.stdout.decode(), r"^5h 100% (?:3h|2h5\dm) limit reached\n$")
        srv = self.server(answer((100, reset), None))
        five = self.status(srv, form="json").json["five_hour"]
        self.assertEqual((five["projected"], five["runs_out_at"]), (None, None), five)
        menu = self.status(srv, form="swiftbar", env=dict(self.env(endpoint=srv.url), TZ="UTC"))
        same_day = time.gmtime(reset)[:3] == time.gmtime()[:3]
        local = time.strftime("%H:%M" if same_day else "%a %d %b %H:%M", time.gmtime(reset))
        self.assertIn("\nlimit reached until %s\n" % local, menu.stdout.decode())

        # 30% two hours in is heading for 75%: red under -pace, never urgent.
        srv.script = answer((30, reset), None)
        args = ["-refresh", "-warn", "20", "-crit", "60"]
        r = self.finish(self.start(srv, args + ["-pace"], form="i3blocks"))
        self.assertEqual(r.rc, 0, r)
        self.assertRegex(r.stdout.decode(), r"^5h 30% .* \u219275%\n5h 30% .* \u219275%\n#ac107c\n$")
        args[-1] = "30"
        r = self.finish(self.start(srv, args, form="i3blocks"))
        self.assertEqual(r.rc, 33, r)

    @unittest.skipUnless(shutil.which("faketime"), "needs faketime")
    @unittest.skipIf(os.environ.get("ZENTOR_USAGE_SANITIZED"),
                     "libfaketime deadlocks AddressSanitizer's allocator")
    def test_a_run_out_behind_the_clock_and_stale_figures(self):
        now = time.time()
        srv = self.server(answer((80, now + 3 * HOUR), None))
        runs_out = timestamp_seconds(self.status(srv).json["five_hour"]["runs_out_at"])
        # An hour on, the figures fetched half an hour before that run-out.
        later = dict(self.env(endpoint=srv.url), TZ="UTC", FAKETIME_DONT_FAKE_MONOTONIC="1")
        hour_on = ["faketime", "-f", "+1h"]
        menu = self.status(srv, ["-max-age", "86400"], form="swiftbar", env=later,
                           argv_prefix=hour_on).stdout.decode()
        same_day = time.gmtime(runs_out)[:3] == time.gmtime(time.time() + HOUR)[:3]
        local = time.strftime("%H:%M" if same_day else "%a %d %b %H:%M", time.gmtime(runs_out))
        self.assertIn("\nlimit likely reached at %s\n" % local, menu)
        self.assertNotIn("at this pace", menu)
        # A failed attempt leaves them stale: no projection is drawn.
        srv.script = Reply(500, b"")
        line = self.status(srv, ["-refresh", "-pace"], form="plain", env=later,
                           argv_prefix=hour_on).stdout.decode()
        self.assertRegex(line, "^5h 80% \\S+ \u00b7 HTTP 500 \u00b7 1h old\n$")

    def test_sparklines_from_the_history(self):
        now = time.time()
        reset = int(now) + 3 * HOUR
        start = reset - 5 * HOUR
        history = [history_sample(start + 600, (5, reset), None),
                   history_sample(start + 70 * 60, (20, reset), None)]
        r = self.paced((40, reset), None, history,
                       form="{five_hour_spark}|{seven_day_spark}")
        # Half hours: +5, nothing, +15, nothing, +20 (up to the fetch).
        self.assertEqual(r.stdout.decode(), "\u2583\u2581\u2587\u2581\u2588|\n")


class WeekPace(HistoryCase):
    """The profile of the user's week: learned beside the history once a day,
    and the projection of a window whose pace it is chosen for."""

    def test_learned_from_three_weeks_and_followed_where_chosen(self):
        # Weekdays from 9 to 17 in UTC (the zone given to the program), a
        # point each half hour, for 25 days; the week resets in 3 days.
        now = time.time()
        t, reset, u, samples = now - 25 * DAY, now - 4 * DAY, 0, []
        while t < now - 60:
            if t >= reset:
                reset, u = reset + 7 * DAY, 0
            when = time.gmtime(t)
            u += when.tm_wday < 5 and 9 <= when.tm_hour < 17
            samples.append(history_sample(t, None, (u, reset)))
            t += 1800
        self.write_history(history_bytes(samples))
        srv = self.server(answer(None, (u, reset)))
        env = dict(self.env(endpoint=srv.url), TZ="UTC")
        r = self.status(srv, ["-refresh"], env=env)
        self.assertEqual(r.json["seven_day"]["pace_from"], "recent", r)
        path = os.path.join(self.cache, "week_profile")
        with open(path) as f:
            profile = json.load(f)
        self.assertEqual((profile["format"], profile["version"]),
                         ("zentor-usage-status week profile", 1))
        per_week = [int(p) / 100 for p in profile["per_week"].split()]
        self.assertEqual(len(per_week), 168)
        self.assertAlmostEqual(per_week[2 * 24 + 10], 2, delta=0.01)  # Wednesday 10:00
        self.assertEqual(sum(per_week[5 * 24:]), 0)  # the weekend
        self.assertEqual(profile["seven_day_pace_from"], "recent")

        # Where the replay of the history found the week closer, its pace is
        # the one shown: the profile's points in the hours left.
        profile["seven_day_pace_from"] = "week"
        with open(path, "w") as f:
            json.dump(profile, f)
        r = self.status(srv, env=env)
        self.assertEqual(len(srv.recorded()), 1, "cached")
        seven = r.json["seven_day"]
        fetched = timestamp_seconds(r.json["fetched_at"])
        expected, at = float(u), fetched
        while at < reset:
            end = min((at // HOUR + 1) * HOUR, reset)
            when = time.gmtime(at)
            expected += per_week[when.tm_wday * 24 + when.tm_hour] * (end - at) / HOUR
            at = end
        self.assertEqual(seven["pace_from"], "week", r)
        self.assertAlmostEqual(seven["projected"], expected, delta=1)
        menu = self.status(srv, form="swiftbar", env=env).stdout.decode()
        self.assertIn("\npace from your week\n", menu)


    def test_the_replay_of_a_generated_history_chooses_the_pace(self):
        # bench/make_histories.py's users over 90 days, in UTC: the week's pace
        # replayed beside today's, and the pace the next fresh call takes.
        generator = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                 "bench", "make_histories.py")
        # Under three weeks there is no profile to replay: today's pace.
        for kind, days, window, chosen in [("weekdays", 90, "seven_day", "week"),
                                           ("weekdays", 20, "seven_day", "recent")]:
            with self.subTest(kind=kind, days=days):
                shutil.rmtree(self.cache, True)
                data = subprocess.run(
                    [sys.executable, generator, "--kind", kind, "--seed", "1", "--days", str(days),
                     "--end", str(int(time.time()) - 60), "--out", "-"],
                    check=True, stdout=subprocess.PIPE, timeout=60).stdout
                self.write_history(data)
                srv = self.server(Reply(500, b"no request expected"))
                env = dict(self.env(endpoint=srv.url), TZ="UTC")
                r = self.finish(self.start(srv, ["-history", "-format", "accuracy-json"],
                                           form=None, env=env))
                self.assertEqual((r.rc, r.stderr), (0, b""), r)
                replayed = json.loads(r.stdout)[window]
                self.assertEqual(replayed["pace_from"], chosen, replayed)
                for point in replayed["points"]:
                    if point["mean_error"] is None:
                        continue
                    if chosen == "week":
                        self.assertLess(point["week_mean_error"], point["mean_error"], point)
                    else:
                        self.assertEqual(point["week_mean_error"], point["mean_error"], point)
                # The fresh call that appends a sample learns the profile and
                # keeps the replay's choice.
                last = json.loads(data.decode().splitlines()[-1])
                srv.script = json_reply({
                    "five_hour": last["five_hour"] and {
                        "utilization": float(last["five_hour"]["utilization"]),
                        "resets_at": last["five_hour"]["resets_at"]},
                    "seven_day": {"utilization": float(last["seven_day"]["utilization"]),
                                  "resets_at": last["seven_day"]["resets_at"]},
                    "extra_usage": {"is_enabled": False}})
                self.status(srv, ["-refresh"], env=env)
                with open(os.path.join(self.cache, "week_profile")) as f:
                    self.assertEqual(json.load(f)[window + "_pace_from"], chosen)


if __name__ == "__main__":
    unittest.main()
