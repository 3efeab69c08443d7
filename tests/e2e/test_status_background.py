"""-background: the caller prints at once, a detached worker asks."""

import os
import subprocess

from harness import MAX_WAIT, Reply
from status_support import StatusTestCase, usage_answer


def processes_running_from(directory):
    """Live processes whose command line names something in `directory`
    (zombies show only their name). ps, not /proc, so macOS runs it too."""
    listing = subprocess.run(["ps", "-A", "-ww", "-o", "pid=", "-o", "stat=", "-o", "command="],
                             capture_output=True, text=True, check=True).stdout
    found = []
    for line in listing.splitlines():
        pid, state, command = (line.split(None, 2) + ["", ""])[:3]
        if not state.startswith("Z") and directory in command:
            found.append(int(pid))
    return found


class Background(StatusTestCase):
    """The worker shows this test's cache directory on its command line, and
    its child the copy of the program that lies beside it."""

    def setUp(self):
        super().setUp()
        program = os.path.join(self.tmp, "zentor-usage-testing")
        os.symlink(self.testing_bin, program)
        self.testing_bin = program

    def workers(self):
        return processes_running_from(self.tmp)

    def test_returns_before_a_slow_server_answers_and_the_next_call_shows_new_figures(self):
        slow = usage_answer()
        slow.stall_before_headers = 1.5
        srv = self.server(slow)
        r = self.status(srv, ["-background"])
        # Printed from the (empty) cache: the answer cannot have been there.
        self.assertIs(r.json["stale"], True, r)
        self.assertIsNone(r.json["five_hour"], r)
        self.wait_for(lambda: os.path.exists(self.cache_file()), "the worker's answer")
        self.wait_for(lambda: not self.workers(), "the worker to end")
        after = self.status(srv)
        self.assertFigures(after)
        self.assertEqual(len(srv.recorded()), 1)

        # With figures cached and a request due, the caller shows the old
        # ones while the worker fetches the next.
        srv.script = usage_answer(five=50.0)
        r = self.status(srv, ["-background", "-refresh"])
        self.assertFigures(r)
        self.wait_for(lambda: self.cached()["generation"] == 2, "the second answer")
        self.assertFigures(self.status(srv), five=50)
        self.wait_for(lambda: not self.workers(), "the worker to end")

    def test_the_worker_is_bounded_by_the_time_limit(self):
        srv = self.server(Reply(200, b"", stall_before_headers=MAX_WAIT))
        r = self.status(srv, ["-background", "-timeout", "300"])
        self.assertIsNone(r.json["five_hour"], r)
        self.wait_for(lambda: os.path.exists(self.cache_file()), "the failed attempt", 5)
        self.assertIn("error", self.cached()["latest"])
        self.wait_for(lambda: not self.workers(), "the worker to end", 5)
