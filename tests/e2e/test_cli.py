"""Command line and the writing of the record, through the product binary.

No credentials exist and there is no Keychain tool on this system, so every
run ends with the stale Keychain record and needs no network."""

import os
import subprocess
import unittest

from harness import MSG_ENCODE, MSG_KEYCHAIN, PRODUCT_BIN, E2ETestCase, require_binary, usage_listing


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
