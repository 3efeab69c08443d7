"""Helpers shared by the end-to-end tests of zentor-usage-status."""

import calendar
import json
import os
import shutil
import subprocess
import time
import unittest
import urllib.parse

from harness import (BUILD_DIR, MAX_WAIT, RECORD_SCHEMA, TESTING_BIN, E2ETestCase, json_reply,
                     require_binary, status_json, validate, within_suite_clock)

STATUS_BIN = os.environ.get("ZENTOR_USAGE_STATUS_BIN") or os.path.join(
    BUILD_DIR, "zentor-usage-status")


def iso(t):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t))


def clock_text(t, now):
    """How the companion under TZ=UTC shows instant `t` in a run at `now`:
    the time of day when both fall on one day, else with the day too."""
    when = time.gmtime(t)
    same_day = when[:3] == time.gmtime(now)[:3]
    return time.strftime("%H:%M" if same_day else "%a %d %b %H:%M", when)


def clock_texts(t, before, after):
    """The texts a run between `before` and `after` may show for `t`: two
    when the run spans midnight."""
    return {clock_text(t, before), clock_text(t, after)}


def usage_answer(five=42.0, seven=17.0, five_reset=None, seven_reset=None, enabled=False):
    """The service's answer with both windows; resets default to 2 h and 4 d ahead."""
    now = time.time()
    return json_reply({
        "five_hour": {"utilization": five, "resets_at": five_reset or iso(now + 7200)},
        "seven_day": {"utilization": seven, "resets_at": seven_reset or iso(now + 4 * 86400)},
        "extra_usage": {"is_enabled": enabled},
    })


def windows_answer(five=None, seven=None):
    """The service's answer; each window is (utilization, reset instant) or
    None for a window it leaves out."""

    def window(w):
        return None if w is None else {"utilization": float(w[0]), "resets_at": iso(w[1])}

    return json_reply({"five_hour": window(five), "seven_day": window(seven),
                       "extra_usage": {"is_enabled": False}})


NOBODY = 65534


def fill(disk):
    """Fills the file system of `disk` with one file, which is given back."""
    filler = os.path.join(disk, "filler")
    fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    try:
        while True:
            os.write(fd, b"x" * 4096)
    except OSError:
        pass
    finally:
        os.close(fd)
    return filler


def remove(path):
    """Removes a file or a directory tree, if there."""
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path, True)
    elif os.path.lexists(path):
        os.unlink(path)


def fallback_name(chosen):
    """The name of the fallback of the cache chosen at `chosen`."""
    return urllib.parse.quote(os.path.normpath(chosen), safe="")


# A notifier that keeps each call's arguments in `calls`. A shell script,
# not Python: it must start well within the companion's 2 s deadline for a
# notifier also on a loaded machine. Each call is its argument count and its
# arguments, each ended by a NUL, appended in one write.
def notice_recorder(calls, then=""):
    return '#!/bin/sh\nprintf \'%%s\\0\' "$#" "$@" >> %s\n%s' % (calls, then)


def recorded_notices(calls):
    """The argument lists of each call of a notice_recorder, in order."""
    if not os.path.exists(calls):
        return []
    with open(calls, "rb") as f:
        fields = f.read().decode().split("\0")[:-1]
    out = []
    while fields:
        n = int(fields[0])
        out.append(fields[1:1 + n])
        fields = fields[1 + n:]
    return out


class StatusRun:
    """One finished call; json output is held to the published schema."""

    def __init__(self, rc, stdout, stderr, is_json):
        self.rc = rc
        self.stdout = stdout
        self.stderr = stderr
        self.json = status_json(stdout) if is_json and rc == 0 else None

    def figure(self, window="five_hour"):
        w = (self.json or {}).get(window)
        return None if w is None else w["utilization"]

    def __repr__(self):
        return "rc=%r stdout=%r stderr=%r" % (self.rc, self.stdout[:3000], self.stderr[:2000])


class StatusTestCase(E2ETestCase):
    """A cache directory and credentials per test; `status()` runs the
    companion with the testing variant of zentor-usage as its child."""

    def setUp(self):
        super().setUp()
        require_binary(STATUS_BIN)
        require_binary(TESTING_BIN)
        self.status_bin = STATUS_BIN
        self.testing_bin = TESTING_BIN
        self.cache = os.path.join(self.tmp, "cache")
        self.write_credentials()
        # As a session's login makes it: the companion never does.
        os.makedirs(self.runtime_dir(), 0o700)
        # The last fallback is the machine's own /tmp; this test's cache has
        # a directory of its own there, which goes with the test.
        self.addCleanup(lambda: [remove(self.tmp_fallback(uid)) for uid in {os.geteuid(), NOBODY}])

    def runtime_dir(self):
        """Where env() points XDG_RUNTIME_DIR: the fallback cache goes there."""
        return os.path.join(self.tmp, "runtime")

    def fallback_cache(self, base=None):
        """The fallback of this test's cache in `base` (by default the one
        in the runtime directory): a directory of its own, named after the
        chosen directory's path."""
        base = base or os.path.join(self.runtime_dir(), "zentor-usage")
        return os.path.join(base, fallback_name(self.cache))

    def tmp_fallback(self, uid=None):
        """The fallback of this test's cache in /tmp, the last one tried."""
        return self.fallback_cache("/tmp/zentor-usage-%d" % (os.geteuid() if uid is None else uid))

    def block_fallbacks(self):
        """Makes each fallback of this test's cache unusable: a file in its place."""
        for d in (self.fallback_cache(), self.tmp_fallback()):
            os.makedirs(os.path.dirname(d), 0o700, exist_ok=True)
            open(d, "w").close()

    def small_tmpfs(self, name, size="64k"):
        """A tmpfs of `size` mounted at `name` in this test's directory (or
        at `name` when it is a path); the test is skipped where mounting is
        not permitted (not root)."""
        disk = os.path.join(self.tmp, name)
        os.mkdir(disk)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", disk],
                          stderr=subprocess.DEVNULL).returncode != 0:
            raise unittest.SkipTest("cannot mount a tmpfs (needs root)")
        self.addCleanup(subprocess.run, ["umount", disk])
        return disk

    def status_argv(self, args=(), cache=True, program=True, form="json"):
        argv = [self.status_bin]
        if cache:
            argv += ["-cache-dir", self.cache]
        if program:
            argv += ["-program", self.testing_bin]
        if form:
            argv += ["-format", form]
        return argv + list(args)

    def start(self, srv, args=(), env=None, argv_prefix=(), **kw):
        """Starts one call without waiting for it."""
        env = {k: v for k, v in (env or self.env(endpoint=srv.url)).items() if v is not None}
        argv_prefix, env = within_suite_clock(argv_prefix, env)
        if argv_prefix and os.path.basename(argv_prefix[0]) == "strace":
            # LeakSanitizer cannot run under ptrace; a sanitizer build checks
            # leaks in every other call.
            env = dict(env, ASAN_OPTIONS="detect_leaks=0")
        proc = subprocess.Popen(list(argv_prefix) + self.status_argv(args, **kw), env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        proc.is_json = kw.get("form", "json") == "json"
        return proc

    def finish(self, proc, timeout=30):
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            raise AssertionError("status call did not end within %ss: %r %r" % (timeout, out, err))
        r = StatusRun(proc.returncode, out, err, proc.is_json)
        for secret in self.secrets:
            self.assertNotIn(secret.encode(), out + err, "token leaked")
        return r

    def status(self, srv, args=(), **kw):
        r = self.finish(self.start(srv, args, **kw))
        self.assertEqual(r.rc, 0, r)
        return r

    def cache_file(self):
        return os.path.join(self.cache, "status.json")

    def cached(self):
        """The cache file as the program wrote it; the records it keeps are
        held to the record's schema like the ones zentor-usage prints."""
        with open(self.cache_file(), "rb") as f:
            doc = json.loads(f.read().decode("utf-8"))
        for member in ("latest", "last_fresh"):
            if isinstance(doc.get(member), dict):
                validate(RECORD_SCHEMA, doc[member], "cached " + member)
        return doc

    def wait_for(self, predicate, what, limit=MAX_WAIT, step=0.02):
        deadline = time.monotonic() + limit
        while not predicate():
            if time.monotonic() > deadline:
                self.fail("gave up waiting for " + what)
            time.sleep(step)

    def assertFigures(self, r, five=42, seven=17):
        self.assertIsNotNone(r.json, r)
        self.assertEqual(r.figure("five_hour"), five, r)
        self.assertEqual(r.figure("seven_day"), seven, r)

    def assertTokenNotInCache(self):
        for dirpath, _, names in os.walk(self.cache):
            for name in names:
                path = os.path.join(dirpath, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    with open(path, "rb") as f:
                        self.assertNotIn(self.token.encode(), f.read(), path)


def precise_seconds(text):
    """The cache's own attempt time, with its nine-digit fraction."""
    whole, _, fraction = text.rstrip("Z").partition(".")
    return timestamp_seconds(whole + "Z") + float("0." + (fraction or "0"))


def timestamp_seconds(text):
    return calendar.timegm(time.strptime(text, "%Y-%m-%dT%H:%M:%SZ"))


HISTORY_HEADER = {"format": "zentor-usage-status history", "version": 1}


def history_sample(t, five=None, seven=None):
    """A history line's object; each window is (utilization, reset time in
    seconds or the reset's own text), or None."""

    def window(w):
        if w is None:
            return None
        utilization, reset = w
        return {"utilization": utilization,
                "resets_at": reset if isinstance(reset, str) else iso(reset)}

    return {"fetched_at": iso(t), "five_hour": window(five), "seven_day": window(seven)}


def history_bytes(samples, header=HISTORY_HEADER):
    lines = [json.dumps(header)] + [json.dumps(s) for s in samples]
    return ("\n".join(lines) + "\n").encode()


class HistoryCase(StatusTestCase):
    """Reads and writes the history file of this test's cache."""

    def history_path(self):
        return os.path.join(self.cache, "history")

    def write_history(self, data):
        os.makedirs(self.cache, mode=0o700, exist_ok=True)
        with open(self.history_path(), "wb") as f:
            f.write(data)

    def history_samples(self):
        """The samples the file holds, in file order; its header must be ours."""
        with open(self.history_path(), "rb") as f:
            lines = f.read().decode("utf-8").split("\n")
        self.assertEqual(json.loads(lines[0]), HISTORY_HEADER)
        self.assertEqual(lines[-1], "", "the file ends with a whole line")
        samples = []
        for line in lines[1:-1]:
            try:
                samples.append(json.loads(line))
            except ValueError:
                pass
        return samples
