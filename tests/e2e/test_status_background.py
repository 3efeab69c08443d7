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

    def test_relative_paths_name_what_they_name_for_the_caller(self):
        # The worker runs from "/", yet a relative -cache-dir and -program
        # are the caller's. Taken from "/", the cache would be under /proc,
        # where nothing can be made, and the program would not exist; the
        # program's path names this test's directory, so the worker shows it.
        srv = self.server(usage_answer())
        self.cache = os.path.join(self.tmp, "proc", "cache")
        name = os.path.basename(self.tmp)
        argv = [self.status_bin, "-cache-dir", os.path.join("proc", "cache"),
                "-program", os.path.join("..", name, "zentor-usage-testing"), "-background"]
        env = {k: v for k, v in self.env(endpoint=srv.url).items() if v is not None}
        p = subprocess.run(argv, cwd=self.tmp, env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=MAX_WAIT)
        self.assertEqual((p.returncode, p.stdout, p.stderr), (0, b"no figures yet\n", b""))
        self.wait_for(lambda: os.path.exists(self.cache_file()), "the worker's answer")
        self.wait_for(lambda: not processes_running_from(name), "the worker to end")
        self.assertFigures(self.status(srv))
        self.assertEqual(len(srv.recorded()), 1)
