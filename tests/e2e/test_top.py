"""zentor-usage-top, the live view, in a real tmux through the local HTTPS
server: what the screen shows, its keys, its sizes, the terminal it gives
back, and the requests it makes."""

import fcntl
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import time
import unittest
import uuid

from harness import MAX_WAIT, MSG_KEYCHAIN, Reply
from status_support import (HistoryCase, StatusTestCase, clock_texts, history_bytes,
                            history_sample, iso, usage_answer)

TOP_BIN = os.environ.get("ZENTOR_USAGE_TOP_BIN") or os.path.join(
    os.path.dirname(os.environ.get("ZENTOR_USAGE_STATUS_BIN", "/tmp/build-e2e/x")),
    "zentor-usage-top")
SIGN_IN_ADVICE = "sign in with Zentor Code: no ~/.zentor/.credentials.json"



def colour_escapes(text):
    """The escapes that set a colour: their own or the terminal's default
    (39, 49) does not count."""
    found = []
    for params in re.findall(r"\x1b\[([0-9;]*)m", text):
        codes = [int(p) for p in params.split(";") if p]
        if any(30 <= c <= 38 or 40 <= c <= 48 or 90 <= c <= 107 for c in codes):
            found.append(params)
    return found


class TopCase(StatusTestCase):

    def setUp(self):
        super().setUp()
        if not os.access(TOP_BIN, os.X_OK):
            raise unittest.SkipTest("binary not built: " + TOP_BIN)

    def top_argv(self, args=(), program=None):
        return [TOP_BIN, "-cache-dir", self.cache, "-program",
                program or self.testing_bin] + list(args)

    def start_top(self, srv, args=(), columns=100, rows=30, program=None, **env):
        """A private tmux server whose one pane runs the live view."""
        self.socket = os.path.join(self.tmp, "tmux-" + uuid.uuid4().hex[:8])
        self.tmux_env = dict(self.env(endpoint=srv.url), TERM="xterm-256color", SHELL="/bin/sh")
        if not getattr(self, "reaping", False):
            # Run after every server's kill: no view of this test outlives it.
            self.addCleanup(self.end_views_left)
            self.reaping = True
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", str(columns), "-y",
                  str(rows))
        self.addCleanup(subprocess.run, ["tmux", "-S", self.socket, "kill-server"],
                        env=self.tmux_env, timeout=MAX_WAIT, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        self.tmux("set", "-g", "remain-on-exit", "on")
        # The terminal tmux is to the program, as it would set it.
        # In UTC, the zone the expected clock times are written in.
        child = dict(self.env(endpoint=srv.url), TERM="tmux-256color", TZ="UTC")
        child.update(env)
        # The shell stays after the view ends, so the terminal it left
        # behind can be read.
        # Like an interactive shell, it ignores the Ctrl-C meant for the view.
        command = "trap '' INT; env -i %s %s; echo top-exit=$?; exec sleep 600" % (
            " ".join(shlex.quote("%s=%s" % kv) for kv in child.items() if kv[1] is not None),
            " ".join(shlex.quote(a) for a in self.top_argv(args, program)))
        self.tmux("respawn-pane", "-k", "-t", "t", command)

    def views_left(self):
        """The pids of this test's views still running (a zombie has ended)."""
        pids = []
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    argv = f.read().split(b"\0")
                with open("/proc/%s/stat" % entry) as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
            except (OSError, IndexError):
                continue
            if (argv[0] == TOP_BIN.encode() and state != "Z"
                    and any(a.startswith(self.tmp.encode()) for a in argv)):
                pids.append(int(entry))
        return pids

    def view_ended(self, pid):
        try:
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] == "Z"
        except OSError:
            return True

    def end_views_left(self):
        for pid in self.views_left():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket] + list(args), env=self.tmux_env,
                              check=True, timeout=MAX_WAIT, capture_output=True,
                              text=True).stdout

    def screen(self, colours=False):
        return self.tmux("capture-pane", "-p", "-t", "t", *(["-e"] if colours else []))

    def pane(self, name):
        return self.tmux("display", "-p", "-t", "t", "#{%s}" % name).strip()

    def wait_screen(self, predicate, what, colours=False):
        """The screen once `predicate` accepts it."""
        deadline = time.monotonic() + MAX_WAIT
        while True:
            got = self.screen(colours)
            if predicate(got):
                return got
            if time.monotonic() > deadline:
                self.fail("gave up waiting for %s; the screen:\n%s" % (what, got))
            time.sleep(0.1)

    def wait_text(self, text):
        return self.wait_screen(lambda s: text in s, repr(text))

    def top_pid(self):
        shell = self.pane("pane_pid")
        with open("/proc/%s/task/%s/children" % (shell, shell)) as f:
            return int(f.read().split()[0])

    def wait_ended(self):
        """The exit status, once the view has ended and given the terminal back."""
        screen = self.wait_screen(lambda s: "top-exit=" in s, "the view to end")
        self.assertEqual(self.pane("alternate_on"), "0")
        self.assertEqual(self.pane("cursor_flag"), "1")
        return int(re.search(r"top-exit=(\d+)", screen).group(1))

    def slow_program(self, seconds=0, stderr="", gate=None):
        """The testing child, after `seconds` of sleep and then, with a
        `gate`, once that file exists, and a line to its standard error when
        given."""
        path = os.path.join(self.tmp, "slow")
        wait = "sleep %d" % seconds
        if gate:
            wait += "\nuntil [ -e %s ]; do sleep 0.05; done" % shlex.quote(gate)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n%s\n%sexec %s \"$@\"\n" % (
                wait, "echo %s >&2\n" % shlex.quote(stderr) if stderr else "",
                shlex.quote(self.testing_bin)))
        os.chmod(path, 0o755)
        return path

    def request_finished(self):
        """Once no request holds the cache's lock any more."""
        with open(os.path.join(self.cache, "lock"), "rb") as lock:
            self.wait_for(lambda: self.lock_free(lock), "the lock to be free")

    def lock_free(self, lock):
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return False
        fcntl.flock(lock, fcntl.LOCK_UN)
        return True

    def frame(self, srv, columns, rows, args=()):
        """What -once prints at this size, from the same cache."""
        r = subprocess.run(self.top_argv(["-once"] + list(args)), capture_output=True, timeout=MAX_WAIT,
                           env=dict(self.env(endpoint=srv.url), COLUMNS=str(columns),
                                    LINES=str(rows), TZ="UTC"))
        self.assertEqual(r.returncode, 0, r)
        return r.stdout.decode()


def digits_masked(text):
    # The clock moves between two reads: its figures may differ, nothing else.
    return re.sub(r"[0-9]+[smhd]?", "N", text)


class LiveScreen(TopCase, HistoryCase):

    def test_keys_countdown_and_quit(self):
        now = int(time.time())
        reset = now + 7200
        # An earlier reading of this window gives the pace; one of two days
        # ago that stood at the limit for an hour, the summary.
        self.write_history(history_bytes([
            history_sample(now - 2 * 86400, (100, now - 2 * 86400 + 3600), None),
            history_sample(now - 5400, (12, reset), None)]))
        srv = self.server(lambda req: usage_answer(five=42, seven=17, five_reset=iso(reset)))
        self.start_top(srv)
        first = self.wait_text("42% used \u00b7 58% left")
        self.assertIn("17% used \u00b7 83% left", first)
        self.assertRegex(first, r"^fetched \d\d:\d\d \(\d+s ago\) \u00b7 next request in \d+s\n")
        # The reset's clock time, with its day when it falls on another.
        self.assertTrue(any("resets %s (in 2h)" % t in first
                            for t in clock_texts(reset, now, time.time())), first)
        self.assertIn("5-hour limit reached once this week, 1h in all", first)
        # The countdown moves on its own, with no key pressed.
        countdown = re.search(r"next request in \d+s", first).group(0)
        self.wait_screen(lambda s: countdown not in s and "next request in" in s,
                         "the countdown to move")

        self.tmux("send-keys", "-t", "t", "u")
        self.wait_text("58% left \u00b7 42% used")
        # r asks at once, though the figures are not due.
        self.tmux("send-keys", "-t", "t", "r")
        self.wait_for(lambda: len(srv.recorded()) == 2, "the request r makes")
        self.tmux("send-keys", "-t", "t", "p")
        paced = self.wait_screen(lambda s: re.search(r"lasts to the reset with \d+% to spare", s),
                                 "the pace")
        # The burn rate, from the sample of 90 minutes ago.
        self.assertRegex(paced, r"\d+%/h now \u00b7 \d+%/h average")
        # The week's five-hour windows, the one at the limit among them.
        self.tmux("send-keys", "-t", "t", "s")
        sessions = self.wait_text("5-hour windows, last 7 days")
        self.assertRegex(sessions, r"peak 100% +1h at the limit")
        self.assertRegex(sessions, r"peak 42%")
        self.tmux("send-keys", "-t", "t", "s")
        self.wait_text("5-hour window, last 24h")
        self.tmux("send-keys", "-t", "t", "Right")
        self.wait_text("5-hour window, last 7 days")
        self.tmux("send-keys", "-t", "t", "?")
        self.wait_text("this help; any key closes it")
        self.tmux("send-keys", "-t", "t", "x")
        self.wait_screen(lambda s: "this help" not in s, "the help to close")

        self.assertEqual(self.pane("alternate_on"), "1")
        self.assertEqual(self.pane("cursor_flag"), "0")
        self.tmux("send-keys", "-t", "t", "q")
        self.assertEqual(self.wait_ended(), 0)
        # Every second read the cache; only the first turn and r asked.
        self.assertEqual(len(srv.recorded()), 2)

    def test_w_shows_the_week_by_hour(self):
        # Use on weekdays from 9 to 17 (UTC, the view's zone here) for two
        # weeks, a point each half hour; none at weekends.
        now = int(time.time())
        reset, u, samples = now - 10 * 86400, 0, []
        for t in range(now - 14 * 86400 + 900, now - 60, 1800):
            if t >= reset:
                reset, u = reset + 7 * 86400, 0
            when = time.gmtime(t)
            u += when.tm_wday < 5 and 9 <= when.tm_hour < 17
            samples.append(history_sample(t, None, (u, reset)))
        self.write_history(history_bytes(samples))
        srv = self.server(lambda req: usage_answer(five=42, seven=17))
        self.start_top(srv, columns=80, rows=30)
        self.wait_text("42% used")
        self.tmux("send-keys", "-t", "t", "w")
        screen = self.wait_text("7-day window by hour of the week, last 7 days")
        rows = {line[:3]: line[4:52] for line in screen.split("\n")
                if line[:3] in ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")}
        self.assertEqual(len(rows), 7, screen)
        self.assertEqual(rows["Sat"], "\u00b7" * 48, screen)
        self.assertEqual(rows["Sun"], "\u00b7" * 48, screen)
        # Two columns an hour: the working hours of a weekday that the week
        # holds whole are shaded, the night is not.
        self.assertEqual(rows["Wed"][:18], "\u00b7" * 18, screen)
        self.assertNotIn("\u00b7", rows["Wed"][20:32], screen)
        self.assertIn("the busiest hour:", screen)
        self.assertNotIn("5-hour window, last", screen)  # in the charts' place
        self.tmux("send-keys", "-t", "t", "w")
        self.wait_text("5-hour window, last 24h")
        self.tmux("send-keys", "-t", "t", "q")
        self.assertEqual(self.wait_ended(), 0)

    def test_resize_redraws_the_whole_screen(self):
        srv = self.server(lambda req: usage_answer(five=75, seven=95))
        self.start_top(srv, ["-pace"], columns=200, rows=50)
        self.wait_text("75% used")
        for columns, rows in ((40, 10), (200, 50), (30, 6), (80, 2), (100, 7), (90, 14)):
            with self.subTest(size=(columns, rows)):
                self.tmux("resize-window", "-t", "t", "-x", str(columns), "-y", str(rows))
                # What is on the screen is the frame of the new size and
                # nothing else: no character of the old one is left over.
                frame = self.frame(srv, columns, rows, ["-pace"])
                want = digits_masked(frame).rstrip("\n")
                self.wait_screen(lambda s: digits_masked(s).rstrip("\n") == want,
                                 "the frame of %dx%d:\n%s" % (columns, rows, want))
                # Both windows' figures at every size.
                self.assertIn("75%", frame)
                self.assertIn("95%", frame)

    def test_quit_keys_and_signals_give_the_terminal_back(self):
        srv = self.server(lambda req: usage_answer())
        # Ctrl-C is a quit key; TERM and HUP end it as they would have. Each
        # is answered during the first request, which outlives the view.
        for n, (key, number, status) in enumerate((
                ("q", None, 0), ("Escape", None, 0), ("C-c", None, 0),
                (None, signal.SIGINT, 0), (None, signal.SIGTERM, 128 + signal.SIGTERM),
                (None, signal.SIGHUP, 128 + signal.SIGHUP))):
            with self.subTest(key=key, signal=number):
                self.cache = os.path.join(self.tmp, "cache-%d" % n)
                gate = os.path.join(self.tmp, "gate-%d" % n)
                self.start_top(srv, program=self.slow_program(gate=gate))
                self.wait_text("asking\u2026")
                if key:
                    self.tmux("send-keys", "-t", "t", key)
                else:
                    os.kill(self.top_pid(), number)
                self.assertEqual(self.wait_ended(), status)
                self.assertEqual(len(srv.recorded()), n)
                open(gate, "w").close()
                self.wait_for(lambda: len(srv.recorded()) == n + 1, "the request to go on")
                self.request_finished()

    def test_notify_claims_as_the_companion_does(self):
        marks = os.path.join(self.tmp, "notices")
        notifier = os.path.join(self.tmp, "notifier")
        with open(notifier, "w") as f:
            f.write("#!/bin/sh\necho \"$1\" >> %s\n" % marks)
        os.chmod(notifier, 0o755)
        # The first figures are old news; the live view's next request
        # brings a level.
        srv = self.server(lambda req: usage_answer(five=70 if len(srv.recorded()) == 1 else 85))
        self.status(srv)
        self.start_top(srv, ["-notify", "-notify-command", notifier, "-max-age", "1"])
        self.wait_text("85% used")
        self.wait_for(lambda: os.path.exists(marks), "the notice")
        # The level is claimed in the shared cache: the companion, seeing the
        # same figures, announces nothing again.
        r = self.status(srv, ["-notify", "-notify-command", notifier, "-max-age", "3600"])
        self.assertEqual(r.figure(), 85, r)
        with open(marks) as f:
            self.assertEqual(f.read().splitlines(), ["5-hour window reached 80%"])

    def test_a_moved_reset_says_where_it_stood(self):
        now = int(time.time())
        week = now + 3 * 86400
        srv = self.server(usage_answer(seven_reset=iso(week)))
        notify = ["-notify", "-notify-command", "/bin/true", "-refresh"]
        self.status(srv, notify)
        srv.script = usage_answer(seven_reset=iso(week + 86400))
        self.status(srv, notify)
        before = time.time()
        frame = self.frame(srv, 120, 30, ["-max-age", "3600"])
        after = time.time()
        self.assertTrue(any("), moved from %s" % was in frame
                            for was in clock_texts(week, before, after)), frame)

    def test_no_color_tells_levels_apart_without_colours(self):
        srv = self.server(lambda req: usage_answer(five=75, seven=95))
        self.start_top(srv)
        coloured = self.wait_screen(lambda s: "95% used" in s, "the figures", colours=True)
        self.assertTrue(colour_escapes(coloured), coloured)
        self.start_top(srv, NO_COLOR="1")
        mono = self.wait_screen(lambda s: "95% used" in s, "the figures", colours=True)
        self.assertEqual(colour_escapes(mono), [], mono)
        # Warn is bold, crit reverse.
        self.assertRegex(mono, r"\x1b\[1m75% used")
        self.assertRegex(mono, r"\x1b\[[0-9;]*7[0-9;]*m95% used")

    def test_levels_take_the_palettes_colours(self):
        # The default palette's warn and crit, then those of -colors, each as
        # the nearest of the 256 colours the pane has.
        srv = self.server(lambda req: usage_answer(five=75, seven=95))
        for args, warn, crit in (([], "38;5;94", "38;5;126"),
                                 (["-colors", "warn=#ff0000,crit=#0000ff"], "38;5;196",
                                  "38;5;21")):
            with self.subTest(args=args):
                self.start_top(srv, args)
                screen = self.wait_screen(lambda s: "95% used" in s, "the figures", colours=True)
                self.assertIn(warn, colour_escapes(screen), screen)
                self.assertIn(crit, colour_escapes(screen), screen)

    def test_dumb_terminal_gets_the_status_line(self):
        srv = self.server(lambda req: usage_answer(five=42, seven=17))
        self.start_top(srv, TERM="dumb")
        # Until the first answer, the line says there are none yet.
        screen = self.wait_text("5h 42% 2h \u00b7 7d 17% 4d")
        self.assertIn(screen.strip(), ("5h 42% 2h \u00b7 7d 17% 4d",
                                       "no figures yet\n5h 42% 2h \u00b7 7d 17% 4d"))
        self.tmux("send-keys", "-t", "t", "q", "Enter")
        self.assertEqual(self.wait_ended(), 0)

    def test_ends_when_the_terminal_goes_away(self):
        # The terminal hangs up under the view (its tmux server killed): the
        # view ends, and does not go on reading a terminal that is gone.
        srv = self.server(lambda req: usage_answer(five=42))
        self.status(srv)
        for term in (None, "dumb"):
            with self.subTest(term=term):
                self.start_top(srv, **({"TERM": term} if term else {}))
                self.wait_text("42%")
                pid = self.top_pid()
                subprocess.run(["tmux", "-S", self.socket, "kill-server"], env=self.tmux_env,
                               timeout=MAX_WAIT, capture_output=True)
                self.wait_for(lambda: self.view_ended(pid), "the view to end")
                self.assertEqual(self.views_left(), [])

    def test_r_is_held_back_by_a_rate_limits_delay_alone(self):
        # As -refresh: a rate limit's delay holds r back, a failure that
        # asked for no delay does not.
        for n, (reply, said, asked) in enumerate((
                (Reply(429, b"{}", headers=[("Retry-After", "600")]),
                 r"rate limited: the service asks to wait (9m|10m)", 1),
                # Its "asking now" passes once the answer is in.
                (Reply(500, b"{}"), None, 2))):
            with self.subTest(status=reply.status):
                self.cache = os.path.join(self.tmp, "cache-%d" % n)
                srv = self.server(lambda req, reply=reply: reply)
                self.start_top(srv)
                self.wait_screen(lambda s: len(srv.recorded()) == 1 and "asking" not in s
                                 and "next request" in s or "retrying" in s, "the failure")
                self.tmux("send-keys", "-t", "t", "r")
                if said:
                    self.wait_screen(lambda s: re.search(said, s), said)
                self.wait_for(lambda: len(srv.recorded()) == asked, "%d requests" % asked)
                self.request_finished()
                self.assertEqual(len(srv.recorded()), asked)

    def test_the_childs_own_words_reach_the_screen(self):
        srv = self.server(lambda req: usage_answer(five=42))
        self.start_top(srv, program=self.slow_program(0, stderr="token expires soon"))
        screen = self.wait_text("token expires soon")
        self.assertIn("42% used", screen)


    def test_says_what_is_wrong_once_and_in_full(self):
        # Without a sign-in there are no figures yet, and the reason in full.
        os.remove(os.path.join(self.home, ".zentor", ".credentials.json"))
        srv = self.server(lambda req: usage_answer())
        self.start_top(srv)
        # The view asks in a worker: the answer is that there is no sign-in.
        advice = ("open Zentor Code to sign in" if sys.platform == "darwin" else SIGN_IN_ADVICE)
        screen = self.wait_screen(lambda s: advice in " ".join(s.split()), "the sign-in's advice")
        self.assertEqual(screen.count("no figures yet"), 2, screen)
        self.assertNotIn("not reported", screen)
        self.assertEqual(len(srv.recorded()), 0)
        # A rate limit after fresh figures: its reason and retry once each.
        limited = Reply(429, b"{}", headers=[("Retry-After", "600")])
        answers = [usage_answer(five=42), limited]
        srv = self.server(lambda req: answers[min(len(srv.recorded()), 2) - 1])
        self.write_credentials()
        self.status(srv)
        self.start_top(srv, ["-max-age", "1"])
        screen = self.wait_text("rate limited")
        head = screen.splitlines()[0]
        self.assertRegex(head, r"^rate limited \u00b7 retrying in (9m|10m), as the service asked \u00b7 figures from "
                               r"\d\d:\d\d \(\d+s ago\)$")
        self.assertIn("rate limited by the usage endpoint (HTTP 429)", screen)
        self.assertIn("42% used", screen)


class NeverFreezes(TopCase):
    """The screen goes on while a request is under way and while the wall
    clock is set: it waits on the monotonic clock, and asks beside itself."""

    LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"

    def ages(self, screen):
        return re.findall(r"\((\d+s|\d+m) ago\)", screen)

    def test_a_slow_request_stops_neither_the_clock_nor_the_keys(self):
        srv = self.server(lambda req: usage_answer(five=42 if len(srv.recorded()) == 1 else 50))
        self.status(srv)
        # max-age makes the request due two seconds in; it takes five.
        # It sleeps 5 s, and under load waits for the gate: q comes first.
        gate = os.path.join(self.tmp, "gate")
        self.start_top(srv, ["-max-age", "2"], program=self.slow_program(5, gate=gate))
        first = self.wait_text("42% used")
        asking = self.wait_text("asking\u2026")
        # The age of the figures moves on while the request is under way.
        age = self.ages(asking)
        self.wait_screen(lambda s: "asking\u2026" in s and self.ages(s) and self.ages(s) != age,
                         "the age to move during the request")
        self.assertEqual(len(srv.recorded()), 1, first)
        # q is answered at once: the view has ended and given the terminal
        # back while its request still sleeps.
        self.tmux("send-keys", "-t", "t", "q")
        self.assertEqual(self.wait_ended(), 0)
        self.assertEqual(len(srv.recorded()), 1)
        open(gate, "w").close()
        # The request goes on and ends as the engine's always do: its answer
        # stored, the lock free, nothing of it left in the directory.
        self.wait_for(lambda: len(srv.recorded()) == 2, "the request to reach the service")
        self.wait_for(lambda: self.cached()["latest"]["five_hour"]["utilization"] == 50,
                      "the answer to be stored")
        self.request_finished()
        self.assertEqual(sorted(n for n in os.listdir(self.cache) if n not in (
            "status.json", "lock", "history", "pace_errors", "session_cost",
            "week_profile")), [])

    def test_a_wall_clock_set_back_or_on_redraws_at_the_next_second(self):
        if not os.path.exists(self.LIBFAKETIME):
            self.skipTest("libfaketime is not installed")
        if os.environ.get("FAKETIME"):
            self.skipTest("the test sets the view's clock itself, apart from the suite's")
        if os.environ.get("ZENTOR_USAGE_SANITIZED"):
            # libfaketime's clock hooks hang a sanitized program as it starts.
            self.skipTest("libfaketime cannot be preloaded into a sanitized build")
        srv = self.server(lambda req: usage_answer(five=42))
        self.status(srv)
        offset = os.path.join(self.tmp, "offset")

        def set_clock(shift):
            with open(offset + ".new", "w") as f:
                f.write(shift + "\n")
            os.replace(offset + ".new", offset)

        # The view's clock runs 70 s ahead of the figures' fetch.
        set_clock("+70")
        self.start_top(srv, ["-max-age", "3600"], LD_PRELOAD=self.LIBFAKETIME,
                       FAKETIME_TIMESTAMP_FILE=offset, FAKETIME_NO_CACHE="1",
                       FAKETIME_DONT_FAKE_MONOTONIC="1", FAKETIME=None)
        self.wait_screen(lambda s: self.ages(s) == ["1m"], "figures a minute old")
        # Set back a minute: the age is in seconds again at once, and moves
        # every second.
        set_clock("+10")
        seen = set()
        self.wait_screen(lambda s: seen.update(a for a in self.ages(s) if a.endswith("s"))
                         or len(seen) >= 3, "the age to move after the step back")
        # Set on: a minute old again.
        set_clock("+70")
        self.wait_screen(lambda s: self.ages(s) == ["1m"], "the step forward")
        self.assertEqual(len(srv.recorded()), 1)
        self.tmux("send-keys", "-t", "t", "q")
        self.assertEqual(self.wait_ended(), 0)


class OneFrame(TopCase):

    def test_a_frame_shows_its_own_cache_only(self):
        srv = self.server(lambda req: usage_answer(five=10, seven=17))
        mine = self.cache
        # Another cache, whose calls keep their figures in its fallback, ...
        self.cache = os.path.join(self.tmp, "other")
        os.makedirs(self.cache)
        os.chmod(self.cache, 0o777)
        said = self.status(srv).json["cache_error"]
        fallback = re.search(r"; using (.*) instead$", said).group(1)
        # ... stood at its limit for an hour two days ago.
        ago = int(time.time()) - 2 * 86400
        with open(os.path.join(fallback, "history"), "a") as f:
            f.write(json.dumps(history_sample(ago, (100, ago + 3600), None)) + "\n")
        self.assertIn("5-hour limit reached", self.frame(srv, 100, 30))
        self.cache = mine
        self.assertNotIn("limit reached", self.frame(srv, 100, 30))

    def test_once_prints_a_frame_and_the_screen_wants_a_terminal(self):
        srv = self.server(lambda req: usage_answer(five=42, seven=17))
        for locale, gauge in (("C.UTF-8", "\u2588" * 25 + "\u2591"), ("C", "#" * 25 + ".")):
            with self.subTest(locale=locale):
                r = subprocess.run(self.top_argv(["-once"]), capture_output=True,
                                   timeout=MAX_WAIT,
                                   env=dict(self.env(endpoint=srv.url), LC_ALL=locale,
                                            COLUMNS="100", LINES="24"))
                self.assertEqual(r.returncode, 0, r)
                text = r.stdout.decode()
                self.assertEqual(len(text.splitlines()), 24, text)
                self.assertIn(gauge, text)
                self.assertNotIn("\x1b", text)
                self.assertIn("42% used", text)
                # The charts' scale and time axis too follow the charset.
                self.assertIn("100%", text)
                self.assertEqual(text.isascii(), locale == "C", text)
        r = subprocess.run(self.top_argv(), capture_output=True, timeout=MAX_WAIT,
                           env=self.env(endpoint=srv.url))
        self.assertEqual(r.returncode, 2, r)
        self.assertEqual(r.stdout, b"")
        self.assertIn(b"standard output is not a terminal", r.stderr)


    def test_the_plan_beside_the_pace(self):
        # Five windows of the last days, each rising 50 points while the week
        # rose 5: a full window is 10 of the week, and 26 left hold 2.6.
        now = int(time.time())
        week_reset = now + 4 * 86400
        samples = []
        for k in range(5, 0, -1):
            reset = now - 6 * 3600 * k
            for step in range(6):
                samples.append(history_sample(reset - 4 * 3600 + step * 600, (10 * step, reset),
                                              (74 - 5 * k + step, week_reset)))
        os.makedirs(self.cache, mode=0o700, exist_ok=True)
        with open(os.path.join(self.cache, "history"), "wb") as f:
            f.write(history_bytes(samples))
        # 80% three hours into five: out in 45 minutes, the first limit;
        # 20 left over 2 hours last at 10%/h.
        srv = self.server(usage_answer(five=80, seven=74, seven_reset=iso(week_reset)))
        self.status(srv)
        text = self.frame(srv, 100, 30, ["-pace"])
        self.assertIn("\u00b7 up to 10%/h lasts", text)
        self.assertIn("the first limit you reach", text)
        self.assertIn("about 2.6 more full 5-hour sessions this week", text)
        self.assertNotIn("sessions this week", self.frame(srv, 100, 30))

    @unittest.skipIf(sys.platform == "darwin", "macOS has the Keychain")
    def test_without_a_keychain_the_sign_in_advice_is_shown(self):
        # No credentials file, and no Keychain to ask after it: the record
        # keeps the query's own text, the companion says what to do.
        shutil.rmtree(os.path.join(self.home, ".zentor"))
        srv = self.server(Reply(500, b"no request expected"))
        r = self.status(srv)
        self.assertEqual(r.json["error"], SIGN_IN_ADVICE, r)
        self.assertEqual(self.cached()["latest"]["error"], MSG_KEYCHAIN)
        r = self.status(srv, form="swiftbar")
        self.assertIn("\nError: %s | " % SIGN_IN_ADVICE, r.stdout.decode(), r)
        text = self.frame(srv, 80, 24)
        self.assertIn(SIGN_IN_ADVICE, text)
        self.assertNotIn("Keychain", text)
        self.assertEqual(len(srv.recorded()), 0)


if __name__ == "__main__":
    unittest.main()
