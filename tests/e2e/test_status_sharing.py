"""Many callers, one request: the lock in the cache directory."""

import fcntl
import json
import os
import shutil
import signal
import time

from harness import Reply
from status_support import StatusTestCase, usage_answer


class OneRequestForAll(StatusTestCase):

    def test_twenty_concurrent_calls_share_one_slow_request(self):
        slow = usage_answer()
        slow.stall_before_headers = 1.0
        srv = self.server(slow)
        procs = [self.start(srv) for _ in range(20)]
        runs = [self.finish(p) for p in procs]
        for r in runs:
            self.assertEqual(r.rc, 0, r)
            self.assertFigures(r)
            self.assertIs(r.json["stale"], False, r)
        self.assertEqual(len(srv.recorded()), 1)

    def test_concurrent_refresh_calls_share_one_request(self):
        srv = self.server(usage_answer())
        self.assertFigures(self.status(srv))
        slow = usage_answer(five=50.0)
        slow.stall_before_headers = 1.0
        srv.script = slow
        procs = [self.start(srv, ["-refresh"]) for _ in range(8)]
        for p in procs:
            self.assertFigures(self.finish(p), five=50)
        self.assertEqual(len(srv.recorded()), 2)

    def test_a_killed_requester_blocks_no_one(self):
        # The first caller holds the lock while its request hangs; killed
        # with SIGKILL, it cannot unlock, yet the next call gets the lock
        # and asks itself within its own time limit.
        answers = [Reply(200, b"", stall_before_headers=8.0), usage_answer()]
        srv = self.server(lambda req: answers[min(len(srv.recorded()), 2) - 1])
        first = self.start(srv)
        self.wait_for(lambda: len(srv.recorded()) == 1, "the first request")
        os.kill(first.pid, signal.SIGKILL)
        r = self.status(srv, ["-timeout", "1500"])
        self.assertFigures(r)
        self.assertEqual(len(srv.recorded()), 2)
        self.assertNotIn("cache_error", r.json, r)
        # The killed call's child, left behind in a group of its own, was
        # still waiting and holds that call's pipes; the server lets it go.
        srv.end_stalls()
        first.communicate(timeout=10)


class WaitingForTheLock(StatusTestCase):
    """The test holds the cache's lock itself, as a caller mid-request would."""

    def hold_lock(self):
        os.makedirs(self.cache, 0o700, exist_ok=True)
        fd = os.open(os.path.join(self.cache, "lock"), os.O_RDWR | os.O_CREAT, 0o600)
        self.addCleanup(os.close, fd)
        fcntl.flock(fd, fcntl.LOCK_EX)
        return fd

    def wait_until_waiting(self, proc, step=0.02):
        """Until the call has read the cache and opened the lock file."""
        lock = os.path.join(self.cache, "lock")

        def opened():
            fds = "/proc/%d/fd" % proc.pid
            try:
                return any(os.readlink(os.path.join(fds, n)) == lock for n in os.listdir(fds))
            except OSError:
                return False

        self.wait_for(opened, "the call to open the lock file", step=step)

    def test_a_timed_out_waiter_reports_the_corrupt_cache(self):
        srv = self.server(usage_answer())
        self.hold_lock()
        with open(self.cache_file(), "wb") as f:
            f.write(b"\x00garbage{")
        r = self.status(srv, ["-timeout", "100"])
        self.assertIn("the cache file is corrupt", r.json.get("cache_error", ""), r)
        self.assertEqual(srv.recorded(), [])

    def test_a_timed_out_waiter_prints_what_the_holder_stored_meanwhile(self):
        srv = self.server(usage_answer())
        self.assertFigures(self.status(srv))
        newer = self.cached()
        newer["generation"] += 1
        for member in ("latest", "last_fresh"):
            newer[member]["five_hour"]["utilization"] = 50
        self.hold_lock()
        proc = self.start(srv, ["-refresh", "-timeout", "2000"])
        self.wait_until_waiting(proc)
        staged = self.cache_file() + ".new"
        with open(staged, "w") as f:
            json.dump(newer, f)
        os.rename(staged, self.cache_file())
        r = self.finish(proc)
        self.assertEqual(r.rc, 0, r)
        self.assertFigures(r, five=50)
        self.assertEqual(len(srv.recorded()), 1)

    def test_a_waiter_prints_what_the_holder_stored_before_unlocking(self):
        # The holder stores a newer generation and unlocks: at once, so the
        # waiter (with -refresh) gets the lock and finds that someone asked;
        # or just after the child of a holder with the same -timeout 500
        # would have been stopped (1 s, 500 ms past its limit), inside the
        # waiter's slack of 250 ms more. A loaded machine only makes the
        # unlock later, so it comes early in that slack. Either way the
        # stored figures, and no request of the waiter's own.
        # A machine too loaded to unlock within the slack gets another try;
        # a waiter without the slack gives up before the unlock every time.
        srv = self.server(usage_answer())
        for timeout, unlock_after in [("8000", 0.0), ("500", 1.05)]:
            with self.subTest(timeout=timeout, unlock_after=unlock_after):
                for _ in range(3):
                    r, asked = self.wait_for_a_holder(srv, timeout, unlock_after)
                    if r.figure() == 50:
                        break
                self.assertEqual(r.rc, 0, r)
                self.assertFigures(r, five=50)
                self.assertEqual(len(srv.recorded()), asked, r)

    def wait_for_a_holder(self, srv, timeout, unlock_after):
        """One -refresh call waiting for the test, which holds the lock,
        stores a newer generation and unlocks `unlock_after` seconds after
        the call began to wait; its run and the requests before it."""
        shutil.rmtree(self.cache, ignore_errors=True)
        self.assertFigures(self.status(srv))
        asked = len(srv.recorded())
        newer = self.cached()
        newer["generation"] += 1
        for member in ("latest", "last_fresh"):
            newer[member]["five_hour"]["utilization"] = 50
        staged = self.cache_file() + ".new"
        with open(staged, "w") as f:
            json.dump(newer, f)
        fd = self.hold_lock()
        proc = self.start(srv, ["-refresh", "-timeout", timeout])
        self.wait_until_waiting(proc, step=0.002)
        time.sleep(unlock_after)
        os.rename(staged, self.cache_file())
        fcntl.flock(fd, fcntl.LOCK_UN)
        return self.finish(proc), asked

    def test_a_waiter_that_got_the_lock_late_does_not_ask_itself(self):
        # The holder ends without storing anything, well after the waiter
        # began: a request now would end past the waiter's own bound.
        srv = self.server(usage_answer())
        self.assertFigures(self.status(srv))
        fd = self.hold_lock()
        proc = self.start(srv, ["-refresh", "-timeout", "3000"])
        self.wait_until_waiting(proc)
        time.sleep(0.5)  # longer than the little a waiter may still ask after
        fcntl.flock(fd, fcntl.LOCK_UN)
        r = self.finish(proc)
        self.assertEqual(r.rc, 0, r)
        self.assertFigures(r)
        self.assertEqual(len(srv.recorded()), 1)
