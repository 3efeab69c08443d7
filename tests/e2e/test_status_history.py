"""The history zentor-usage-status keeps beside its cache, and -history.

History files are written by the tests; fresh figures come from the testing
zentor-usage and the local HTTPS server. The chart is checked with xmllint
and drawn by rsvg-convert.
"""

import csv
import ctypes
import errno
import io
import json
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import threading
import time
import unittest
import zlib

from harness import Reply
from status_support import (HistoryCase, history_bytes, history_sample, iso, timestamp_seconds,
                            usage_answer)

DAY = 86400


class Writing(HistoryCase):

    def test_concurrent_callers_append_one_line_per_fresh_request(self):
        count = [0]
        lock = threading.Lock()

        def answer(req):
            with lock:
                count[0] += 1
                return usage_answer(five=float(count[0]))

        srv = self.server(answer)
        for _ in range(3):
            calls = [self.start(srv, ["-refresh", "-max-age", "1"]) for _ in range(12)]
            for c in calls:
                self.assertEqual(self.finish(c).rc, 0)
            time.sleep(1.05)  # the next round's request is due again
        samples = self.history_samples()
        self.assertEqual(len(samples), len(srv.recorded()))
        self.assertEqual([s["five_hour"]["utilization"] for s in samples],
                         list(range(1, len(samples) + 1)))
        # The record's own fetched_at, each window as the record has it.
        cached = self.cached()["last_fresh"]
        self.assertEqual(samples[-1], {k: cached[k] for k in ("fetched_at", "five_hour",
                                                              "seven_day")})

    def test_unchanged_figures_and_failed_attempts_write_nothing(self):
        srv = self.server(usage_answer())
        self.status(srv)
        self.status(srv, ["-refresh"])  # the same figures
        srv.script = Reply(503, b"down")
        r = self.status(srv, ["-refresh"])
        self.assertIs(r.json["stale"], True, r)
        self.assertEqual(len(self.history_samples()), 1)
        srv.script = usage_answer(five=43.0)
        self.status(srv, ["-refresh"])
        self.assertEqual([s["five_hour"]["utilization"] for s in self.history_samples()],
                         [42, 43])

        # An hour after the last line, the same figures are written again.
        hour_ago = time.time() - 3601
        self.write_history(history_bytes([history_sample(
            hour_ago, (43, time.time() + 7200), (17, time.time() + 4 * DAY))]))
        self.status(srv, ["-refresh"])
        self.assertEqual(len(self.history_samples()), 2)

    def test_a_torn_last_line_costs_that_line_alone(self):
        now = time.time()
        whole = history_bytes([history_sample(now - 600, (40, now + 7200), None)])
        self.write_history(whole + b'{"fetched_at": "2026-12-16T09:00:00Z", "five_ho')
        srv = self.server(usage_answer())
        self.status(srv)
        samples = self.history_samples()
        self.assertEqual([s["five_hour"]["utilization"] for s in samples], [40, 42])
        r = self.finish(self.start(srv, ["-history", "-format", "json"], form=None))
        self.assertEqual([s["five_hour"]["utilization"] for s in json.loads(r.stdout)], [40, 42])

    def test_what_is_not_ours_is_started_anew_and_never_followed(self):
        srv = self.server(usage_answer())
        outside = os.path.join(self.tmp, "outside")
        cases = {
            "symlink": lambda: os.symlink(outside, self.history_path()),
            "foreign": lambda: self.write_history(b'{"format": "other", "version": 1}\n{}\n'),
        }
        for name, place in cases.items():
            with self.subTest(name):
                with open(outside, "wb") as f:
                    f.write(b"not yours\n")
                shutil.rmtree(self.cache, True)
                os.makedirs(self.cache, 0o700)
                place()
                self.status(srv, ["-refresh"])
                self.assertFalse(os.path.islink(self.history_path()))
                self.assertEqual(len(self.history_samples()), 1)
                with open(outside, "rb") as f:
                    self.assertEqual(f.read(), b"not yours\n")

    def test_private_under_umask_000_and_no_token(self):
        srv = self.server(usage_answer())
        umask = ["/bin/sh", "-c", 'umask 000; exec "$0" "$@"']
        self.status(srv, argv_prefix=umask)
        srv.script = usage_answer(five=50.0)
        self.status(srv, ["-refresh"], argv_prefix=umask)
        self.assertEqual(stat.S_IMODE(os.lstat(self.history_path()).st_mode), 0o600)
        self.assertEqual(len(self.history_samples()), 2)
        self.assertTokenNotInCache()

    def test_more_than_400_days_compact_under_2_mib_by_the_tiers(self):
        now = int(time.time())
        start = now - 410 * DAY
        # Windows back to back, as a busy user's are.
        five, week = 5 * 3600, 7 * DAY
        samples = [history_sample(t, (t % five // 180, (t // five + 1) * five),
                                  (t % week // 6048, (t // week + 1) * week))
                   for t in range(start, now - 60, 600)]
        data = history_bytes(samples)
        self.assertGreater(len(data), 4 << 20)
        self.write_history(data)
        srv = self.server(usage_answer())
        self.status(srv)

        self.assertLess(os.path.getsize(self.history_path()), 2 << 20)
        kept = self.history_samples()
        times = [timestamp_seconds(s["fetched_at"]) for s in kept]
        self.assertEqual(times, sorted(times))
        self.assertGreaterEqual(times[0], now - 400 * DAY - 3600)
        # Ten minutes apart, every sample of the last 8 days is kept; the
        # tiers count from a sample or two back, so an hour's margin at a line.
        recent = [s["fetched_at"] for s in samples
                  if timestamp_seconds(s["fetched_at"]) >= now + 5 - 8 * DAY]
        kept_recent = [s["fetched_at"] for s in kept[:-1]
                       if timestamp_seconds(s["fetched_at"]) >= now + 5 - 8 * DAY]
        self.assertEqual(kept_recent, recent)
        # One sample a step, or one for each five-hour window in it.
        period = {timestamp_seconds(s["fetched_at"]): s["five_hour"]["resets_at"] for s in kept}
        hourly = [(t // 3600, period[t]) for t in times
                  if now - 32 * DAY < t < now - 8 * DAY - 3600]
        self.assertEqual(len(hourly), len(set(hourly)), "one sample an hour from 8 to 32 days")
        # A step that a line runs through stays on the finer side whole.
        four_hourly = [(t // (4 * 3600), period[t]) for t in times
                       if t < now - 32 * DAY - 4 * 3600]
        self.assertEqual(len(four_hourly), len(set(four_hourly)),
                         "one sample every 4 hours from 32 to 400 days")
        for s in kept:
            self.assertLess(s["fetched_at"], s["five_hour"]["resets_at"], "a figure past its reset")
        self.assertGreater(len(hourly) + len(four_hourly), 23 * 24 + 360 * 6)
        self.assertEqual(kept[-1]["five_hour"]["utilization"], 42)

    def test_a_read_error_keeps_the_file_and_says_so(self):
        strace = shutil.which("strace")
        if not strace:
            self.fail("strace is needed")
        now = time.time()
        data = history_bytes([history_sample(now - DAY + 60 * i, (i % 100, now + 7200),
                                             (17, now + 4 * DAY)) for i in range(1400)])
        srv = self.server(usage_answer(five=43.0))
        # The reads of the file in a call: the header, to see that no later
        # version wrote it, when the request is due (a fault there is no
        # such sign); the header and the last line before the sample is
        # appended; the header and the whole file for the pace's ranges,
        # which this call makes as there are none yet; the header and the
        # end for the session cost, which the request learns when none is
        # kept; the same for the week profile (once a day); then the same for
        # the pace. A fault in any of them is said.
        for when, appended in [(2, False), (3, False), (4, True), (5, True), (7, True),
                               (8, True), (9, True), (10, True)]:
            with self.subTest(when=when):
                self.write_history(data)
                for kept in ("pace_errors", "session_cost", "week_profile"):
                    if os.path.exists(os.path.join(self.cache, kept)):
                        os.remove(os.path.join(self.cache, kept))
                fault = [strace, "-f", "-o", "/dev/null", "-P", self.history_path(),
                         "-e", "trace=read,pread64",
                         "-e", "inject=pread64:error=EIO:when=%d" % when]
                r = self.status(srv, ["-refresh"], argv_prefix=fault)
                self.assertFigures(r, five=43)
                self.assertIn("cannot read the history: input/output error",
                              r.json.get("cache_error", ""), r)
                with open(self.history_path(), "rb") as f:
                    after = f.read()
                self.assertEqual(after[:len(data)], data)
                self.assertEqual(after[len(data):].count(b"\n"), 1 if appended else 0)
        # Without the fault the next call carries on.
        srv.script = usage_answer(five=44.0)
        r = self.status(srv, ["-refresh"])
        self.assertNotIn("cache_error", r.json, r)
        self.assertEqual(self.history_samples()[-1]["five_hour"]["utilization"], 44)

    def test_a_sample_is_written_only_with_the_cache(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        disk = os.path.join(self.tmp, "disk")
        os.mkdir(disk)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,nr_inodes=64", "tmpfs", disk],
                       check=True)
        self.addCleanup(subprocess.run, ["umount", disk], check=True)
        self.cache = os.path.join(disk, "cache")
        srv = self.server(usage_answer())
        self.status(srv)
        # No inode left: the cache's new file cannot be made, while the
        # history could still grow in the page it has.
        filler = []
        try:
            while True:
                filler.append(os.path.join(disk, "fill%d" % len(filler)))
                open(filler[-1], "w").close()
        except OSError as e:
            self.assertEqual(e.errno, errno.ENOSPC)
        srv.script = usage_answer(five=43.0)
        r = self.status(srv, ["-refresh"])
        self.assertIn("cannot write the cache", r.json.get("cache_error", ""), r)
        self.assertEqual([s["five_hour"]["utilization"] for s in self.history_samples()], [42])
        os.remove(filler[0])
        r = self.status(srv, ["-refresh"])
        self.assertNotIn("cache_error", r.json, r)
        self.assertEqual([s["five_hour"]["utilization"] for s in self.history_samples()],
                         [42, 43])

    def test_a_compaction_that_does_not_fit_on_the_disk_is_said(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        now = time.time()
        # Past the size at which the next sample compacts the file.
        samples = [history_sample(now - 90 * DAY + i * 600, (i % 97, now + 7200), (i % 89, now))
                   for i in range(16000)]
        data = history_bytes(samples)
        self.assertGreater(len(data), 2 << 20)
        disk = os.path.join(self.tmp, "disk")
        os.mkdir(disk)
        # Room for the file and the cache, none for the rewrite beside it.
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % (len(data) + (256 << 10)),
                        "tmpfs", disk], check=True)
        self.addCleanup(subprocess.run, ["umount", disk], check=True)
        self.cache = os.path.join(disk, "cache")
        srv = self.server(usage_answer())
        self.status(srv)
        self.write_history(data)
        for form in ("plain", "tmux", "none"):
            with self.subTest(form):
                r = self.status(srv, ["-refresh"], form=form)
                if form != "none":
                    self.assertTrue(r.stdout.endswith(" \u00b7 history not written\n".encode()),
                                    r)
                self.assertRegex(r.stderr.decode(),
                                 r"^cannot write the history: .*no space left on device\n$")
                with open(self.history_path(), "rb") as f:
                    self.assertEqual(f.read(), data)
        r = self.status(srv, ["-refresh"])
        self.assertIn("cannot write the history: ", r.json.get("cache_error", ""), r)


class Printing(HistoryCase):

    def history(self, args=(), data=None, env=None):
        if data is not None:
            self.write_history(data)
        srv = self.server(Reply(500, b"no request expected"))
        r = self.finish(self.start(srv, ["-history"] + list(args), form=None, env=env))
        self.assertEqual(len(srv.recorded()), 0, "-history makes no request")
        return r

    def test_csv_and_json_of_the_last_days(self):
        now = time.time()
        data = history_bytes([
            history_sample(now - 9 * DAY, (1, now), None),
            history_sample(now - 2 * DAY, (10, now - DAY), (20, "next, \"soon\"")),
            history_sample(now - 60, None, (30, now + DAY)),
        ]) + b"garbage\n"
        r = self.history(["-days", "3"], data)
        self.assertEqual((r.rc, r.stderr), (0, b""), r)
        rows = list(csv.reader(io.StringIO(r.stdout.decode())))
        self.assertEqual(rows, [
            ["fetched_at", "five_hour", "five_hour_resets_at", "seven_day", "seven_day_resets_at"],
            [iso(now - 2 * DAY), "10", iso(now - DAY), "20", "next, \"soon\""],
            [iso(now - 60), "", "", "30", iso(now + DAY)],
        ])
        r = self.history(["-days", "10", "-format", "json"])
        doc = json.loads(r.stdout)
        self.assertEqual([s["fetched_at"] for s in doc],
                         [iso(now - 9 * DAY), iso(now - 2 * DAY), iso(now - 60)])
        self.assertEqual(doc[2]["five_hour"], None)

    def test_json_lists_where_a_reset_moved_within_its_period(self):
        now = int(time.time())
        week = now + 3 * DAY
        five = now - 5400  # within five hours of each sample
        data = history_bytes([
            history_sample(now - 5 * 3600, (10, five), (40, week)),
            # The week's reset a day later, then back; the five-hour one
            # wobbles by a minute, which is no move.
            history_sample(now - 4 * 3600, (20, five + 60), (41, week + DAY)),
            history_sample(now - 3 * 3600, (30, five), (42, week)),
            # Its figure fell: a new period, not a move.
            history_sample(now - 2 * 3600, (31, five), (2, week + 2 * DAY)),
        ])
        r = self.history(["-format", "json"], data)
        self.assertEqual((r.rc, r.stderr), (0, b""), r)
        doc = json.loads(r.stdout)
        self.assertEqual([s["seven_day"].get("previous_resets_at") for s in doc],
                         [None, iso(week), iso(week + DAY), None], r)
        self.assertEqual([s["five_hour"].get("previous_resets_at") for s in doc],
                         [None] * 4, r)
        # Otherwise each sample is as the file has it.
        self.assertEqual([s["seven_day"]["resets_at"] for s in doc],
                         [iso(week), iso(week + DAY), iso(week), iso(week + 2 * DAY)])
        self.assertEqual([s["five_hour"]["utilization"] for s in doc], [10, 20, 30, 31])

    def test_a_read_error_is_said_once_and_the_rest_printed(self):
        strace = shutil.which("strace")
        if not strace:
            self.fail("strace is needed")
        now = time.time()
        self.write_history(history_bytes([history_sample(now - 60, (10, now + 3600), None)]))
        fault = [strace, "-f", "-o", "/dev/null", "-P", self.history_path(),
                 "-e", "trace=read,pread64", "-e", "inject=read,pread64:error=EIO:when=1+"]
        srv = self.server(Reply(500, b"no request expected"))
        r = self.finish(self.start(srv, ["-history"], form=None, argv_prefix=fault))
        self.assertEqual((r.rc, r.stdout, r.stderr),
                         (0, b"fetched_at,five_hour,five_hour_resets_at,seven_day,"
                             b"seven_day_resets_at\n",
                          b"cannot read the history: input/output error\n"), r)

    def test_each_cache_prints_its_own_samples_only(self):
        # A cache whose calls keep their figures in its fallback, and one
        # that keeps them itself.
        srv = self.server(usage_answer(five=95.0))
        mine = self.cache
        other = os.path.join(self.tmp, "other")
        os.makedirs(other)
        os.chmod(other, 0o777)
        self.cache = other
        self.status(srv)
        self.cache = mine
        srv.script = usage_answer(five=10.0)
        self.status(srv)
        missing = os.path.join(self.tmp, "missing")
        for cache, figures in ((mine, [10]), (other, [95]), (missing, [])):
            with self.subTest(cache):
                self.cache = cache
                r = self.history(["-format", "json"])
                self.assertEqual(r.rc, 0, r)
                self.assertEqual([s["five_hour"]["utilization"] for s in json.loads(r.stdout)],
                                 figures, r)
        self.assertFalse(os.path.exists(missing))

    def test_samples_from_the_future_are_left_out(self):
        now = time.time()
        data = history_bytes([
            history_sample(now - 120, (10, now + 3600), None),
            history_sample(now + 30 * DAY, (11, now + 3600), None),  # a clock ahead
            history_sample(now - 60, (12, now + 3600), None),
        ])
        r = self.history(["-format", "json"], data)
        self.assertEqual([s["five_hour"]["utilization"] for s in json.loads(r.stdout)], [10, 12])

    def test_no_history_and_bad_combinations(self):
        r = self.history()
        self.assertEqual(r.stdout, b"fetched_at,five_hour,five_hour_resets_at,seven_day,"
                                   b"seven_day_resets_at\n")
        self.assertEqual(self.history(["-format", "json"]).stdout, b"[]\n")
        prints = "-history prints csv, json, svg, heatmap, accuracy or accuracy-json"
        for args, reason in [(["-history", "-format", "plain"], prints),
                             (["-history", "-format", "{age}"], prints),
                             (["-format", "svg"],
                              "csv, svg, heatmap, accuracy and accuracy-json are forms of -history"),
                             (["-history", "-days", "0"], "below 1 (allowed: 1 to 400)")]:
            with self.subTest(args=args):
                srv = self.server(usage_answer())
                r = self.finish(self.start(srv, args, form=None))
                self.assertEqual((r.rc, r.stdout), (2, b""), r)
                self.assertIn(reason, r.stderr.decode().partition("\n")[0])


def png_pixels(data):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride = zlib.decompress(idat), width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


class Chart(HistoryCase):

    def svg(self, days, data):
        self.write_history(data)
        srv = self.server(Reply(500, b"no request expected"))
        before = time.time()
        r = self.finish(self.start(srv, ["-history", "-format", "svg", "-days", str(days)],
                                   form=None, env=dict(self.env(endpoint=srv.url), TZ="UTC")))
        self.assertEqual((r.rc, r.stderr), (0, b""), r)
        return r.stdout, before, time.time()

    def check_renders(self, svg):
        xmllint = shutil.which("xmllint")
        rsvg = shutil.which("rsvg-convert")
        if not xmllint or not rsvg:
            self.fail("xmllint (libxml2-utils) and rsvg-convert (librsvg2-bin) are needed")
        path = os.path.join(self.tmp, "chart.svg")
        with open(path, "wb") as f:
            f.write(svg)
        p = subprocess.run([xmllint, "--noout", path], capture_output=True, timeout=60)
        self.assertEqual((p.returncode, p.stderr), (0, b""), "xmllint")
        p = subprocess.run([rsvg, "-b", "white", path], capture_output=True, timeout=60)
        self.assertEqual((p.returncode, p.stderr), (0, b""), "rsvg-convert")
        return png_pixels(p.stdout)

    def test_draws_a_sample_where_it_belongs(self):
        now = time.time()
        reset = now - DAY + 4 * 3600
        data = history_bytes([
            history_sample(now - 3 * DAY, (20, now - 3 * DAY + 3600), (5, now + 2 * DAY)),
            history_sample(now - DAY, (60, reset), (30, now + 2 * DAY)),
            history_sample(now - DAY + 6 * 3600, None, (31, now + 2 * DAY)),
        ])
        svg, before, after = self.svg(2, data)
        text = svg.decode()
        self.assertNotIn("<script", text)
        self.assertNotIn("<image", text)
        self.assertNotIn("@font-face", text)
        self.assertLess(len(svg), 20000)
        plot = re.search(r'<rect class="plot" x="([\d.]+)" y="([\d.]+)" width="([\d.]+)" '
                         r'height="([\d.]+)"', text)
        left, top, width, height = map(float, plot.groups())
        lines = re.findall(r'<polyline class="five_hour"[^>]* points="([^"]+)"', text)
        self.assertEqual(len(lines), 1, text)
        points = [tuple(map(float, p.split(","))) for p in lines[0].split()]

        # The 60% sample: from its fetch to its reset, 40% below the top.
        def x_of(t, end):
            return left + width * (t - (end - 2 * DAY)) / (2 * DAY)
        y60 = top + height * 0.4
        start = [p for p in points if abs(p[1] - y60) < 0.06]
        self.assertEqual(len(start), 2, points)
        for (x, _), t in zip(start, (now - DAY, reset)):
            self.assertGreaterEqual(x, x_of(t, after) - 0.06)
            self.assertLessEqual(x, x_of(t, before) + 0.06)
        # It falls to 0 at the reset, and the line ends where the window
        # went unreported.
        self.assertAlmostEqual(points[-1][1], top + height, delta=0.06)
        self.assertAlmostEqual(points[-1][0], x_of(now - DAY + 6 * 3600, now), delta=0.1)

        width_px, height_px, rows = self.check_renders(svg)
        self.assertEqual((width_px, height_px), (720, 280))
        # Where the 60% run is drawn, the rendered pixel is the window's blue.
        x = int((start[0][0] + start[1][0]) / 2)
        r, g, b = min((rows[int(y60) + dy][x] for dy in (-1, 0, 1)), key=lambda p: p[0])
        self.assertTrue(b > 180 and r < 150, (r, g, b))

    def test_says_when_there_is_nothing_yet(self):
        svg, _, _ = self.svg(7, history_bytes([]))
        self.assertIn(b"no history yet", svg)
        self.assertNotIn(b"<polyline", svg)
        self.assertEqual(self.check_renders(svg)[:2], (720, 280))

    def test_a_lone_sample_is_seen(self):
        now = time.time()
        svg, _, _ = self.svg(1, history_bytes([history_sample(now - 5, (60, now + 3600), None)]))
        self.assertIn(b"collecting history", svg)
        _, _, rows = self.check_renders(svg)
        # At the right edge, 40% below the top of the plot: the window's blue.
        near = [rows[y][x] for y in range(95, 106) for x in range(695, 712)]
        self.assertTrue(any(b > 180 and r < 150 for r, g, b in near), near)

    def test_one_seven_and_ninety_days_read(self):
        # A sample every 5 minutes for 8 days, hourly before, as the file
        # keeps them; each five-hour window climbs to 90% by its reset.
        now = time.time()
        samples, t = [], now - 90 * DAY
        while t < now:
            window = 5 * 3600
            five = int(90 * (t % window) / window)
            samples.append(history_sample(t, (five, (t // window + 1) * window),
                                          (int(t // 3600) % 24 * 4, now + DAY)))
            t += 300 if now - t < 8 * DAY else 3600
        data = history_bytes(samples)
        for days, most in ((1, 20000), (7, 60000), (90, 80000)):
            with self.subTest(days=days):
                svg, _, _ = self.svg(days, data)
                self.assertLess(len(svg), most)
                text = svg.decode()
                hours = re.findall(r'>\d\d:00</text>', text)
                self.assertEqual(len(hours) >= 6, days == 1, hours)
                _, _, rows = self.check_renders(svg)
                self.assertEqual("five_hour_peak" in text, days > 7)
                if days > 7:
                    # Its line would fill the plot with the window's full
                    # blue; each day's peak leaves it light.
                    blue = sum(1 for row in rows[20:220] for r, g, b in row[48:704]
                               if b > 180 and r < 150 and g < 170)
                    self.assertLess(blue / (200 * 656), 0.05)

    def test_heatmap_counts_each_hours_use_in_local_time(self):
        # Someone at work from 9 to 17 on weekdays, three hours east of UTC
        # (the zone spelled out, so no zone files are needed): a sample each
        # half hour for three weeks, the week's figure up a point at each one
        # in working hours, the window resetting every 7 days.
        offset, now = 3 * 3600, time.time()
        t, reset, u = now - 21 * DAY + 900, now - 4 * DAY, 0
        samples, want = [], {}
        while t < now:
            if t >= reset:
                reset, u = reset + 7 * DAY, 0
            local = time.gmtime(t + offset)
            if local.tm_wday < 5 and 9 <= local.tm_hour < 17:
                u += 1
                if samples:  # the first has nothing to rise from
                    key = (local.tm_wday, local.tm_hour)
                    want[key] = want.get(key, 0) + 1
            samples.append(history_sample(t, None, (u, reset)))
            t += 1800
        self.write_history(history_bytes(samples))
        srv = self.server(Reply(500, b"no request expected"))
        r = self.finish(self.start(srv, ["-history", "-format", "heatmap", "-days", "21"],
                                   form=None, env=dict(self.env(endpoint=srv.url), TZ="EAT-3")))
        self.assertEqual((r.rc, r.stderr), (0, b""), r)
        cells = {(int(d), int(h)): int(p) for d, h, p in re.findall(
            rb'data-day="(\d)" data-hour="(\d+)" data-points="(\d+)"', r.stdout)}
        self.assertEqual(len(cells), 7 * 24)
        self.assertEqual({k: v for k, v in cells.items() if v}, want)
        self.assertTrue(all(cells[(d, 12)] == 0 for d in (5, 6)), "nothing at weekends")
        self.assertIn(b"more (6 points)", r.stdout)
        self.assertLess(len(r.stdout), 40000)
        self.assertEqual(self.check_renders(r.stdout)[:2], (720, 230))

    def test_heatmap_shows_each_generated_users_week(self):
        # bench/make_histories.py's users, in UTC: the share of all use that
        # the heatmap puts at weekends and at night (22:00 to 06:00).
        generator = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                 "bench", "make_histories.py")
        cases = [("weekdays", lambda weekend, night: weekend < 0.1),
                 ("steady", lambda weekend, night: 0.15 < weekend < 0.45 and night < 0.1),
                 ("night", lambda weekend, night: night > 0.6)]
        for kind, holds in cases:
            with self.subTest(kind):
                data = subprocess.run(
                    [sys.executable, generator, "--kind", kind, "--seed", "3", "--days", "28",
                     "--end", str(int(time.time())), "--out", "-"],
                    check=True, stdout=subprocess.PIPE, timeout=60).stdout
                self.write_history(data)
                srv = self.server(Reply(500, b"no request expected"))
                r = self.finish(self.start(srv, ["-history", "-format", "heatmap", "-days", "28"],
                                           form=None, env=dict(self.env(endpoint=srv.url), TZ="UTC")))
                self.assertEqual((r.rc, r.stderr), (0, b""), r)
                cells = [(int(d), int(h), int(p)) for d, h, p in re.findall(
                    rb'data-day="(\d)" data-hour="(\d+)" data-points="(\d+)"', r.stdout)]
                total = sum(p for _, _, p in cells)
                self.assertGreater(total, 0)
                weekend = sum(p for d, _, p in cells if d >= 5) / total
                night = sum(p for _, h, p in cells if h >= 22 or h < 6) / total
                self.assertTrue(holds(weekend, night), (weekend, night))


class WhoReadsIt(HistoryCase):
    """Forms that show no pace never open the file (seen through inotify)."""

    IN_OPEN = 0x20

    def opens(self, args, form):
        libc = ctypes.CDLL(None, use_errno=True)
        fd = libc.inotify_init1(os.O_NONBLOCK)
        self.assertGreaterEqual(fd, 0)
        try:
            wd = libc.inotify_add_watch(fd, self.history_path().encode(), self.IN_OPEN)
            self.assertGreaterEqual(wd, 0)
            srv = self.server(usage_answer())
            r = self.finish(self.start(srv, ["-max-age", "3600"] + list(args), form=form))
            self.assertEqual(r.rc, 0, r)
            try:
                return len(os.read(fd, 4096)) > 0
            except BlockingIOError:
                return False
        finally:
            os.close(fd)

    @unittest.skipUnless(sys.platform.startswith("linux"), "inotify is Linux's")
    def test_only_forms_with_a_pace_open_the_history(self):
        srv = self.server(usage_answer())
        self.status(srv)  # a current cache and a history
        cases = [([], "plain", False), ([], "tmux", False), ([], "{five_hour} {status}", False),
                 (["-pace"], "plain", True), (["-pace"], "tmux", True), ([], "json", True),
                 ([], "swiftbar", True), ([], "{five_hour_spark}", True),
                 ([], "{seven_day_projected}", True)]
        for args, form, opens in cases:
            with self.subTest(form=form, args=args):
                self.assertEqual(self.opens(args, form), opens)


if __name__ == "__main__":
    unittest.main()
