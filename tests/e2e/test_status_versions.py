"""Versions of zentor-usage-status sharing one cache, as after an upgrade
while an older zentor-usage-top still runs: a later version's files are left
to it, and the files earlier versions wrote are read and carried forward.

A later version's files are written by the tests; the earlier versions'
files in tests/data were written by those versions themselves.
"""

import json
import os
import shutil
import time
import unittest

from harness import Reply, fresh_record
from status_support import HistoryCase, history_bytes, history_sample, iso, usage_answer

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
CACHE_FORMAT = "zentor-usage-status cache"
HISTORY_FORMAT = "zentor-usage-status history"
NOT_WRITING = "not writing the cache in %s: "
LATER_CACHE = "the cache file has format version 4, a later one than this program's 3"
UNREADABLE = ", which this program cannot read"
LATER_HISTORY = "the history file has format version 2, a later one than this program's 1"

# What a later version left in the cache: (its cache's own members, or None
# for no cache; its history's header).
LATER_FILES = {
    "cache and history it does not read": ({"version": 4},
                                           {"format": HISTORY_FORMAT, "version": 2}),
    "cache and history it reads": ({"version": 4, "readable_from": 3},
                                   {"format": HISTORY_FORMAT, "version": 2, "readable_from": 1}),
    "history alone": (None, {"format": HISTORY_FORMAT, "version": 2}),
}


class LaterVersion(HistoryCase):
    """The cache directory holds what a later version wrote a moment ago."""

    def place_later_files(self, cache_members, history_header):
        """Writes the later version's files; gives their bytes by name."""
        now = time.time()
        os.makedirs(self.cache, 0o700, exist_ok=True)
        files = {}
        if cache_members is not None:
            fresh = json.loads(fresh_record(iso(now), (77, json.dumps(iso(now + 3600))), None))
            doc = dict({"format": CACHE_FORMAT, "generation": 9, "latest": fresh,
                        "attempted_at": iso(now), "last_fresh": fresh, "alerts": None,
                        "backoff": {"failures": 0}}, **cache_members)
            files["status.json"] = json.dumps(doc).encode()
        # Its lines carry a member this version does not know.
        samples = [dict(history_sample(now - 3600 * (300 - i), (i % 100, now + 3600), None),
                        peak=i) for i in range(300)]
        files["history"] = history_bytes(samples, header=history_header)
        for name, data in files.items():
            with open(os.path.join(self.cache, name), "wb") as f:
                f.write(data)
        return files

    def in_turn(self, srv, files, args, **kw):
        """One call of this version; then the later version's turn, which
        finds its files as it left them or writes them again. Gives the
        call and the names of the files the call changed."""
        r = self.status(srv, args, **kw)
        changed = []
        for name, data in files.items():
            path = os.path.join(self.cache, name)
            with open(path, "rb") as f:
                if f.read() == data:
                    continue
            changed.append(name)
            with open(path, "wb") as f:
                f.write(data)
        return r, changed

    def test_calls_beside_it_leave_its_files_and_ask_only_when_due(self):
        srv = self.server(usage_answer())
        fallback = self.fallback_cache()
        for name, (cache_members, history_header) in LATER_FILES.items():
            with self.subTest(name):
                shutil.rmtree(self.cache, True)
                shutil.rmtree(fallback, True)
                files = self.place_later_files(cache_members, history_header)
                readable = cache_members is not None and "readable_from" in cache_members
                before = len(srv.recorded())
                turns = [self.in_turn(srv, files, ["-max-age", "60"]) for _ in range(10)]
                runs = [r for r, _ in turns]
                if readable:
                    # Its figures, not yet due: nobody asks.
                    self.assertEqual(len(srv.recorded()), before)
                    said = "reading the cache in %s without writing it: %s" % (self.cache,
                                                                               LATER_CACHE)
                    self.assertEqual([r.figure() for r in runs], [77] * 10)
                    self.assertFalse(os.path.exists(fallback))
                else:
                    # One request, kept in the fallback for the calls after it.
                    self.assertEqual(len(srv.recorded()), before + 1)
                    said = NOT_WRITING % self.cache + (
                        LATER_CACHE + UNREADABLE if cache_members else LATER_HISTORY)
                    self.assertEqual([r.figure() for r in runs], [42] * 10)
                    with open(os.path.join(fallback, "status.json"), "rb") as f:
                        self.assertEqual(json.loads(f.read())["version"], 3)
                self.assertEqual([changed for _, changed in turns], [[]] * 10)
                for r in runs:
                    self.assertIn(said, r.json["cache_error"], r)
                    self.assertIn(said, r.stderr.decode(), r)
                    if not readable:
                        self.assertIn("using %s instead" % fallback, r.stderr.decode(), r)

                # -history shows what it can read of the later history, and
                # says why when it cannot.
                r, changed = self.in_turn(srv, files, ["-history", "-format", "json", "-days",
                                                       "20"], form=None)
                self.assertEqual(changed, [])
                shown = json.loads(r.stdout)
                if history_header.get("readable_from") == 1:
                    self.assertEqual(len(shown), 300)
                    self.assertEqual(r.stderr, b"")
                else:
                    self.assertEqual([s["five_hour"]["utilization"] for s in shown], [42])
                    self.assertIn(LATER_HISTORY + UNREADABLE + ": it is left as it is",
                                  r.stderr.decode())

    @unittest.skipUnless(shutil.which("faketime"), "needs faketime")
    @unittest.skipIf(os.environ.get("ZENTOR_USAGE_SANITIZED"),
                     "libfaketime deadlocks AddressSanitizer's allocator")
    def test_one_request_per_max_age(self):
        srv = self.server(usage_answer())
        env = dict(self.env(endpoint=srv.url), FAKETIME_DONT_FAKE_MONOTONIC="1")
        for name, (cache_members, history_header) in LATER_FILES.items():
            with self.subTest(name):
                shutil.rmtree(self.cache, True)
                shutil.rmtree(self.fallback_cache(), True)
                files = self.place_later_files(cache_members, history_header)
                before, changes = len(srv.recorded()), []
                # Five calls at the start of each of three stretches of 100 s.
                for offset in [100 * m + k for m in range(3) for k in range(5)]:
                    _, changed = self.in_turn(srv, files, ["-max-age", "60"], env=env,
                                              argv_prefix=["faketime", "-f", "+%ds" % offset])
                    changes += changed
                # A readable cache that a later version fetched a moment ago
                # counts as the first stretch's answer.
                readable = cache_members is not None and "readable_from" in cache_members
                self.assertEqual(len(srv.recorded()) - before, 2 if readable else 3)
                self.assertEqual(changes, [])


class EarlierVersions(HistoryCase):
    """Files written by earlier versions (tests/data/README.md says which)."""

    def data(self, name):
        with open(os.path.join(DATA, name), "rb") as f:
            return f.read()

    def test_each_cache_version_is_read_and_carried_forward(self):
        srv = self.server(Reply(500, b"down"))
        for name in ("cache-v1.json", "cache-v2.json", "cache-v3.json"):
            with self.subTest(name):
                old = json.loads(self.data(name))
                shutil.rmtree(self.cache, True)
                os.makedirs(self.cache, 0o700)
                with open(self.cache_file(), "wb") as f:
                    f.write(self.data(name))
                # Its attempt is long past: the call asks, and the answer
                # fails, so what it shows is the file's own figures.
                r = self.status(srv)
                self.assertTrue(r.json["stale"], r)
                self.assertEqual(r.figure(), old["last_fresh"]["five_hour"]["utilization"], r)
                self.assertNotIn("cache_error", r.json, r)
                now = self.cached()
                self.assertEqual(now["version"], 3)
                self.assertEqual(now["generation"], old["generation"] + 1)
                self.assertEqual(now["last_fresh"], old["last_fresh"])
                self.assertIn("HTTP 500", now["latest"]["error"])
                # What was announced is kept, as this version keeps it.
                if name == "cache-v1.json":
                    self.assertIsNone(now["alerts"])
                elif name == "cache-v2.json":
                    # Its one period a window, in the window itself.
                    self.assertEqual(now["alerts"], {
                        window: {"1": dict(period, reset_owed=False, failed_level=0,
                                           failed_tries=0, previous_resets_at=None,
                                           move_owed=False, unused_told=False)}
                        for window, period in old["alerts"].items()})
                else:
                    # A period written before resets' moves were kept never moved.
                    self.assertEqual(now["alerts"], {
                        window: {place: dict(period, previous_resets_at=None,
                                             move_owed=False, unused_told=False)
                                 for place, period in periods.items()}
                        for window, periods in old["alerts"].items()})

    def test_the_history_is_kept_and_added_to(self):
        old = self.data("history-v1")
        self.write_history(old)
        srv = self.server(usage_answer())
        self.status(srv)
        with open(self.history_path(), "rb") as f:
            now = f.read()
        self.assertTrue(now.startswith(old), now[:300])
        kept = old.count(b"\n") - 1  # the lines after its header
        samples = self.history_samples()
        self.assertEqual(len(samples), kept + 1)
        self.assertEqual(samples[-1]["five_hour"]["utilization"], 42)
