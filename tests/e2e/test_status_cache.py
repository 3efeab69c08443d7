"""The shared cache: where it lives, who may use it, and bad files in it."""

import json
import os
import re
import shutil
import stat
import subprocess
import unittest

from harness import clock_environment, pki
from status_support import NOBODY, StatusTestCase, fill, remove, usage_answer


def stage(binary, directory):
    """A copy of `binary` in `directory` that anyone may run."""
    staged = os.path.join(directory, os.path.basename(binary))
    shutil.copy(binary, staged)
    os.chmod(staged, 0o755)
    return staged


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def as_nobody(case, srv):
    """The argv prefix and environment for a call as user nobody. The
    build tree may lie where nobody cannot reach it (a clone in root's
    0700 home), so both programs run from this test's directory."""
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        raise unittest.SkipTest("needs root and setpriv to run as another user")
    os.chmod(case.tmp, 0o755)
    os.chmod(case.home, 0o755)
    creds = os.path.join(case.home, ".zentor")
    os.chmod(creds, 0o755)
    os.chmod(os.path.join(creds, ".credentials.json"), 0o644)
    ca = os.path.join(case.tmp, "ca.pem")
    shutil.copy(pki().ca_cert, ca)
    os.chmod(ca, 0o644)
    staged = os.path.join(case.tmp, "bin")
    os.mkdir(staged, 0o755)
    case.status_bin = stage(case.status_bin, staged)
    case.testing_bin = stage(case.testing_bin, staged)
    prefix = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]
    # Only a private directory above this test's own can stop nobody now.
    if subprocess.run(prefix + ["test", "-x", case.status_bin]).returncode != 0:
        raise unittest.SkipTest("user nobody cannot reach %s (a private directory above it; "
                                "set TMPDIR to one that others can enter)" % case.tmp)
    return prefix, case.env(endpoint=srv.url, ZENTOR_USAGE_TEST_CA_FILE=ca,
                            **clock_environment(shared=False))


class Location(StatusTestCase):

    def test_default_directory_follows_xdg_then_home(self):
        srv = self.server(usage_answer())
        xdg = os.path.join(self.tmp, "xdg")
        cases = [(xdg, os.path.join(xdg, "zentor-usage")),
                 ("relative/xdg", os.path.join(self.home, ".cache", "zentor-usage")),
                 (None, os.path.join(self.home, ".cache", "zentor-usage"))]
        for value, where in cases:
            with self.subTest(xdg=value):
                shutil.rmtree(os.path.join(self.home, ".cache"), True)
                r = self.status(srv, env=self.env(endpoint=srv.url, XDG_CACHE_HOME=value),
                                cache=False)
                self.assertFigures(r)
                self.assertTrue(os.path.isfile(os.path.join(where, "status.json")), where)

    def test_private_modes_under_umask_000_and_no_token_anywhere(self):
        srv = self.server(usage_answer())
        self.cache = os.path.join(self.tmp, "made", "for", "cache")
        umask = ["/bin/sh", "-c", 'umask 000; exec "$0" "$@"']
        r = self.status(srv, argv_prefix=umask)
        self.assertFigures(r)
        for d in (os.path.join(self.tmp, "made"), self.cache):
            self.assertEqual(mode(d), 0o700, d)
        files = ["history", "lock", "pace_errors", "session_cost", "status.json", "week_profile"]
        self.assertEqual(sorted(os.listdir(self.cache)), files)
        for name in files:
            self.assertEqual(mode(os.path.join(self.cache, name)), 0o600, name)
        # A failed attempt is stored too; neither holds the token.
        srv.script = usage_answer(five=43.0)
        self.status(srv, ["-refresh"], argv_prefix=umask)
        self.assertEqual(mode(self.cache_file()), 0o600)
        self.assertTokenNotInCache()


class BadCacheFiles(StatusTestCase):

    def test_each_bad_cache_counts_as_none_and_is_replaced(self):
        srv = self.server(usage_answer(five=99.0))
        self.status(srv)
        with open(self.cache_file(), "rb") as f:
            good = f.read()
        srv.script = usage_answer()
        outside = os.path.join(self.tmp, "outside")

        def write(data):
            def make(path):
                with open(path, "wb") as f:
                    f.write(data)
            return make

        cases = {
            "missing": lambda p: None,
            "empty": write(b""),
            "truncated": write(good[:len(good) // 2]),
            "corrupt": write(b"\x00\xff{{not json"),
            "foreign": write(b'{"five_hour": {"utilization": 99}, "stale": false}'),
            "no version of ours": write(good.replace(b'"version": 3', b'"version": 0')),
            "directory": os.mkdir,
            "fifo": os.mkfifo,
            "symlink": lambda p: os.symlink(outside, p),
        }
        for name, make in cases.items():
            with self.subTest(name):
                with open(outside, "wb") as f:
                    f.write(good)
                shutil.rmtree(self.cache, True)
                os.makedirs(self.cache, 0o700)
                make(self.cache_file())
                before = len(srv.recorded())
                r = self.status(srv)
                self.assertFigures(r)
                self.assertNotIn("cache_error", r.json, r)
                self.assertEqual(len(srv.recorded()), before + 1)
                self.assertTrue(stat.S_ISREG(os.lstat(self.cache_file()).st_mode))
                self.assertEqual(self.cached()["version"], 3)
                # The symlink was replaced, not followed.
                with open(outside, "rb") as f:
                    self.assertEqual(f.read(), good)

    def test_what_cannot_be_replaced_is_reported_and_figures_still_print(self):
        srv = self.server(usage_answer())
        os.makedirs(os.path.join(self.cache_file(), "inside"))
        r = self.status(srv)
        self.assertFigures(r)
        self.assertIn("cannot write the cache", r.json["cache_error"], r)


class Trust(StatusTestCase):
    """Directories the user cannot write, or that someone else controls."""

    def setUp(self):
        super().setUp()
        self.srv = self.server(usage_answer())

    def test_group_writable_directory_is_not_used(self):
        os.makedirs(self.cache)
        os.chmod(self.cache, 0o770)
        r = self.status(self.srv)
        self.assertFigures(r)
        self.assertIn("can be written by others (mode 0770); not using it", r.json["cache_error"])
        self.assertEqual(os.listdir(self.cache), [])

    def test_directory_that_cannot_be_created(self):
        blocker = os.path.join(self.tmp, "file")
        open(blocker, "w").close()
        self.cache = os.path.join(blocker, "cache")
        r = self.status(self.srv)
        self.assertFigures(r)
        self.assertIn("cannot create the cache directory", r.json["cache_error"], r)

    def as_nobody(self):
        return as_nobody(self, self.srv)

    def test_unwritable_directory_still_prints_and_says_why(self):
        prefix, env = self.as_nobody()
        os.makedirs(self.cache)
        os.chown(self.cache, NOBODY, NOBODY)
        os.chmod(self.cache, 0o500)
        for _ in range(2):
            r = self.status(self.srv, argv_prefix=prefix, env=env)
            self.assertFigures(r)
            self.assertIn("cannot write the cache", r.json["cache_error"], r)
            # The runtime directory is root's here; /tmp takes the cache.
            self.assertTrue(r.json["cache_error"].endswith(
                "; using %s instead" % self.tmp_fallback(NOBODY)), r)
        self.assertEqual(os.listdir(self.cache), [])
        self.assertEqual(len(self.srv.recorded()), 1)

    def test_directory_of_another_user_is_neither_read_nor_written(self):
        prefix, env = self.as_nobody()
        self.srv.script = usage_answer(five=99.0)
        self.status(self.srv)  # root's own cache, figures 99
        os.chmod(self.cache, 0o755)
        os.chmod(self.cache_file(), 0o644)
        with open(self.cache_file(), "rb") as f:
            roots = f.read()
        self.srv.script = usage_answer()
        r = self.status(self.srv, argv_prefix=prefix, env=env)
        self.assertFigures(r)
        self.assertIn("belongs to user 0, not to you; not using it", r.json["cache_error"], r)
        with open(self.cache_file(), "rb") as f:
            self.assertEqual(f.read(), roots)
        self.assertEqual(len(self.srv.recorded()), 2)


def leftovers(directory):
    """Temporary files of ours (".NAME.PID") in `directory`."""
    if not os.path.isdir(directory):
        return []
    return [n for n in os.listdir(directory) if re.fullmatch(r"\..+\.[0-9]+", n)]


class NoRequestStorm(StatusTestCase):
    """A directory that cannot keep the cache gives way to the private
    fallback, so many callers still make one request per -max-age."""

    def assertOneRequestForMany(self, srv, reason):
        procs = [self.start(srv) for _ in range(50)]
        runs = [self.finish(p, timeout=120) for p in procs]
        runs += [self.finish(self.start(srv)) for _ in range(20)]
        for r in runs:
            self.assertEqual(r.rc, 0, r)
            self.assertFigures(r)
            said = "%s; using %s instead" % (reason, self.fallback_cache())
            self.assertIn(said, r.json["cache_error"], r)
            self.assertIn(said.encode(), r.stderr, r)
        self.assertEqual(len(srv.recorded()), 1)
        self.assertTrue(os.path.isfile(os.path.join(self.fallback_cache(), "status.json")))
        # The forms with room for it say so too.
        waybar = json.loads(self.status(srv, form="waybar").stdout)
        self.assertIn(said, waybar["tooltip"], waybar)
        self.assertIn(said.encode(), self.status(srv, form="swiftbar").stdout)

    def test_a_directory_others_can_write(self):
        srv = self.server(usage_answer())
        os.makedirs(self.cache)
        os.chmod(self.cache, 0o777)
        self.assertOneRequestForMany(
            srv, "the cache directory %s can be written by others (mode 0777); not using it"
            % self.cache)
        self.assertEqual(os.listdir(self.cache), [])

    def test_the_background_worker_uses_the_fallback_too(self):
        srv = self.server(usage_answer())
        os.makedirs(self.cache)
        os.chmod(self.cache, 0o777)
        self.status(srv, ["-background"])
        fallback = os.path.join(self.fallback_cache(), "status.json")
        self.wait_for(lambda: os.path.exists(fallback), "the worker's answer")
        for _ in range(5):
            self.assertFigures(self.status(srv, ["-background"]))
        self.assertEqual(len(srv.recorded()), 1)

    def test_a_full_disk(self):
        full = self.small_tmpfs("full")
        self.cache = os.path.join(full, "cache")
        os.mkdir(self.cache, 0o700)
        fill(full)
        srv = self.server(usage_answer())
        self.assertOneRequestForMany(
            srv, "cannot write the cache in %s: write a file: no space left on device" % self.cache)
        self.assertEqual(leftovers(self.cache), [])

    def test_every_fallback_in_turn(self):
        """A stale runtime directory, a temporary directory of another user's
        and a full fallback: the next place in line keeps the cache."""

        def stale_runtime_directory(here):
            # As after the session ended: nobody's /run/user/UID is gone and
            # only root could make it again.
            prefix, env = as_nobody(self, srv)
            users = os.path.join(here, "run", "user")
            os.makedirs(users)
            tmpdir = os.path.join(here, "tmpdir")
            os.mkdir(tmpdir)
            os.chmod(tmpdir, 0o1777)
            env.update(XDG_RUNTIME_DIR=os.path.join(users, str(NOBODY)), TMPDIR=tmpdir)
            return prefix, env, self.fallback_cache(
                os.path.join(tmpdir, "zentor-usage-%d" % NOBODY))

        def temporary_directory_of_another_user(here):
            tmpdir = os.path.join(here, "tmpdir")
            theirs = os.path.join(tmpdir, "zentor-usage-%d" % os.geteuid())
            os.makedirs(theirs, 0o700)
            os.chown(theirs, NOBODY, NOBODY)
            env = self.env(endpoint=srv.url, XDG_RUNTIME_DIR=None, TMPDIR=tmpdir)
            return (), env, self.tmp_fallback()

        def full_fallback(here):
            full = self.small_tmpfs(os.path.join(here, "runtime"))
            fill(full)
            tmpdir = os.path.join(here, "tmpdir")
            os.mkdir(tmpdir)
            env = self.env(endpoint=srv.url, XDG_RUNTIME_DIR=full, TMPDIR=tmpdir)
            return (), env, self.fallback_cache(
                os.path.join(tmpdir, "zentor-usage-%d" % os.geteuid()))

        if os.geteuid() != 0:
            self.skipTest("making another user's directory needs root")
        for make in (stale_runtime_directory, temporary_directory_of_another_user,
                     full_fallback):
            with self.subTest(make.__name__):
                here = os.path.join(self.tmp, make.__name__)
                os.mkdir(here, 0o755)
                self.cache = os.path.join(here, "cache")
                os.mkdir(self.cache)
                os.chmod(self.cache, 0o777)
                self.addCleanup(remove, self.tmp_fallback())
                srv = self.server(usage_answer())
                prefix, env, used = make(here)
                for _ in range(20):
                    r = self.status(srv, argv_prefix=prefix, env=env)
                    self.assertFigures(r)
                    self.assertTrue(r.json["cache_error"].endswith("; using %s instead" % used), r)
                self.assertEqual(len(srv.recorded()), 1)
                self.assertTrue(os.path.isfile(os.path.join(used, "status.json")), used)

    def test_a_lock_that_is_a_directory(self):
        srv = self.server(usage_answer())
        os.makedirs(os.path.join(self.cache, "lock", "inside"), 0o700)
        for _ in range(3):
            r = self.status(srv)
            self.assertFigures(r)
            self.assertIn("cannot write the cache in %s: cannot open the cache's lock file: is a "
                          "directory; using %s instead" % (self.cache, self.fallback_cache()),
                          r.json["cache_error"], r)
        self.assertEqual(len(srv.recorded()), 1)
        # The history kept meanwhile is read from where it went.
        r = self.finish(self.start(srv, ["-history", "-format", "json"], form=None))
        self.assertEqual(r.rc, 0, r)
        self.assertEqual([s["five_hour"]["utilization"] for s in json.loads(r.stdout)], [42], r)

    def test_without_any_usable_directory_each_call_asks_and_says_so(self):
        srv = self.server(usage_answer())
        for d in (self.cache, self.fallback_cache(), self.tmp_fallback()):
            os.makedirs(d)
            os.chmod(d, 0o777)
        r = self.status(srv)
        self.assertFigures(r)
        self.assertTrue(r.json["cache_error"].endswith(
            "can be written by others (mode 0777); not using it; "
            "no cache directory can be used, so this call asks"), r)
        self.assertIn(b"no cache directory can be used", r.stderr, r)
        plain = self.status(srv, form="plain")
        self.assertTrue(plain.stdout.rstrip(b"\n").endswith(" \u00b7 no cache".encode()), plain)
        self.assertEqual(len(srv.recorded()), 2)

    def test_past_a_file_size_limit_the_status_still_prints(self):
        srv = self.server(usage_answer())
        limited = ["/bin/sh", "-c", 'ulimit -f 1; exec "$0" "$@"']
        for _ in range(2):
            r = self.status(srv, argv_prefix=limited)
            self.assertFigures(r)
            self.assertIn("cannot write the cache in %s: write a file: file too large" % self.cache,
                          r.json["cache_error"], r)
        for d in (self.cache, self.fallback_cache()):
            self.assertEqual(leftovers(d), [], d)

    def test_the_asking_caller_clears_leftovers_of_ended_processes(self):
        srv = self.server(usage_answer())
        ended = subprocess.Popen(["true"])
        ended.wait()
        os.makedirs(self.cache, 0o700)
        names = {".history.%d" % ended.pid: False, ".status.json.%d" % ended.pid: False,
                 ".history.%d" % os.getpid(): True}
        for name in names:
            with open(os.path.join(self.cache, name), "wb") as f:
                f.write(b"\0" * 100000)
        self.assertFigures(self.status(srv))
        self.assertEqual(sorted(leftovers(self.cache)),
                         sorted(n for n, kept in names.items() if kept))
