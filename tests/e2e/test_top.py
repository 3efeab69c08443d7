"""zentor-usage-top, the live view, in a real tmux through the local HTTPS
server: what the screen shows, its keys, its sizes, the terminal it gives
back, and the requests it makes."""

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

    def top_argv(self, args=()):
        return [TOP_BIN, "-cache-dir", self.cache, "-program", self.testing_bin] + list(args)

    def start_top(self, srv, args=(), columns=100, rows=30, **env):
        """A private tmux server whose one pane runs the live view."""
        self.socket = os.path.join(self.tmp, "tmux-" + uuid.uuid4().hex[:8])
        self.tmux_env = dict(self.env(endpoint=srv.url), TERM="xterm-256color", SHELL="/bin/sh")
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
            " ".join(shlex.quote(a) for a in self.top_argv(args)))
        self.tmux("respawn-pane", "-k", "-t", "t", command)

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
        self.wait_screen(lambda s: re.search(r"on pace for \d+% at the reset", s), "the pace")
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

    def test_resize_redraws_the_whole_screen(self):
        srv = self.server(lambda req: usage_answer(five=75, seven=95))
        self.start_top(srv, ["-pace"], columns=200, rows=50)
        self.wait_text("75% used")
        for columns, rows in ((40, 10), (200, 50), (30, 6)):
            with self.subTest(size=(columns, rows)):
                self.tmux("resize-window", "-t", "t", "-x", str(columns), "-y", str(rows))
                # What is on the screen is the frame of the new size and
                # nothing else: no character of the old one is left over.
                want = digits_masked(self.frame(srv, columns, rows, ["-pace"])).rstrip("\n")
                self.wait_screen(lambda s: digits_masked(s).rstrip("\n") == want,
                                 "the frame of %dx%d:\n%s" % (columns, rows, want))

    def test_quit_keys_and_signals_give_the_terminal_back(self):
        srv = self.server(lambda req: usage_answer())
        # Ctrl-C is a quit key; TERM and HUP end it as they would have.
        for key, number, status in (("q", None, 0), ("Escape", None, 0), ("C-c", None, 0),
                                    (None, signal.SIGINT, 0),
                                    (None, signal.SIGTERM, 128 + signal.SIGTERM),
                                    (None, signal.SIGHUP, 128 + signal.SIGHUP)):
            with self.subTest(key=key, signal=number):
                self.start_top(srv)
                self.wait_text("42% used")
                if key:
                    self.tmux("send-keys", "-t", "t", key)
                else:
                    os.kill(self.top_pid(), number)
                self.assertEqual(self.wait_ended(), status)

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
        screen = self.wait_text("5h 42% 2h \u00b7 7d 17% 4d")
        self.assertEqual(screen.strip(), "5h 42% 2h \u00b7 7d 17% 4d")
        self.tmux("send-keys", "-t", "t", "q", "Enter")
        self.assertEqual(self.wait_ended(), 0)

    def test_r_sends_nothing_while_a_rate_limit_runs(self):
        limited = Reply(429, b"{}", headers=[("Retry-After", "600")])
        srv = self.server(lambda req: limited)
        self.start_top(srv)
        self.wait_text("rate limited")
        self.tmux("send-keys", "-t", "t", "r")
        self.wait_screen(lambda s: re.search(r"the service asks to wait (9m|10m)", s),
                         "how long the wait is")
        self.assertEqual(len(srv.recorded()), 1)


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
        r = subprocess.run(self.top_argv(), capture_output=True, timeout=MAX_WAIT,
                           env=self.env(endpoint=srv.url))
        self.assertEqual(r.returncode, 2, r)
        self.assertEqual(r.stdout, b"")
        self.assertIn(b"standard output is not a terminal", r.stderr)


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
