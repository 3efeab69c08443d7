"""When zentor-usage-status asks, and what it shows between requests."""

import json
import os
import shutil
import subprocess
import threading
import time
import unittest

from harness import MSG_RATE_LIMITED, MSG_UNAUTHORIZED, Reply
from status_support import (STATUS_BIN, StatusTestCase, iso, precise_seconds, timestamp_seconds,
                            usage_answer)


class WhenToAsk(StatusTestCase):

    def test_rate_limit_delay_holds_off_every_call_even_refresh(self):
        limited = Reply(429, b"{}", headers=[("Retry-After", "2")])
        srv = self.server(lambda req: limited if len(srv.recorded()) == 1 else usage_answer())
        r = self.status(srv, ["-max-age", "1"])
        self.assertIs(r.json["stale"], True, r)
        self.assertEqual(r.json["error"], MSG_RATE_LIMITED, r)
        self.assertIsNone(r.json["fetched_at"], r)
        attempt = precise_seconds(self.cached()["attempted_at"])
        self.assertEqual(timestamp_seconds(r.json["next_request_at"]), int(attempt) + 2, r)

        # Inside the delay nobody asks, not even with -refresh. A call that
        # ended after the delay may have asked, so only the calls that ended
        # inside it are held to that, however slow the machine is.
        held = late = 0
        while time.time() < attempt + 1.8:
            for args in (["-max-age", "1"], ["-max-age", "1", "-refresh"]):
                r = self.status(srv, args)
                if time.time() < attempt + 2:
                    self.assertEqual(r.json["error"], MSG_RATE_LIMITED, r)
                    self.assertEqual(len(srv.recorded()), 1)
                    held += 1
                else:
                    late += 1
            time.sleep(0.1)
        self.assertGreater(held, 0)

        # Past the delay the figures come; each call that ended past it (a
        # -refresh asks every time) may have made one request of its own.
        time.sleep(max(0.0, attempt + 2.05 - time.time()))
        r = self.status(srv, ["-max-age", "1"])
        self.assertFigures(r)
        self.assertIs(r.json["stale"], False, r)
        self.assertIn(len(srv.recorded()), range(2, 3 + late))

    def test_a_retry_delay_is_honoured_for_six_hours_at_most(self):
        srv = self.server(Reply(429, b"{}", headers=[("Retry-After", "9223372036854775807")]))
        r = self.status(srv)
        self.assertEqual(self.cached()["latest"]["retry_after"], 9223372036854775807)
        attempt = precise_seconds(self.cached()["attempted_at"])
        self.assertEqual(timestamp_seconds(r.json["next_request_at"]), int(attempt) + 6 * 3600, r)
        self.assertEqual(self.status(srv, form="{status}").stdout, b"rate limited, retry in 6h\n")

    def test_fresh_then_failing_keeps_the_old_figures_marked_stale(self):
        srv = self.server(usage_answer())
        fresh = self.status(srv)
        self.assertFigures(fresh)
        self.assertIs(fresh.json["stale"], False, fresh)
        self.assertNotIn("error", fresh.json)
        self.assertEqual(fresh.json["extra_usage"], {"enabled": False})
        self.assertGreaterEqual(fresh.json["age"], 0)

        srv.script = Reply(500, b"down")
        failed = self.status(srv, ["-refresh"])
        self.assertFigures(failed)
        self.assertIs(failed.json["stale"], True, failed)
        self.assertEqual(failed.json["error"], "usage endpoint returned HTTP 500", failed)
        self.assertEqual(failed.json["fetched_at"], fresh.json["fetched_at"], failed)
        attempt = precise_seconds(self.cached()["attempted_at"])
        # The first failure waits max-age, and up to a tenth more by the spread.
        self.assertIn(timestamp_seconds(failed.json["next_request_at"]) - int(attempt),
                      range(60, 67), failed)
        self.assertEqual(failed.json["next_request_reason"], "backoff", failed)

        # A failed attempt waits max-age at least, like a fresh one.
        again = self.status(srv)
        self.assertEqual(again.json["error"], "usage endpoint returned HTTP 500", again)
        self.assertEqual(len(srv.recorded()), 2)

        # The plain form still shows the old figures.
        plain = self.status(srv, form="plain")
        self.assertIn(b"42%", plain.stdout, plain)

    def test_a_passed_reset_shows_as_expired(self):
        srv = self.server(usage_answer(five_reset=iso(time.time() - 60), seven_reset="soon"))
        r = self.status(srv)
        five, seven = r.json["five_hour"], r.json["seven_day"]
        self.assertEqual((five["expired"], five["resets_in"]), (True, 0), r)
        self.assertEqual(seven["resets_at"], "soon", r)
        self.assertEqual((seven["expired"], seven["resets_in"]), (False, None), r)

    def test_an_attempt_in_the_future_counts_as_due(self):
        # As after the clock was set back: the cache says it asked in an hour.
        srv = self.server(usage_answer())
        self.status(srv)
        doc = self.cached()
        for key in ("latest", "last_fresh"):
            doc[key]["fetched_at"] = iso(time.time() + 3600)
        doc["attempted_at"] = iso(time.time() + 3600)
        with open(self.cache_file(), "w") as f:
            json.dump(doc, f)
        r = self.status(srv)
        self.assertFigures(r)
        self.assertEqual(len(srv.recorded()), 2)
        self.assertLessEqual(timestamp_seconds(r.json["fetched_at"]), time.time())

    def test_bad_command_lines_ask_nothing_and_exit_2(self):
        srv = self.server(usage_answer())
        cases = [
            (["-max-age", "0"],
             'invalid value "0" for flag -max-age: below 1 (allowed: 1 to 31536000)'),
            (["-timeout=-5"],
             'invalid value "-5" for flag -timeout: below 1 (allowed: 1 to 604800000)'),
            (["-timeout", "soon"],
             'invalid value "soon" for flag -timeout: not a whole number (allowed: 1 to 604800000)'),
            (["-refresh=maybe"], 'invalid boolean value "maybe" for -refresh: parse error'),
            (["-cache-dir"], "flag needs an argument: -cache-dir"),
            (["-verbose"], "flag provided but not defined: -verbose"),
            (["-format", "{nope}"], 'invalid value "{nope}" for flag -format: '),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                r = self.finish(self.start(srv, args, form=None))
                self.assertEqual(r.rc, 2, r)
                self.assertEqual(r.stdout, b"", r)
                first, _, rest = r.stderr.decode().partition("\n")
                self.assertTrue(first.startswith(line), r)
                self.assertTrue(first.endswith("; see -h"), r)
                self.assertEqual(rest, "", r)
        self.assertEqual(srv.recorded(), [])
        self.assertFalse(os.path.exists(self.cache))


class Backoff(StatusTestCase):
    """How long a failure holds off the next request, attempt after attempt."""

    def wait_after(self, r):
        """Seconds from the stored attempt to the next request the call names."""
        attempt = precise_seconds(self.cached()["attempted_at"])
        return timestamp_seconds(r.json["next_request_at"]) - attempt

    def test_failures_in_a_row_double_the_wait_and_a_fresh_answer_ends_it(self):
        # -refresh skips the backoff, so each call here is one attempt; the
        # streak and the kind come from the stored record between calls.
        srv = self.server(Reply(503, b"down"))
        for streak, wait in [(1, 5), (2, 10), (3, 20), (4, 40)]:
            r = self.status(srv, ["-max-age", "5", "-refresh"])
            self.assertEqual(len(srv.recorded()), streak)
            self.assertEqual(self.cached()["streak"], streak)
            self.assertEqual(r.json["next_request_reason"], "backoff", r)
            # Up to a tenth more by the spread, and next_request_at drops
            # the fraction of its second.
            self.assertGreater(self.wait_after(r), wait - 1, (streak, r))
            self.assertLess(self.wait_after(r), wait * 1.1, (streak, r))
        # Inside the wait, a call without -refresh sends nothing.
        self.status(srv, ["-max-age", "5"])
        self.assertEqual(len(srv.recorded()), 4)

        # Another kind counts from one again: a 429 without a usable delay
        # waits 5 minutes.
        srv.script = Reply(429, b"{}", headers=[("Retry-After", "0")])
        r = self.status(srv, ["-max-age", "5", "-refresh"])
        self.assertEqual(r.json["error"], MSG_RATE_LIMITED, r)
        self.assertEqual(self.cached()["streak"], 1)
        self.assertGreater(self.wait_after(r), 299, r)
        self.assertLess(self.wait_after(r), 330, r)
        self.assertEqual(self.status(srv, form="{status}").stdout, b"rate limited\n")

        srv.script = usage_answer()
        r = self.status(srv, ["-max-age", "5", "-refresh"])
        self.assertFigures(r)
        self.assertNotIn("streak", self.cached())
        self.assertEqual(r.json["next_request_reason"], "max_age", r)
        self.assertLessEqual(self.wait_after(r), 5, r)

    def test_after_a_401_a_new_sign_in_asks_at_once(self):
        srv = self.server(Reply(401, b"{}"))
        r = self.status(srv, ["-max-age", "600"])
        self.assertEqual(r.json["error"], MSG_UNAUTHORIZED, r)
        self.assertEqual(r.json["next_request_reason"], "sign_in", r)
        self.assertGreaterEqual(self.wait_after(r), 599, r)
        # The file is looked at, never read: only its stamp is kept.
        self.assertEqual(sorted(self.cached()["credentials"]), ["inode", "modified", "size"])
        self.assertTokenNotInCache()
        self.status(srv, ["-max-age", "600"])
        self.assertEqual(len(srv.recorded()), 1)

        # Signing in again writes the file anew: the next call asks.
        srv.script = usage_answer()
        self.token = self.token + "-renewed"
        self.secrets.append(self.token)
        os.unlink(self.write_credentials())
        self.write_credentials()
        r = self.status(srv, ["-max-age", "600"])
        self.assertFigures(r)
        self.assertEqual(len(srv.recorded()), 2)
        self.assertNotIn("credentials", self.cached())

    def test_a_known_reset_makes_a_request_due_under_a_long_max_age(self):
        srv = self.server(usage_answer())
        now = time.time()
        for reset, asks, reason in [(now - 10, True, "max_age"), (now + 600, False, "reset")]:
            with self.subTest(reset=iso(reset)):
                shutil.rmtree(self.cache, ignore_errors=True)
                self.status(srv, ["-max-age", "3600"])
                asked = len(srv.recorded())
                # As if the figures were fetched 100 s ago with a reset since.
                doc = self.cached()
                doc["attempted_at"] = iso(now - 100)
                for key in ("latest", "last_fresh"):
                    doc[key]["fetched_at"] = iso(now - 100)
                    doc[key]["five_hour"]["resets_at"] = iso(reset)
                with open(self.cache_file(), "w") as f:
                    json.dump(doc, f)
                r = self.status(srv, ["-max-age", "3600"])
                self.assertEqual(len(srv.recorded()), asked + asks, r)
                self.assertEqual(r.json["next_request_reason"], reason, r)


class Process(StatusTestCase):

    def test_exit_1_only_when_standard_output_cannot_be_written(self):
        srv = self.server(usage_answer())
        with open("/dev/full", "wb") as full:
            proc = subprocess.Popen(self.status_argv(), env=self.env(endpoint=srv.url),
                                    stdin=subprocess.DEVNULL, stdout=full, stderr=subprocess.PIPE)
            _, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(err, b"cannot write the status: write /dev/stdout: no space left on device\n")
        # The figures were stored all the same.
        self.assertEqual(self.cached()["latest"]["five_hour"]["utilization"], 42)

    def test_links_no_http_or_tls_library(self):
        if shutil.which("readelf") is None:
            raise unittest.SkipTest("readelf not installed")
        dynamic = subprocess.run(["readelf", "-d", STATUS_BIN], capture_output=True, check=True,
                                 timeout=30).stdout.decode()
        needed = [line for line in dynamic.splitlines() if "(NEEDED)" in line]
        self.assertTrue(needed, dynamic)
        for line in needed:
            self.assertNotRegex(line, r"curl|ssl|crypto|nghttp|gnutls|ncurses|tinfo", line)


class Polling(StatusTestCase):

    def test_no_two_requests_closer_than_max_age_under_many_pollers(self):
        # Twenty callers every 200 ms for 5 s with -max-age 2. Counted from
        # whole seconds, a request late in its second let the next come
        # about a second early. Each caller notes the attempt time the cache
        # holds after its call: the moments the program decided to ask, on
        # its own clock, free of how long starting the child and the
        # handshake took on a loaded machine.
        srv = self.server(usage_answer())
        end = time.monotonic() + 5.0
        attempts = set()

        def poll():
            while time.monotonic() < end:
                r = self.finish(self.start(srv, ["-max-age", "2"], form="plain"))
                self.assertEqual(r.rc, 0, r)
                with open(self.cache_file(), "rb") as f:
                    attempts.add(json.loads(f.read())["attempted_at"])
                time.sleep(0.2)

        threads = [threading.Thread(target=poll) for _ in range(20)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        arrivals = [req.when for req in srv.recorded()]
        self.assertGreaterEqual(len(arrivals), 2)
        # Each request the server saw is one attempt, and each attempt lives
        # in the cache for at least 2 s, long enough for some caller to see it.
        self.assertEqual(len(attempts), len(arrivals), (sorted(attempts), arrivals))
        moments = sorted(precise_seconds(a) for a in attempts)
        gaps = [b - a for a, b in zip(moments, moments[1:])]
        self.assertGreaterEqual(min(gaps), 2.0, (sorted(attempts), arrivals))
