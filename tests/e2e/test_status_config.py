"""The config file the companions read before their command line."""

import json
import os
import pwd
import shutil
import subprocess
import unittest

from status_support import StatusTestCase, usage_answer

DOT = "\u00b7"


class ConfigFile(StatusTestCase):

    def config(self, text, where=None):
        path = where or os.path.join(self.home, ".config", "zentor-usage", "config")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    def run_status(self, srv, args, **env):
        r = self.finish(self.start(srv, args, env=self.env(endpoint=srv.url, **env), form=None))
        return r

    def test_where_it_is_read_and_that_the_command_line_wins(self):
        srv = self.server(usage_answer(five=75.0, seven=96.0))
        # What every integration repeated: the levels, the colours, the form.
        shared = "# shared by every bar\n\n-warn 50\n-crit 95\n-format tmux\n-colors warn=#123456\n"
        home = self.config(shared)
        want = ("#[fg=#123456]5h 75% 2h#[fg=default] " + DOT +
                " #[fg=#ac107c,bold]7d 96% 4d#[fg=default,nobold]\n")
        r = self.run_status(srv, [])
        self.assertEqual((r.rc, r.stdout.decode()), (0, want), r)
        cases = [
            # The command line wins, option by option.
            (["-crit", "99"], {}, "#[fg=#123456]5h 75% 2h#[fg=default] " + DOT +
             " #[fg=#123456]7d 96% 4d#[fg=default]\n"),
            (["-format", "plain"], {}, "5h 75% 2h " + DOT + " 7d 96% 4d\n"),
            # An absolute XDG_CONFIG_HOME holds it, a relative one is ignored.
            ([], {"XDG_CONFIG_HOME": os.path.dirname(os.path.dirname(
                self.config("-format plain\n", os.path.join(self.tmp, "xdg", "zentor-usage",
                                                            "config"))))},
             "5h 75% 2h " + DOT + " 7d 96% 4d\n"),
            ([], {"XDG_CONFIG_HOME": "xdg"}, want),
            # ZENTOR_USAGE_CONFIG names it; empty, none is read.
            ([], {"ZENTOR_USAGE_CONFIG": self.config("-show remaining\n",
                                                     os.path.join(self.tmp, "other"))},
             "5h 25% left 2h " + DOT + " 7d 4% left 4d\n"),
            ([], {"ZENTOR_USAGE_CONFIG": ""}, "5h 75% 2h " + DOT + " 7d 96% 4d\n"),
            ([], {"ZENTOR_USAGE_CONFIG": os.path.join(self.tmp, "missing")},
             "5h 75% 2h " + DOT + " 7d 96% 4d\n"),
        ]
        for args, env, out in cases:
            with self.subTest(args=args, env=env):
                r = self.run_status(srv, args, **env)
                self.assertEqual((r.rc, r.stdout.decode(), r.stderr), (0, out, b""), r)
        # Every call read the one cache.
        self.assertEqual(len(srv.recorded()), 1)
        self.assertTrue(os.path.exists(home))

    def test_a_bad_or_unreadable_file_stops_the_program_and_says_where(self):
        srv = self.server(usage_answer())
        path = self.config("-warn 60\n# -crit 80\n-wran 70\n")
        r = self.run_status(srv, [])
        self.assertEqual((r.rc, r.stdout, r.stderr.decode()),
                         (2, b"", path + ":3: unknown option -wran\n"), r)
        self.config("-history\n")
        r = self.run_status(srv, ["-pace"])
        self.assertEqual((r.rc, r.stderr.decode()),
                         (2, path + ":1: -history is for the command line, not the config file\n"))
        # -h and -version still answer, so the file can be looked into.
        r = self.run_status(srv, ["-h"])
        self.assertEqual((r.rc, r.stderr), (0, b""), r)
        self.assertIn(b"-colors", r.stdout)

        # A fault to read it is no missing file: the program stops.
        strace = shutil.which("strace")
        if not strace:
            self.fail("strace is needed")
        self.config("-warn 60\n")
        fault = [strace, "-f", "-o", "/dev/null", "-P", path, "-e", "trace=read",
                 "-e", "inject=read:error=EIO:when=1"]
        r = self.finish(self.start(srv, [], argv_prefix=fault, form=None))
        self.assertEqual((r.rc, r.stdout, r.stderr.decode()),
                         (2, b"", "cannot read the config file %s: input/output error\n" % path), r)
        r = self.finish(self.start(srv, ["-version"], argv_prefix=fault, form=None, cache=False,
                                   program=False))
        self.assertEqual((r.rc, r.stderr), (0, b""), r)
        self.assertTrue(r.stdout.startswith(b"zentor-usage-status "), r)
        # Nothing was asked on the way.
        self.assertEqual(len(srv.recorded()), 0)

    def test_paths_fifos_and_nul_bytes(self):
        srv = self.server(usage_answer())
        # "~/" is the home's, whichever directory the caller runs in.
        path = self.config("-cache-dir ~/zu\n")
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.makedirs(elsewhere)
        argv = [self.status_bin, "-program", self.testing_bin, "-format", "json"]
        r = subprocess.run(argv, cwd=elsewhere, env=self.env(endpoint=srv.url),
                           capture_output=True, timeout=30)
        self.assertEqual((r.returncode, r.stderr), (0, b""), r)
        self.assertTrue(os.path.isfile(os.path.join(self.home, "zu", "status.json")))
        self.assertEqual(os.listdir(elsewhere), [])
        # Any other relative path is refused, with why.
        self.config("-program bin/zentor-usage\n")
        r = self.run_status(srv, [])
        self.assertEqual((r.rc, r.stdout, r.stderr.decode()),
                         (2, b"", path + ':1: -program "bin/zentor-usage" is no absolute path nor '
                          "one beginning with ~/: it would be relative to each caller's own "
                          "directory\n"), r)
        # A NUL would cut the value short.
        with open(path, "wb") as f:
            f.write(b"-colors warn=#112233\0,crit=#445566\n")
        r = self.run_status(srv, [])
        self.assertEqual((r.rc, r.stderr.decode()),
                         (2, path + ":1: a NUL byte, which no option's value can hold\n"), r)
        # A FIFO with no writer holds no call, -version included.
        os.remove(path)
        os.mkfifo(path)
        r = self.finish(self.start(srv, ["-version"], form=None), timeout=10)
        self.assertEqual(r.rc, 0, r)
        r = self.finish(self.start(srv, [], form=None), timeout=10)
        self.assertEqual((r.rc, r.stderr.decode()),
                         (2, "cannot read the config file %s: not a regular file\n" % path), r)

    def test_a_file_out_of_reach_is_passed_over_one_unreadable_is_not(self):
        """As another user with this HOME: a directory above the file that
        this user may not search keeps it out of reach."""
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("needs root and setpriv to run as another user")
        nobody = pwd.getpwnam("nobody")
        as_nobody = ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid,
                     "--clear-groups", "--"]
        path = self.config("-days 3\n")
        os.chmod(self.tmp, 0o711)
        os.chmod(self.home, 0o711)
        conf_dir = os.path.dirname(path)
        os.chmod(conf_dir, 0o700)  # root's: nobody may not search it
        cache = os.path.join(self.tmp, "nobody-cache")
        os.makedirs(cache)
        os.chown(cache, nobody.pw_uid, nobody.pw_gid)
        argv = as_nobody + [self.status_bin, "-history", "-cache-dir", cache]
        r = subprocess.run(argv, env=self.env(), capture_output=True, timeout=30)
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (0, "cannot reach the config file %s: permission denied on a directory "
                             "above it; going on without it\n" % path), r)
        self.assertTrue(r.stdout.startswith(b"fetched_at,"), r)
        # In reach but not readable: still a fault.
        os.chmod(conf_dir, 0o711)
        os.chmod(path, 0o600)
        r = subprocess.run(argv, env=self.env(), capture_output=True, timeout=30)
        self.assertEqual((r.returncode, r.stdout, r.stderr.decode()),
                         (2, b"", "cannot read the config file %s: permission denied\n" % path), r)

    def test_colors_on_the_command_line(self):
        srv = self.server(usage_answer(five=75.0, seven=96.0))
        cases = [
            ("polybar", ["-colors", "ok=#00AA00,crit=#ff0000"],
             "%{F#904800}5h 75% 2h%{F-} " + DOT + " %{F#ff0000}7d 96% 4d%{F-}\n"),
            ("i3blocks", ["-colors", "crit=#ff0000"],
             "5h 75% 2h " + DOT + " 7d 96% 4d\n5h 75% 2h\n#ff0000\n"),
            ("polybar", ["-colors", "ok=#00AA00", "-warn", "97", "-crit", "99"],
             "%{F#00aa00}5h 75% 2h%{F-} " + DOT + " %{F#00aa00}7d 96% 4d%{F-}\n"),
        ]
        for form, args, out in cases:
            with self.subTest(form=form, args=args):
                r = self.run_status(srv, ["-format", form] + args)
                self.assertEqual(r.stdout.decode(), out, r)
        # waybar's stylesheet colours it by class; -colors reaches its text.
        r = self.run_status(srv, ["-format", "waybar"])
        self.assertEqual(json.loads(r.stdout)["text"], "5h 75% 2h " + DOT + " 7d 96% 4d")
        r = self.run_status(srv, ["-format", "waybar", "-colors", "crit=#ff0000"])
        self.assertEqual(json.loads(r.stdout)["text"],
                         '<span color="#904800">5h 75% 2h</span> ' + DOT +
                         ' <span color="#ff0000">7d 96% 4d</span>')
        r = self.run_status(srv, ["-colors", "warn=orange"])
        self.assertEqual((r.rc, r.stderr.decode()),
                         (2, 'invalid value "warn=orange" for flag -colors: a colour is written '
                             "#rrggbb; see -h\n"))


if __name__ == "__main__":
    unittest.main()
