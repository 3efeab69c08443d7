"""Command line and the writing of the record, through the product binary.

No credentials exist and there is no Keychain tool on this system, so every
run ends with the stale Keychain record and needs no network."""

import os
import re
import subprocess
import unittest

from harness import (MSG_ENCODE, MSG_KEYCHAIN, PRODUCT_BIN, TESTING_BIN, E2ETestCase, Reply,
                     require_binary, usage_listing)
from status_support import STATUS_BIN

CMAKE_LISTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")


class Options(E2ETestCase):
    binary = PRODUCT_BIN

    def test_accepted_command_lines(self):
        for args in [[], ["-json=false"], ["-json"], ["--json=true"], ["-json=0"], ["-json=F"],
                     ["-timeout", "100"], ["-timeout=0x10"], ["--timeout", "-5"],
                     ["-timeout", "0o17"], ["-timeout", "1", "-timeout", "2"], ["-timeout", "1_000"],
                     ["-json=false", "rest", "-nope"], ["--", "-nope"], ["-", "-nope"]]:
            with self.subTest(args=args):
                r = self.run_bin(args)
                self.assertStale(r, error=MSG_KEYCHAIN)

    def test_faults(self):
        cases = [
            (["-timeout", "abc"], 'invalid value "abc" for flag -timeout: parse error'),
            (["-timeout", "99999999999999999999"],
             'invalid value "99999999999999999999" for flag -timeout: value out of range'),
            (["-timeout=1.5"], 'invalid value "1.5" for flag -timeout: parse error'),
            (["-timeout="], 'invalid value "" for flag -timeout: parse error'),
            (["-timeout"], "flag needs an argument: -timeout"),
            (["-nope"], "flag provided but not defined: -nope"),
            (["--nope=1"], "flag provided but not defined: -nope"),
            (["-json=maybe"], 'invalid boolean value "maybe" for -json: parse error'),
            (["---json"], "bad flag syntax: ---json"),
            (["-=x"], "bad flag syntax: -=x"),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                r = self.run_bin(args)
                self.assertEqual(r.rc, 2, r)
                self.assertEqual(r.stdout, b"", r)
                self.assertEqual(r.stderr.decode(), line + "\n" + usage_listing(self.binary))

    def test_help(self):
        for args in [["-h"], ["-help"], ["--help"], ["--h"], ["-timeout", "5", "-h"]]:
            with self.subTest(args=args):
                r = self.run_bin(args)
                self.assertEqual(r.rc, 0, r)
                self.assertEqual(r.stdout, b"", r)
                self.assertEqual(r.stderr.decode(), usage_listing(self.binary))


class StatusOptions(E2ETestCase):
    """zentor-usage-status takes options alone, each in its range and in a
    combination that means something; it keeps no Go-style listing on
    standard error."""
    binary = STATUS_BIN

    def run_status(self, args, stdout=None, **env):
        self.srv = self.server(Reply(500, b"no request expected"))
        self.cache = os.path.join(self.tmp, "cache")
        return self.run_bin(["-cache-dir", self.cache, "-program", TESTING_BIN] + args,
                            self.env(endpoint=self.srv.url, **env), stdout=stdout)

    def test_refusals_are_one_line_and_touch_nothing(self):
        cases = [
            (["-format", "tmux", "pace", "-crit", "99", "-warn", "98"],
             'unexpected argument "pace": zentor-usage-status takes options only'),
            (["tmux"], 'unexpected argument "tmux": zentor-usage-status takes options only'),
            (["-warn", "-5"], 'invalid value "-5" for flag -warn: below 1 (allowed: 1 to 100)'),
            (["-warn", "abc"],
             'invalid value "abc" for flag -warn: not a whole number (allowed: 1 to 100)'),
            (["-crit", "50", "-warn", "80"],
             "-warn 80 is above -crit 50: a window reaches -warn before -crit"),
            (["-history", "-days", "401"],
             'invalid value "401" for flag -days: above 400 (allowed: 1 to 400)'),
            (["-days", "2"], "-days goes with -history"),
            (["-history", "-notify"],
             "-notify does not go with -history, which makes no request and shows no status"),
            (["-nope"], "flag provided but not defined: -nope"),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                r = self.run_status(args)
                self.assertEqual((r.rc, r.stdout, r.stderr.decode()), (2, b"", line + "; see -h\n"))
                self.assertEqual(self.srv.recorded(), [])
                self.assertFalse(os.path.exists(self.cache))

    def test_history_of_a_missing_cache_directory_creates_nothing(self):
        given, xdg = os.path.join(self.tmp, "cache"), os.path.join(self.tmp, "xdg")
        for args, env, where in [(["-cache-dir", given], {}, given),
                                 ([], {"XDG_CACHE_HOME": xdg}, xdg),
                                 ([], {}, os.path.join(self.home, ".cache"))]:
            with self.subTest(where=where):
                srv = self.server(Reply(500, b"no request expected"))
                r = self.run_bin(args + ["-history", "-format", "json"],
                                 self.env(endpoint=srv.url, **env))
                self.assertEqual((r.rc, r.stdout, r.stderr), (0, b"[]\n", b""), r)
                self.assertFalse(os.path.exists(where))

    def test_help_and_version_on_standard_output(self):
        for args in [["-h"], ["--help"], ["-warn", "5", "-h"]]:
            with self.subTest(args=args):
                r = self.run_status(args)
                self.assertEqual((r.rc, r.stderr), (0, b""), r)
                self.assertTrue(r.text.startswith("Usage:\n  zentor-usage-status [-background]"),
                                r)
                self.assertIn("\nOptions:\n  -background\n", r.text)
        with open(CMAKE_LISTS) as f:
            version = re.search(r"project\(zentor-usage VERSION (\S+)", f.read()).group(1)
        r = self.run_status(["-version"])
        self.assertEqual((r.rc, r.stdout, r.stderr),
                         (0, ("zentor-usage-status %s\n" % version).encode(), b""))
        # Like the status, they are output: one that cannot be written fails.
        for args in [["-h"], ["-version"]]:
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                r = self.run_status(args, stdout=full.fileno())
                self.assertEqual(r.rc, 1, r)
                self.assertEqual(r.stderr, b"cannot write the status: write /dev/stdout: "
                                           b"no space left on device\n")
        # zentor-usage keeps its own listing on standard error.
        r = self.run_bin(["-h"], binary=PRODUCT_BIN)
        self.assertEqual((r.rc, r.stdout, r.stderr.decode()), (0, b"", usage_listing(PRODUCT_BIN)))


class Output(E2ETestCase):
    binary = PRODUCT_BIN

    def assertEncodeFailure(self, r):
        self.assertEqual(r.rc, 1, r)
        text = r.stderr.decode()
        self.assertTrue(text.startswith(MSG_ENCODE), r)
        self.assertTrue(text.endswith("\n"), r)
        self.assertEqual(text.count("\n"), 1, r)
        self.assertGreater(len(text), len(MSG_ENCODE) + 1, r)

    def test_full_device(self):
        with open("/dev/full", "wb") as full:
            r = self.run_bin(stdout=full.fileno())
        self.assertEncodeFailure(r)

    def test_closed_stdout(self):
        require_binary(self.binary)
        # Without libfaketime: it would open its shared clock as the free
        # descriptor 1 and take the output, which then corrupts that clock.
        r = self.run_bin(argv_prefix=["/bin/sh", "-c", 'exec "$0" "$@" >&-'],
                         env=self.env(LD_PRELOAD=None))
        self.assertEncodeFailure(r)

    def test_reader_gone(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            r = self.run_bin(stdout=write_end)
        finally:
            os.close(write_end)
        self.assertEqual(r.rc, -13, r)
        self.assertEqual(r.stderr, b"", r)


if __name__ == "__main__":
    unittest.main()
