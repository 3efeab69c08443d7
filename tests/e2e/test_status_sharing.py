"""Many callers, one request: the lock in the cache directory."""

import os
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
