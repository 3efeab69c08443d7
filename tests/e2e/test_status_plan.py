"""What a user plans with, end to end: the affordable rate, the binding
window and the sessions left, from the local HTTPS server's figures and a
history written by the test."""

import json
import os
import time
import unittest

from status_support import HistoryCase, history_bytes, history_sample, windows_answer as answer

HOUR = 3600
DAY = 86400


def weeks_of_windows(now, week_reset, windows, five_rise, seven_rise, seven_at_end):
    """Five-hour windows one after another, ending six hours ago, each
    rising `five_rise` points in ten-minute steps while the week rose
    `seven_rise`; the week stands at `seven_at_end` after the last."""
    samples = []
    week = seven_at_end - windows * seven_rise
    for k in range(windows, 0, -1):
        reset = now - 6 * HOUR - (k - 1) * 6 * HOUR
        for step in range(6):
            samples.append(history_sample(reset - 4 * HOUR + step * 600,
                                          (five_rise * step // 5, reset),
                                          (week + seven_rise * step // 5, week_reset)))
        week += seven_rise
    return samples


class Plan(HistoryCase):

    def forget_session_cost(self):
        path = os.path.join(self.cache, "session_cost")
        if os.path.exists(path):
            os.unlink(path)

    def json_of(self, five=None, seven=None, history=None, args=()):
        if history is not None:
            # A history written anew: the cost kept from the last one would
            # stand in for it for a day.
            self.forget_session_cost()
            self.write_history(history_bytes(history))
        r = self.status(self.server(answer(five, seven)), ["-refresh", *args])
        return r.json

    def test_affordable_rate_of_each_window(self):
        # The reset stands far enough off that the seconds a loaded machine
        # takes for the call move no tenth.
        now = time.time()
        cases = [
            ("46 left over 5 hours", (54, now + 5 * HOUR), 9.2),
            ("60 left over 6 days", (40, now + 6 * DAY), 0.4),
            ("at the limit", (100, now + HOUR), None),
            ("beyond it", (104, now + HOUR), None),
        ]
        for name, window, rate in cases:
            with self.subTest(name):
                five = window if window[1] - now < DAY else None
                seven = None if five else window
                doc = self.json_of(five, seven)
                shown = doc["five_hour" if five else "seven_day"]
                self.assertEqual(shown["affordable_rate"], rate, doc)
        line = self.status(self.server(answer((54, now + 5 * HOUR), (40, now + 6 * DAY))),
                           ["-refresh"],
                           form="{five_hour_affordable} {seven_day_affordable}").stdout
        self.assertEqual(line, b"9.2%/h 10%/d\n")

    def test_binding_window_and_the_line_it_leads(self):
        now = time.time()
        cases = [
            # 80% two hours into five: out in half an hour, before its reset.
            ("the five-hour runs out", (80, now + 3 * HOUR), (30, now + 3 * DAY), "five_hour"),
            ("the week at its limit", (20, now + 3 * HOUR), (100, now + 3 * DAY), "seven_day"),
            ("both last", (20, now + 3 * HOUR), (30, now + 3 * DAY), None),
        ]
        for name, five, seven, binding in cases:
            with self.subTest(name):
                self.assertEqual(self.json_of(five, seven)["binding"], binding)
        srv = self.server(answer((20, now + 3 * HOUR), (100, now + 3 * DAY)))
        led = self.status(srv, ["-refresh", "-show", "remaining,binding"], form="plain").stdout
        self.assertTrue(led.startswith(b"7d 0% left "), led)
        self.assertIn(b" 5h 80% left ", led)
        plain = self.status(srv, ["-refresh", "-show", "remaining"], form="plain").stdout
        self.assertTrue(plain.startswith(b"5h 80% left "), plain)

    def test_sessions_left_learned_from_the_history(self):
        now = time.time()
        week_reset = now + 3 * DAY
        five, seven = (10, now + 4 * HOUR), (74, week_reset)
        cases = [
            # A week point for every ten five-hour points: a full window is
            # 10 of the week, and 26 left hold 2.6.
            ("a known ratio", weeks_of_windows(now, week_reset, 5, 50, 5, 74), 2.6),
            ("13 week points a window of 50", weeks_of_windows(now, week_reset, 5, 50, 13, 74),
             1.0),
            ("too few windows", weeks_of_windows(now, week_reset, 3, 100, 10, 74), None),
            ("no history", [], None),
        ]
        for name, history, sessions in cases:
            with self.subTest(name):
                self.assertEqual(self.json_of(five, seven, history)["sessions_left"], sessions)
        history = weeks_of_windows(now, week_reset, 5, 50, 5, 74)
        self.forget_session_cost()
        self.write_history(history_bytes(history))
        srv = self.server(answer(five, seven))
        menu = self.status(srv, ["-refresh"], form="swiftbar").stdout.decode()
        self.assertIn("\nAbout 2.6 more full 5-hour sessions this week\n", menu)
        # The request kept the cost it learned: a call reads that instead of
        # the weeks of history, here cut to one window.
        self.write_history(history_bytes(history[-6:]))
        self.assertEqual(self.status(srv, form="{sessions_left}").stdout, b"2.6\n")
        with open(os.path.join(self.cache, "session_cost")) as f:
            self.assertEqual(json.loads(f.read())["five_hour_points"], 250)
        self.forget_session_cost()
        menu = self.status(srv, form="swiftbar").stdout.decode()
        self.assertIn("\n5-hour sessions left this week: not enough history yet\n", menu)


if __name__ == "__main__":
    unittest.main()
