"""Threshold alerts of zentor-usage-status: once per window, level and reset.

The notifier is a real program: a recorder that keeps each call's arguments,
and notify-send talking to a real notification daemon (dunst on a virtual
display, on a private session bus) whose history is read back.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

from harness import MAX_WAIT, TESTING_BIN, Reply, json_reply
from status_support import (StatusTestCase, clock_texts, fill, iso, notice_recorder,
                            recorded_notices, timestamp_seconds as timestamp)

def answer(five=None, seven=None):
    """Windows as (utilization, resets_at text) pairs or None."""

    def window(w):
        return None if w is None else {"utilization": w[0], "resets_at": w[1]}

    return json_reply({"five_hour": window(five), "seven_day": window(seven),
                       "extra_usage": {"is_enabled": False}})


class AlertCase(StatusTestCase):

    def setUp(self):
        super().setUp()
        self.calls_file = os.path.join(self.tmp, "notices.jsonl")
        self.recorder = self.tool("record-notice", notice_recorder(self.calls_file))
        self.reset = iso(time.time() + 3 * 3600)
        self.week = iso(time.time() + 4 * 86400)

    def tool(self, name, text):
        path = os.path.join(self.tmp, "tools", name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)
        return path

    def notices(self):
        return recorded_notices(self.calls_file)

    def notify(self, srv, *args, notifier=None, refresh=True, **kw):
        argv = ["-notify", "-notify-command", notifier or self.recorder]
        argv += ["-refresh"] if refresh else ["-max-age", "3600"]
        return self.status(srv, argv + list(args), **kw)

    def assertNewNotices(self, before, titles):
        """The notices since the first `before`, by title: a text, or a
        pattern for a title with a local time in it."""
        got = self.notices()[before:]
        self.assertEqual([t.pattern if isinstance(t, re.Pattern) and t.fullmatch(n[0]) else n[0]
                          for n, t in zip(got, titles)] + [n[0] for n in got[len(titles):]],
                         [t.pattern if isinstance(t, re.Pattern) else t for t in titles], got)
        for n in got:
            self.assertEqual(len(n), 2, n)
        return got


class Levels(AlertCase):

    def test_levels_once_each_and_quiet_where_nothing_is_new(self):
        srv = self.server(answer((85, self.reset), (40, self.week)))
        steps = [
            # The first figures are old news, however high.
            ("first figures", answer((85, self.reset), (40, self.week)), []),
            ("no level crossed", answer((90, self.reset), (40, self.week)), []),
            ("one level", answer((96, self.reset), (40, self.week)),
             ["5-hour window reached 95%"]),
            ("no repeat", answer((96, self.reset), (40, self.week)), []),
            ("a null window is no reset", answer(None, (40, self.week)), []),
            ("back after the null", answer((97, self.reset), (40, self.week)), []),
            ("a failed attempt", Reply(503, b"busy"), []),
            ("the limit", answer((100, self.reset), (40, self.week)),
             ["5-hour limit reached"]),
            ("several levels of the other window at once",
             answer((100, self.reset), (99, self.week)), ["7-day window reached 95%"]),
        ]
        count = 0
        for name, reply, titles in steps:
            with self.subTest(name):
                srv.script = reply
                r = self.notify(srv)
                self.assertNotIn("cache_error", r.json, r)
                self.assertNewNotices(count, titles)
                count = len(self.notices())
        body = self.notices()[-1][1]
        self.assertIn("99% used", body)

    def test_reset_once_also_when_it_happened_while_nothing_ran(self):
        # Far enough ahead that both calls before it end in time also on a
        # slow, loaded machine.
        soon = iso(time.time() + 6)
        srv = self.server(answer((50, soon)))
        self.notify(srv)
        srv.script = answer((100, soon))
        self.notify(srv)
        self.assertNewNotices(0, ["5-hour limit reached"])
        # The window resets while nothing asks; its old figures announce
        # nothing once their reset has passed.
        self.wait_for(lambda: time.time() >= timestamp(soon) + 1, "the reset to pass")
        r = self.notify(srv, refresh=False)
        self.assertTrue(r.json["five_hour"]["expired"], r)
        self.assertNewNotices(1, [])
        # The next fresh figures show it started again: one reset notice.
        srv.script = answer((3, self.reset))
        self.notify(srv)
        got = self.assertNewNotices(1, ["5-hour window has reset"])
        self.assertIn("3% used", got[0][1])
        self.notify(srv)
        self.assertNewNotices(2, [])

    def test_figures_fetched_without_notify_are_announced_by_the_next_caller(self):
        srv = self.server(answer((70, self.reset)))
        self.notify(srv)
        srv.script = answer((82, self.reset))
        self.status(srv, ["-refresh"])  # a bar without -notify
        self.assertEqual(self.notices(), [])
        requests = len(srv.recorded())
        self.notify(srv, refresh=False)
        self.assertEqual(len(srv.recorded()), requests, "an alert needs no request")
        self.assertNewNotices(0, ["5-hour window reached 80%"])

    def test_each_level_once_while_the_calls_move_to_the_fallback_and_back(self):
        disk = self.small_tmpfs("disk")
        self.cache = os.path.join(disk, "cache")
        # A notifier of the shell's, which starts in time on a busy machine.
        titles_file = os.path.join(self.tmp, "titles")
        notifier = self.tool("record-title", '#!/bin/sh\necho "$1" >> %s\n' % titles_file)
        srv = self.server(answer((50, self.reset)))
        steps = [
            # (the disk full, the figure, the notices)
            (False, 50, []),
            (False, 85, ["5-hour window reached 80%"]),
            (True, 96, ["5-hour window reached 95%"]),
            (False, 97, []),
            (True, 100, ["5-hour limit reached"]),
            (False, 100, []),
        ]
        filler = None
        told = []
        for full, figure, titles in steps:
            with self.subTest(full=full, figure=figure):
                if filler:
                    os.unlink(filler)
                filler = fill(disk) if full else None
                srv.script = answer((figure, self.reset))
                r = self.notify(srv, notifier=notifier)
                self.assertNotIn("cannot send", r.json.get("cache_error", ""), r)
                if os.path.exists(titles_file):
                    with open(titles_file) as f:
                        lines = f.read().splitlines()
                    told, new = lines, lines[len(told):]
                else:
                    new = []
                self.assertEqual(new, titles)
                if full:
                    self.assertTrue(r.json["cache_error"].endswith(
                        "; using %s instead" % self.fallback_cache()), r)
                else:
                    self.assertNotIn("cache_error", r.json, r)

    def test_twenty_concurrent_callers_send_one_notice(self):
        srv = self.server(answer((70, self.reset)))
        self.notify(srv)
        srv.script = answer((96, self.reset))
        self.status(srv, ["-refresh"])
        procs = [self.start(srv, ["-notify", "-notify-command", self.recorder, "-max-age",
                                  "3600"], form=("json" if i % 2 else "none"))
                 for i in range(20)]
        for p in procs:
            r = self.finish(p)
            self.assertEqual(r.rc, 0, r)
        self.assertNewNotices(0, ["5-hour window reached 95%"])
        # A restart remembers: the state is in the cache.
        self.notify(srv)
        self.assertNewNotices(1, [])

    def test_a_reset_time_that_alternates_announces_once(self):
        later = iso(timestamp(self.reset) + 3600)
        srv = self.server(answer((70, self.reset)))
        self.notify(srv)
        for i in range(9):
            srv.script = answer((85, later if i % 2 == 0 else self.reset))
            self.notify(srv)
        self.assertNewNotices(0, ["5-hour window reached 80%"])

    def test_a_reset_time_that_moves_continues_its_period(self):
        # The service moves a reset later and back within one period, the
        # five-hour one by half an hour and an hour, the seven-day one by a
        # day at a time.
        # Moves of half an hour are not told; one of an hour or more is.
        half, hour = (iso(timestamp(self.reset) + d) for d in (1800, 3600))
        day, two_days = (iso(timestamp(self.week) + d * 86400) for d in (1, 2))
        five_moved = re.compile(r"5-hour reset moved to .+ \(was .+\)")
        week_moved = re.compile(r"7-day reset moved to .+ \(was .+\)")
        srv = self.server(answer((70, self.reset), (70, self.week)))
        self.notify(srv)
        steps = [((85, self.reset), (70, self.week), ["5-hour window reached 80%"]),
                 ((85, half), (70, self.week), []),
                 ((85, hour), (70, self.week), []),
                 ((85, self.reset), (70, self.week), [five_moved]),
                 ((96, self.reset), (70, self.week), ["5-hour window reached 95%"]),
                 ((96, half), (70, self.week), []),
                 ((96, hour), (70, self.week), []),
                 # One notice a call: the level leads, the move follows.
                 ((96, self.reset), (85, self.week), ["7-day window reached 80%"]),
                 ((96, self.reset), (85, day), [week_moved]),
                 ((96, self.reset), (85, two_days), [week_moved])]
        count = 0
        for five, seven, titles in steps:
            with self.subTest(five=five, seven=seven):
                srv.script = answer(five, seven)
                r = self.notify(srv)
                self.assertNotIn("cache_error", r.json, r)
                self.assertNewNotices(count, titles)
                count = len(self.notices())
        both = [n for n in self.notices() if n[0] == "7-day window reached 80%"]
        self.assertRegex(both[0][1], r"\n5-hour reset moved to .+ \(was .+\): 96% used")
        # Each period keeps its latest reset and the one before it.
        alerts = self.cached()["alerts"]
        self.assertEqual([(p["resets_at"], p["previous_resets_at"])
                          for p in alerts["five_hour"].values()], [(self.reset, hour)])
        self.assertEqual([(p["resets_at"], p["previous_resets_at"])
                          for p in alerts["seven_day"].values()], [(two_days, day)])

    def test_a_reset_that_moves_an_hour_is_told_once_and_shown(self):
        srv = self.server(answer((50, self.reset), (40, self.week)))
        utc = dict(self.env(endpoint=srv.url), TZ="UTC")
        self.notify(srv)
        later = iso(timestamp(self.week) + 86400)
        srv.script = answer((50, self.reset), (40, later))
        before = time.time()
        r = self.notify(srv, env=utc)
        after = time.time()
        moved = re.compile(r"7-day reset moved to (.+) \(was (.+)\)")
        got = self.assertNewNotices(0, [moved])
        m = moved.fullmatch(got[0][0])
        self.assertIn(m.group(1), clock_texts(timestamp(later), before, after), got)
        self.assertIn(m.group(2), clock_texts(timestamp(self.week), before, after), got)
        self.assertRegex(got[0][1], r"^40% used, resets .+ \(in (5d|4d23h)\)$")
        # The same call's json says where it was; the five-hour reset never moved.
        self.assertEqual(r.json["seven_day"]["previous_resets_at"], self.week, r)
        self.assertNotIn("previous_resets_at", r.json["five_hour"], r)
        self.notify(srv)
        self.assertNewNotices(1, [])
        # A menu without -notify shows it from the cache.
        before = time.time()
        menu = self.status(srv, ["-max-age", "3600"], form="swiftbar", env=utc).stdout.decode()
        after = time.time()
        self.assertTrue(any("7-day window: 40%%, resets %s (in %s), moved from %s\n" % (to, d, was)
                            in menu
                            for to in clock_texts(timestamp(later), before, after)
                            for d in ("5d", "4d23h")
                            for was in clock_texts(timestamp(self.week), before, after)), menu)

    def test_a_window_that_reached_any_level_says_when_it_reset(self):
        # An early reset: the figure falls and the reset moves on, so no
        # waiting for a reset to pass.
        srv = self.server(answer((70, self.reset)))
        self.notify(srv)
        srv.script = answer((85, self.reset))
        self.notify(srv)
        self.assertNewNotices(0, ["5-hour window reached 80%"])
        srv.script = answer((2, iso(timestamp(self.reset) + 5 * 3600)))
        self.notify(srv)
        got = self.assertNewNotices(1, ["5-hour window has reset"])
        self.assertIn("now 2% used", got[0][1])
        self.notify(srv)
        self.assertNewNotices(2, [])
        # One that reached no level resets quietly.
        srv.script = answer((79, iso(timestamp(self.reset) + 5 * 3600)))
        self.notify(srv)
        srv.script = answer((1, iso(timestamp(self.reset) + 10 * 3600)))
        self.notify(srv)
        self.assertNewNotices(2, [])

    def test_notify_unused_tells_once_what_is_left_before_the_week_resets(self):
        # Set in the config file, as any option of the flag table can be.
        config = os.path.join(self.home, ".config", "zentor-usage", "config")
        os.makedirs(os.path.dirname(config))
        with open(config, "w") as f:
            f.write("-notify-unused 12\n")
        soon = iso(time.time() + 10 * 3600)
        srv = self.server(answer((10, self.reset), (59, soon)))
        # What is about to be lost is no old news: the first figures tell it.
        self.notify(srv)
        got = self.assertNewNotices(0, [re.compile(r"7-day: 41% left, resets in (10h|9h5\dm)")])
        self.assertRegex(got[0][1], r"^59% used, resets .+ \(in (10h|9h5\dm)\)$")
        srv.script = answer((20, self.reset), (62, soon))
        self.notify(srv)
        self.assertNewNotices(1, [])
        # Off unless asked: another cache without the option hears nothing.
        os.unlink(config)
        self.cache = os.path.join(self.tmp, "other")
        self.notify(srv)
        srv.script = answer((20, self.reset), (61, soon))
        self.notify(srv)
        self.assertNewNotices(1, [])
        r = self.finish(self.start(srv, ["-notify", "-notify-unused", "169"]))
        self.assertEqual(r.rc, 2, r)
        self.assertIn(b"-notify-unused", r.stderr)

    def test_texts_reach_the_notifier_as_two_arguments(self):
        mark = os.path.join(self.tmp, "ran")
        tricky = '"soon" \'later\' $(touch %s) `touch %s` ; | & \\' % (mark, mark)
        srv = self.server(answer((10, tricky)))
        self.notify(srv)
        srv.script = answer((81, tricky))
        self.notify(srv)
        got = self.assertNewNotices(0, ["5-hour window reached 80%"])
        self.assertEqual(got[0][1], "81% used, resets " + tricky)
        self.assertFalse(os.path.exists(mark))

    def test_the_notice_says_when_the_window_runs_out_at_its_pace(self):
        # Two hours into the window at 81%: at that average it runs out in
        # about 28 minutes, well before the reset.
        srv = self.server(answer((50, self.reset)))
        self.notify(srv)
        srv.script = answer((81, self.reset))
        before = time.time()
        self.notify(srv, env=dict(self.env(endpoint=srv.url), TZ="UTC"))
        after = time.time()
        got = self.assertNewNotices(0, ["5-hour window reached 80%"])
        m = re.fullmatch(r"81% used, resets (.+) \(in (?:3h|2h5\dm)\); "
                         r"at this pace: limit at (.+)", got[0][1])
        self.assertIsNotNone(m, got)
        self.assertIn(m.group(1), clock_texts(timestamp(self.reset), before, after), got)
        limits = clock_texts(before + 28 * 60, before, after) | clock_texts(
            after + 29 * 60, before, after)
        self.assertIn(m.group(2), limits, got)

    def test_format_none_prints_nothing(self):
        srv = self.server(answer((10, self.reset)))
        r = self.status(srv, ["-notify", "-notify-command", self.recorder], form="none")
        self.assertEqual((r.stdout, r.stderr), (b"", b""))
        self.assertTrue(os.path.exists(self.cache_file()))

    def test_show_remaining_keeps_the_levels_of_the_figure_used(self):
        srv = self.server(answer((10, self.reset)))
        self.notify(srv, "-show", "remaining")
        srv.script = answer((96, self.reset))
        self.notify(srv, "-show", "remaining")
        got = self.assertNewNotices(0, ["5-hour window reached 95%"])
        self.assertIn("4% left", got[0][1])


class Delivery(AlertCase):

    def crossing(self, srv, notifier):
        self.notify(srv, notifier=notifier)
        srv.script = answer((99, self.reset))
        return self.notify(srv, notifier=notifier)

    def test_a_notifier_that_hangs_is_stopped_and_the_output_is_unchanged(self):
        pids = os.path.join(self.tmp, "hung.pid")
        hang = self.tool("hang", "#!/bin/sh\necho $$ > %s\nsleep 60 &\nexec sleep 60\n" % pids)
        srv = self.server(answer((10, self.reset)))
        r = self.crossing(srv, hang)
        self.assertEqual(r.figure(), 99, r)
        self.assertIn("did not finish within 2 s", r.json.get("cache_error", ""), r)
        # The whole group went, the child it left behind included.
        with open(pids) as f:
            pid = int(f.read())
        self.wait_for(lambda: not group_alive(pid), "the notifier's group to end")

    def test_a_missing_or_failing_notifier_shows_in_cache_error(self):
        cases = [("missing", os.path.join(self.tmp, "no-such-notifier"), "cannot run "),
                 ("failing", self.tool("fail", "#!/bin/sh\nexit 3\n"), "exited with status 3"),
                 # Its own reason, the first line of its standard error.
                 ("talking", self.tool("talk", "#!/bin/sh\necho 'dbus: no session' >&2\n"
                                               "echo more >&2\nexit 1\n"),
                  "talk exited with status 1: dbus: no session; the next call tries again")]
        for name, notifier, said in cases:
            with self.subTest(name):
                shutil.rmtree(self.cache, True)
                srv = self.server(answer((10, self.reset)))
                r = self.crossing(srv, notifier)
                self.assertEqual(r.figure(), 99, r)
                self.assertIn("cannot send the notification: ", r.json["cache_error"])
                self.assertIn(said, r.json["cache_error"])

    def test_a_notice_that_was_not_delivered_is_sent_by_a_later_call(self):
        srv = self.server(answer((10, self.reset)))
        r = self.crossing(srv, self.tool("fail", "#!/bin/sh\nexit 1\n"))
        said = "cannot send the notification: %s exited with status 1; the next call tries again" \
            % os.path.join(self.tmp, "tools", "fail")
        self.assertEqual(r.json["cache_error"], said, r)
        self.assertEqual(r.stderr.decode(), said + "\n", r)
        r = self.notify(srv)
        self.assertNotIn("cache_error", r.json, r)
        self.assertEqual(r.stderr, b"", r)
        self.assertNewNotices(0, ["5-hour window reached 95%"])
        self.notify(srv)
        self.assertNewNotices(1, [])

    def test_a_broken_notifier_gets_three_tries_also_among_concurrent_callers(self):
        broken = self.tool("record-and-fail", notice_recorder(self.calls_file, "exit 1\n"))
        srv = self.server(answer((10, self.reset)))
        self.notify(srv, notifier=broken)
        srv.script = answer((99, self.reset))
        self.status(srv, ["-refresh"])
        procs = [self.start(srv, ["-notify", "-notify-command", broken, "-max-age", "3600"])
                 for _ in range(20)]
        results = [self.finish(p) for p in procs]
        runs = len(self.notices())
        self.assertIn(runs, (1, 2, 3))
        results += [self.notify(srv, notifier=broken, refresh=False) for _ in range(4 - runs)]
        self.assertEqual(len(self.notices()), 3)
        said = [r.json.get("cache_error", "") for r in results]
        self.assertEqual([s.endswith("the next call tries again") for s in said].count(True), 2,
                         said)
        self.assertEqual([s.endswith("given up after 3 tries") for s in said].count(True), 1,
                         said)
        self.assertEqual(sum(bool(r.stderr) for r in results), 3, results)
        # Given up: not even a notifier that works hears of it again.
        r = self.notify(srv)
        self.assertNotIn("cache_error", r.json, r)
        self.assertNewNotices(0, ["5-hour window reached 95%"] * 3)

    @unittest.skipIf(sys.platform == "darwin", "macOS notifies through osascript")
    def test_no_notify_send_on_path_is_said(self):
        srv = self.server(answer((10, self.reset)))
        env = self.env(endpoint=srv.url, PATH=os.path.join(self.tmp, "tools"))
        self.status(srv, ["-notify", "-refresh"], env=env)
        srv.script = answer((99, self.reset))
        r = self.status(srv, ["-notify", "-refresh"], env=env)
        self.assertIn("cannot find notify-send", r.json["cache_error"], r)

    def test_a_claim_that_cannot_be_stored_sends_nothing(self):
        strace = shutil.which("strace")
        if not strace:
            self.fail("strace is needed")
        srv = self.server(answer((70, self.reset)))
        self.notify(srv)
        srv.script = answer((85, self.reset))
        self.status(srv, ["-refresh"])  # a bar without -notify
        # The claim's write of the cache fails at its rename; an unremembered
        # notice would go out again with every call.
        fault = [strace, "-f", "-o", "/dev/null", "-e", "trace=renameat,renameat2",
                 "-e", "inject=renameat,renameat2:error=ENOSPC"]
        for _ in range(2):
            r = self.notify(srv, refresh=False, argv_prefix=fault)
            self.assertEqual(r.figure(), 85, r)
            self.assertIn("alerts cannot be remembered, so none is sent: ",
                          r.json.get("cache_error", ""), r)
            self.assertIn("no space left on device", r.json["cache_error"], r)
            self.assertEqual(self.notices(), [])
        # Once the cache can be written, one call sends it, and only one.
        for _ in range(2):
            r = self.notify(srv, refresh=False)
            self.assertNotIn("cache_error", r.json, r)
        self.assertNewNotices(0, ["5-hour window reached 80%"])

    def test_without_a_cache_directory_nothing_is_sent_and_it_says_why(self):
        blocked = os.path.join(self.tmp, "file")
        with open(blocked, "w"):
            pass
        self.cache = os.path.join(blocked, "cache")
        # Nor any fallback.
        self.block_fallbacks()
        srv = self.server(answer((99, self.reset)))
        for _ in range(2):
            r = self.notify(srv)
            self.assertEqual(r.figure(), 99, r)
            self.assertIn("-notify sends nothing", r.json["cache_error"], r)
        self.assertEqual(self.notices(), [])


BUILD_TREE = os.environ.get("ZENTOR_USAGE_BUILD_TREE", "")
CMAKE = os.environ.get("ZENTOR_USAGE_CMAKE", "cmake")


@unittest.skipUnless(shutil.which("systemd-analyze"), "needs systemd-analyze")
class Contrib(AlertCase):

    def test_systemd_units_verify_and_run_as_installed_into_any_prefix(self):
        if not BUILD_TREE:
            self.fail("ZENTOR_USAGE_BUILD_TREE names no build tree")
        for prefix in ("/usr", "/home/me/.local"):
            with self.subTest(prefix=prefix):
                # The build installed into a root of its own, with the
                # system's units beside it.
                root = os.path.join(self.tmp, "root" + prefix.replace("/", "-"))
                shutil.copytree("/usr/lib/systemd/system",
                                os.path.join(root, "usr/lib/systemd/system"), symlinks=True)
                r = subprocess.run([CMAKE, "--install", BUILD_TREE, "--prefix", prefix],
                                   env=dict(os.environ, DESTDIR=root), capture_output=True,
                                   timeout=120)
                self.assertEqual(r.returncode, 0, r)
                installed = os.path.join(root, prefix.lstrip("/"), "lib/systemd/user")
                names = sorted(os.listdir(installed))
                self.assertEqual(names, ["zentor-usage-alerts.service",
                                         "zentor-usage-alerts.timer"])
                # systemd-analyze takes a root for the system's manager only;
                # the units read the same there.
                units = os.path.join(root, "etc/systemd/system")
                os.makedirs(units)
                for name in names:
                    shutil.copy(os.path.join(installed, name), units)
                r = subprocess.run(["systemd-analyze", "verify", "--root=" + root] + names,
                                   capture_output=True, timeout=60)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))

                # The service's command, run as systemd would (no shell),
                # notifies and prints nothing.
                with open(os.path.join(installed, "zentor-usage-alerts.service")) as f:
                    command = [l.split("=", 1)[1].split() for l in f
                               if l.startswith("ExecStart=")][0]
                self.assertEqual(command[0], prefix + "/bin/zentor-usage-status")
                self.assertIn("-notify", command)
                tools = os.path.join(root, "tools")
                os.makedirs(tools)
                shutil.copy(self.recorder, os.path.join(tools, "notify-send"))
                srv = self.server(answer((50, self.reset)))
                env = self.env(endpoint=srv.url, PATH=tools + ":/usr/bin:/bin")
                before = len(self.notices())
                for reply in (answer((50, self.reset)), answer((81, self.reset))):
                    srv.script = reply
                    r = subprocess.run([root + command[0]] + command[1:] +
                                       ["-refresh", "-program", TESTING_BIN],
                                       env=env, capture_output=True, timeout=30)
                    self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
                got = self.notices()[before:]
                self.assertEqual([n[-2] for n in got], ["5-hour window reached 80%"], got)
                shutil.rmtree(os.path.join(self.home, ".cache"), True)


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False


@unittest.skipUnless(all(shutil.which(t) for t in ("dbus-daemon", "Xvfb", "dunst", "dunstctl",
                                                    "notify-send")),
                     "needs dbus-daemon, Xvfb, dunst and notify-send")
class RealDaemon(AlertCase):
    """notify-send to dunst, read back from dunst's history."""

    def spawn(self, argv, env):
        p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (p.kill(), p.wait()))
        return p

    def desktop(self):
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         {"PATH": "/usr/bin:/bin", "HOME": self.home})
        address = bus.stdout.readline().decode().strip()
        self.assertTrue(address, "no session bus")
        xvfb = self.spawn(["Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten",
                           "tcp"], {"PATH": "/usr/bin:/bin"})
        self.display = ":" + xvfb.stdout.readline().decode().strip()
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "DISPLAY": self.display,
               "DBUS_SESSION_BUS_ADDRESS": address}
        self.spawn(["dunst"], env)

        def ready():
            return subprocess.run(["dunstctl", "is-paused"], env=env, capture_output=True,
                                  timeout=MAX_WAIT).returncode == 0

        self.wait_for(ready, "dunst on the session bus")
        return env

    def history(self, env):
        subprocess.run(["dunstctl", "close-all"], env=env, check=True, timeout=MAX_WAIT)
        out = subprocess.run(["dunstctl", "history"], env=env, check=True, capture_output=True,
                             timeout=MAX_WAIT).stdout
        return [(n["summary"]["data"], n["body"]["data"]) for n in json.loads(out)["data"][0]]

    def test_notify_send_reaches_the_daemon_once(self):
        env = self.desktop()
        tricky = '"soon" $(not run)'
        srv = self.server(answer((10, tricky)))
        status_env = dict(self.env(endpoint=srv.url), DISPLAY=self.display,
                          DBUS_SESSION_BUS_ADDRESS=env["DBUS_SESSION_BUS_ADDRESS"])
        self.status(srv, ["-notify", "-refresh"], env=status_env)
        srv.script = answer((100, tricky))
        for _ in range(3):
            r = self.status(srv, ["-notify", "-refresh"], env=status_env)
            self.assertNotIn("cache_error", r.json, r)
        seen = []
        self.wait_for(lambda: seen.extend(self.history(env)) or seen, "the notice in history")
        self.assertEqual(seen, [("5-hour limit reached", "100% used, resets " + tricky)])


if __name__ == "__main__":
    unittest.main()
