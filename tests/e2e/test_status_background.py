"""-background: the caller prints at once, a detached worker asks."""

import os
import uuid

from harness import MAX_WAIT, Reply
from status_support import StatusTestCase, usage_answer


def processes_with(marker):
    """Live processes whose environment holds `marker` (zombies have none)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if marker.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


class Background(StatusTestCase):

    def setUp(self):
        super().setUp()
        self.marker = "ZENTOR_E2E_MARK=" + uuid.uuid4().hex

    def env_for(self, srv):
        name, value = self.marker.split("=")
        return self.env(endpoint=srv.url, **{name: value})

    def test_returns_before_a_slow_server_answers_and_the_next_call_shows_new_figures(self):
        slow = usage_answer()
        slow.stall_before_headers = 1.5
        srv = self.server(slow)
        r = self.status(srv, ["-background"], env=self.env_for(srv))
        # Printed from the (empty) cache: the answer cannot have been there.
        self.assertIs(r.json["stale"], True, r)
        self.assertIsNone(r.json["five_hour"], r)
        self.wait_for(lambda: os.path.exists(self.cache_file()), "the worker's answer")
        self.wait_for(lambda: not processes_with(self.marker), "the worker to end")
        after = self.status(srv)
        self.assertFigures(after)
        self.assertEqual(len(srv.recorded()), 1)

        # With figures cached and a request due, the caller shows the old
        # ones while the worker fetches the next.
        srv.script = usage_answer(five=50.0)
        r = self.status(srv, ["-background", "-refresh"], env=self.env_for(srv))
        self.assertFigures(r)
        self.wait_for(lambda: self.cached()["generation"] == 2, "the second answer")
        self.assertFigures(self.status(srv), five=50)
        self.wait_for(lambda: not processes_with(self.marker), "the worker to end")

    def test_the_worker_is_bounded_by_the_time_limit(self):
        srv = self.server(Reply(200, b"", stall_before_headers=MAX_WAIT))
        r = self.status(srv, ["-background", "-timeout", "300"], env=self.env_for(srv))
        self.assertIsNone(r.json["five_hour"], r)
        self.wait_for(lambda: os.path.exists(self.cache_file()), "the failed attempt", 5)
        self.assertIn("error", self.cached()["latest"])
        self.wait_for(lambda: not processes_with(self.marker), "the worker to end", 5)
