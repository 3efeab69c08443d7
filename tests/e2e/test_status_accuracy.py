"""The back-test of the pace and the range it gives each projection, end to
end: the real companion on histories that bench/make_histories.py makes,
ending a day or two before now, whatever the clock says."""

import json
import os
import subprocess
import sys
import time
import unittest

from harness import ACCURACY_SCHEMA, MAX_WAIT, Reply, validate
from status_support import STATUS_BIN, HistoryCase, iso, usage_answer

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
GENERATOR = os.path.join(ROOT, "bench", "make_histories.py")
TOP_BIN = os.environ.get("ZENTOR_USAGE_TOP_BIN") or os.path.join(
    os.path.dirname(STATUS_BIN), "zentor-usage-top")
HOUR = 3600
DAY = 86400


def generate(kind, days, seed=1):
    # The last midnight but one (UTC): what the windows are does not then
    # depend on the hour the test runs at.
    end = int(time.time()) // DAY * DAY - DAY
    return subprocess.run([sys.executable, GENERATOR, "--kind", kind, "--seed", str(seed),
                           "--days", str(days), "--end", str(end), "--out", "-"],
                          check=True, stdout=subprocess.PIPE).stdout


class Accuracy(HistoryCase):

    def accuracy(self, form, args=()):
        """The back-test as printed; no request may be made for it."""
        srv = self.server(Reply(500, b"no request expected"))
        r = self.finish(self.start(srv, ["-history", "-format", form] + list(args), form=None))
        self.assertEqual((r.rc, r.stderr), (0, b""), r)
        self.assertEqual(srv.recorded(), [])
        if form == "accuracy-json":
            r.json = json.loads(r.stdout)
            validate(ACCURACY_SCHEMA, r.json)
        return r

    def test_the_range_holds_the_final_figure_about_as_often_as_it_says(self):
        # Each window is checked with the range of the windows before it;
        # over the three points a 10-90 range should hold 70-90% of them.
        for kind in ("steady", "early-reset", "drifting-reset"):
            with self.subTest(kind):
                self.write_history(generate(kind, 75))
                doc = self.accuracy("accuracy-json").json
                five = doc["five_hour"]
                checked = sum(p["range_windows"] for p in five["points"])
                held = sum(p["range_coverage"] * p["range_windows"] for p in five["points"])
                self.assertGreater(checked, 300, five)
                self.assertTrue(0.70 <= held / checked <= 0.90, five)
                # Some ten weeks: a point of the seven-day window with fewer than
                # ten has no range, and the table says how many it has.
                week = doc["seven_day"]
                self.assertEqual(week["needed"], 10)
                for p in week["points"]:
                    self.assertEqual(p["range_low"] is None, p["windows"] < 10, week)
                table = self.accuracy("accuracy").stdout.decode()
                self.assertIn("7-day windows: %d complete in the last 400 days\n"
                              % week["windows"], table)
                fewest = min(p["windows"] for p in week["points"])
                self.assertEqual("too few windows for a range: %d replayed, 10 needed" % fewest
                                 in table, fewest < 10, table)
                # The table has the json's numbers.
                for p in five["points"]:
                    self.assertIn("  %d%%%9d%12.1f%11.1f  %d%% of %d\n" % (
                        p["at"], p["windows"], p["mean_error"], p["p90_error"],
                        round(p["range_coverage"] * 100), p["range_windows"]), table)

    def test_days_picks_the_windows_told_and_an_empty_history_needs_them_all(self):
        self.write_history(generate("steady", 20))
        all_days = self.accuracy("accuracy-json").json
        last_week = self.accuracy("accuracy-json", ["-days", "7"]).json
        self.assertEqual((all_days["days"], last_week["days"]), (400, 7))
        self.assertGreater(all_days["five_hour"]["windows"], last_week["five_hour"]["windows"])
        self.assertGreater(last_week["five_hour"]["windows"], 0)
        # What the week reports was checked with ranges learned from before it.
        self.assertEqual(last_week["five_hour"]["points"][1]["range_windows"],
                         last_week["five_hour"]["points"][1]["windows"])

        os.remove(self.history_path())
        self.assertEqual(self.accuracy("accuracy").stdout.decode(),
                         "5-hour windows: 0 complete in the last 400 days\n"
                         "  too few windows for a range: 0 replayed, 10 needed\n"
                         "7-day windows: 0 complete in the last 400 days\n"
                         "  too few windows for a range: 0 replayed, 10 needed\n")

    def test_each_projection_carries_its_range(self):
        self.write_history(generate("steady", 30))
        now = time.time()
        # Halfway through a five-hour window.
        srv = self.server(usage_answer(five=30.0, five_reset=iso(now + 2.5 * HOUR)))
        r = self.status(srv, ["-refresh"])
        five = r.json["five_hour"]
        self.assertIsInstance(five["projected"], int, five)
        low, high = five["projected_low"], five["projected_high"]
        self.assertTrue(30 <= low <= high <= 100, five)
        errors = os.path.join(self.cache, "pace_errors")
        self.assertEqual(os.stat(errors).st_mode & 0o777, 0o600)
        made = os.stat(errors)

        # Cached calls show the same range and leave the file as it is.
        shown = "%d\u2013%d%%" % (low, high)
        menu = self.status(srv, form="swiftbar").stdout.decode()
        self.assertIn("on pace for %d%% (%s) at the reset\n" % (five["projected"], shown), menu)
        fields = self.status(srv, form="{five_hour_projected_low} {five_hour_projected_high}")
        self.assertEqual(fields.stdout, b"%d %d\n" % (low, high))
        self.assertEqual(len(srv.recorded()), 1)
        # A new figure of the same window reads the small file and keeps it.
        srv.script = usage_answer(five=31.0, five_reset=iso(now + 2.5 * HOUR))
        self.status(srv, ["-refresh"])
        self.assertEqual(len(srv.recorded()), 2)
        after = os.stat(errors)
        self.assertEqual((after.st_ino, after.st_mtime_ns), (made.st_ino, made.st_mtime_ns))

        # The live view draws the range beyond the projection, from the same file.
        if os.access(TOP_BIN, os.X_OK):
            top = subprocess.run([TOP_BIN, "-cache-dir", self.cache, "-program", self.testing_bin,
                                  "-pace", "-once"], capture_output=True, timeout=MAX_WAIT,
                                 env=dict(self.env(endpoint=srv.url), COLUMNS="100", LINES="30",
                                          LC_ALL="C.UTF-8"))
            self.assertEqual(top.returncode, 0, top)
            frame = top.stdout.decode()
            self.assertIn("\u2592", frame)
            self.assertRegex(frame, r"to spare \([0-9]+\u2013[0-9]+%\)")

        # Without enough past windows there is no range.
        os.remove(self.history_path())
        os.remove(errors)
        srv.script = usage_answer(five=30.0, five_reset=iso(now + 2.5 * HOUR + 600))
        five = self.status(srv, ["-refresh"]).json["five_hour"]
        self.assertIsInstance(five["projected"], int)
        self.assertEqual((five["projected_low"], five["projected_high"]), (None, None), five)


if __name__ == "__main__":
    unittest.main()
