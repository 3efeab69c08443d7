"""-wait: the companion waits through the shared cache until every window
stands below the level, against the local HTTPS server, in real tmux."""

import fcntl
import json
import os
import re
import shlex
import signal
import subprocess
import time
import uuid

from harness import MAX_WAIT, free_port, status_json
from status_support import StatusTestCase, clock_texts, iso, usage_answer

# Where a reset falls from the test's start: far enough that the first
# call, on a loaded machine, is long done before it.
RESET_AHEAD = 8


class Waiting(StatusTestCase):

    def at_limit_until(self, reset, after=20.0):
        """A server that reports the 5-hour window at 100% until `reset`,
        then at `after`."""
        def answer(req):
            if time.time() < reset:
                return usage_answer(five=100.0, five_reset=iso(reset))
            return usage_answer(five=after)
        return self.server(answer)

    def test_returns_after_the_reset_with_at_most_two_requests(self):
        reset = int(time.time()) + RESET_AHEAD
        srv = self.at_limit_until(reset)
        self.assertFigures(self.status(srv, ["-max-age", "3600"]), five=100)
        # As if asked a minute ago: the engine asks no sooner than 30 s
        # after an attempt, reset or not, which is not what is tested here.
        doc = self.cached()
        doc["attempted_at"] = iso(time.time() - 60)
        with open(self.cache_file(), "w") as f:
            json.dump(doc, f)
        r = self.finish(self.start(srv, ["-wait", "-max-age", "3600"]), timeout=RESET_AHEAD + 30)
        self.assertEqual((r.rc, r.stderr), (0, b""), r)
        self.assertFigures(r, five=20)
        requests = srv.recorded()
        self.assertEqual(len(requests), 2, [q.when - reset for q in requests])
        # It slept until the reset, then asked once.
        self.assertGreaterEqual(requests[-1].when, reset)

    def test_a_level_below_the_limit_waits_for_it(self):
        # 42% stands below the default level, not below -wait-below 40.
        srv = self.server(usage_answer(five=42.0))
        self.assertFigures(self.status(srv, ["-wait"]), five=42)
        r = self.finish(self.start(srv, ["-wait", "-wait-below", "40", "-wait-max", "1"]))
        self.assertEqual(r.rc, 75, r)
        self.assertEqual(len(srv.recorded()), 1, "the cache's figures served both")

    def test_wait_max_gives_up_with_its_own_status(self):
        reset = int(time.time()) + 7200
        srv = self.at_limit_until(reset)
        before = time.time()
        r = self.finish(self.start(srv, ["-wait", "-wait-max", "2"]))
        # The status as it stands, and why it gave up.
        self.assertEqual(r.rc, 75, r)
        self.assertEqual(status_json(r.stdout)["five_hour"]["utilization"], 100, r)
        said = r.stderr.decode()
        self.assertRegex(said, r"^gave up after -wait-max 2 seconds: waiting for the 5-hour reset "
                               r"at (.*), in 2h \u00b7 100% used\n$")
        shown = re.match(r".* reset at (.*), in", said).group(1)
        self.assertIn(shown, clock_texts(reset, before, time.time()))
        self.assertEqual(len(srv.recorded()), 1)

    def test_figures_another_caller_stored_end_it_without_a_request(self):
        srv = self.at_limit_until(int(time.time()) + 7200)
        waiter = self.start(srv, ["-wait"])
        self.wait_for(lambda: len(srv.recorded()) == 1 and os.path.exists(self.cache_file()),
                      "the waiter's first request")
        srv.script = usage_answer(five=30.0)
        self.assertFigures(self.status(srv, ["-refresh"]), five=30)
        r = self.finish(waiter)
        self.assertEqual(r.rc, 0, r)
        self.assertFigures(r, five=30)
        self.assertEqual(len(srv.recorded()), 2, "the waiter asked once, the other caller once")

    def assertLeftNothing(self):
        """The lock is free and no temporary file is left in the cache."""
        fd = os.open(os.path.join(self.cache, "lock"), os.O_RDWR)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        finally:
            os.close(fd)
        self.assertEqual(sorted(n for n in os.listdir(self.cache) if n.startswith(".")), [])

    def test_int_and_term_end_it_as_the_shell_expects(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                self.cache = os.path.join(self.tmp, "cache-" + sig.name)
                srv = self.at_limit_until(int(time.time()) + 7200)
                waiter = self.start(srv, ["-wait"])
                self.wait_for(lambda: os.path.exists(self.cache_file()), "the first request")
                waiter.send_signal(sig)
                r = self.finish(waiter, timeout=MAX_WAIT)
                # Ended by the signal itself: a shell shows 128 + its number.
                self.assertEqual((r.rc, r.stdout), (-sig, b""), r)
                self.assertLeftNothing()

    def test_a_request_under_way_is_stored_before_term_ends_it(self):
        slow = usage_answer(five=100.0, five_reset=iso(time.time() + 7200))
        slow.stall_before_headers = 2.0
        srv = self.server(slow)
        waiter = self.start(srv, ["-wait"])
        self.wait_for(lambda: len(srv.recorded()) == 1, "the request")
        waiter.send_signal(signal.SIGTERM)
        r = self.finish(waiter, timeout=MAX_WAIT)
        self.assertEqual((r.rc, r.stdout), (-signal.SIGTERM, b""), r)
        self.assertEqual(self.cached()["latest"]["five_hour"]["utilization"], 100)
        self.assertLeftNothing()


class OnATerminal(StatusTestCase):
    """-wait under real tmux: the line on standard error, redrawn in place."""

    def terminal(self, srv, args, endpoint=None):
        sock = os.path.join(self.tmp, "tmux-" + uuid.uuid4().hex[:8])
        tmux = ["tmux", "-S", sock, "-f", "/dev/null"]
        env = dict(self.env(endpoint=endpoint or srv.url), TERM="xterm-256color",
                   SHELL="/bin/sh", TZ="UTC")
        subprocess.run(tmux + ["new-session", "-d", "-s", "t", "-x", "250", "-y", "10"],
                       env=env, check=True, timeout=MAX_WAIT)
        self.addCleanup(subprocess.run, tmux + ["kill-server"], env=env, timeout=MAX_WAIT,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(tmux + ["set", "-g", "remain-on-exit", "on"], env=env, check=True)
        # The shell stays after Ctrl-C (its trap lets the program have the
        # signal as it comes) to say how the program ended.
        command = " ".join(shlex.quote(a) for a in self.status_argv(args, form="none"))
        subprocess.run(tmux + ["respawn-pane", "-k", "-t", "t",
                               "trap : INT; %s; s=$?; echo; echo wait-exit=$s; exec sleep 600" % command],
                       env=env, check=True, timeout=MAX_WAIT)
        return tmux, env

    def screen(self, tmux, env):
        return subprocess.run(tmux + ["capture-pane", "-p", "-t", "t"], env=env,
                              capture_output=True, text=True, timeout=MAX_WAIT).stdout

    def shown(self, tmux, env, pattern, what):
        """The pane's text once `pattern` matches it."""
        deadline = time.monotonic() + MAX_WAIT
        while not re.search(pattern, self.screen(tmux, env)):
            self.assertLess(time.monotonic(), deadline, "%s: %r" % (what, self.screen(tmux, env)))
            time.sleep(0.05)
        return self.screen(tmux, env)

    def test_counts_down_in_place_and_ctrl_c_ends_it(self):
        before = time.time()
        reset = int(before) + 50
        srv = self.server(usage_answer(five=97.0, five_reset=iso(reset)))
        tmux, env = self.terminal(srv, ["-wait", "-wait-below", "90"])
        line = r"waiting for the 5-hour reset at (\S+), in (\d+)s \u00b7 97% used"
        first = re.search(line, self.shown(tmux, env, line, "the countdown"))
        self.assertIn(first.group(1), clock_texts(reset, before, time.time()))
        # A second later the same line says less, and nothing else is drawn.
        later = self.shown(tmux, env, r"in (?!%s)\d+s" % first.group(2), "the next second")
        self.assertEqual([l for l in later.splitlines() if l.strip()],
                         [re.search(line, later).group(0)])
        subprocess.run(tmux + ["send-keys", "-t", "t", "C-c"], env=env, check=True)
        ended = self.shown(tmux, env, r"wait-exit=\d+", "the end")
        self.assertIn("wait-exit=130", ended)
        self.assertNotIn("waiting for", ended, "the line is erased")
        self.assertEqual(len(srv.recorded()), 1)

    def test_no_figures_and_no_network_says_it_backs_off(self):
        nobody = "https://127.0.0.1:%d/api/oauth/usage" % free_port()
        tmux, env = self.terminal(None, ["-wait"], endpoint=nobody)
        shown = self.shown(tmux, env, r"asking in \S+, backing off", "the backoff")
        self.assertRegex(shown, r"no figures yet: .+ \u00b7 asking in \d+m, backing off")
