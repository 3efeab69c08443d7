"""What an install and the Debian package deliver: the layout under the
prefix, the package's control fields and file list, the unpacked programs
running from a temporary root, and lintian's verdict."""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))

from harness import MSG_KEYCHAIN, E2ETestCase, run, status_json  # noqa: E402

BUILD_TREE = os.environ.get("ZENTOR_USAGE_BUILD_TREE", "")
CMAKE = os.environ.get("ZENTOR_USAGE_CMAKE", "cmake")
CPACK = os.environ.get("ZENTOR_USAGE_CPACK", "cpack")


def project_version():
    with open(os.path.join(BUILD_TREE, "CMakeCache.txt")) as f:
        m = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.+)$", f.read(), re.M)
    return m.group(1)


def expected_files():
    """Every file an install puts under the prefix, relative to it."""
    programs = ["zentor-usage", "zentor-usage-status", "zentor-usage-top"]
    files = {"bin/" + p for p in programs}
    files |= {"share/man/man1/%s.1.gz" % p for p in programs}
    files |= {"share/zentor-usage/zentor-usage.schema.json",
              "share/zentor-usage/zentor-usage-status.schema.json",
              "share/doc/zentor-usage/README.md",
              "share/doc/zentor-usage/copyright",
              "share/doc/zentor-usage/changelog.gz"}
    contrib = os.path.join(SOURCE_DIR, "contrib")
    for dirpath, _, names in os.walk(contrib):
        for n in names:
            rel = os.path.relpath(os.path.join(dirpath, n), contrib)
            if not rel.startswith(("completions/", "systemd/")):
                files.add("share/zentor-usage/contrib/" + rel)
    # The user units where systemd looks for a package's own.
    files |= {"lib/systemd/user/zentor-usage-alerts.service",
              "lib/systemd/user/zentor-usage-alerts.timer"}
    # The completions go where each shell looks, for all three programs.
    for p in ["zentor-usage", "zentor-usage-status", "zentor-usage-top"]:
        files |= {"share/bash-completion/completions/" + p,
                  "share/zsh/vendor-completions/_" + p,
                  "share/fish/vendor_completions.d/%s.fish" % p}
    return files


def files_under(root):
    out = set()
    for dirpath, _, names in os.walk(root):
        for n in names:
            out.add(os.path.relpath(os.path.join(dirpath, n), root))
    return out


def check_run(cmd, **kw):
    p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=300, **kw)
    if p.returncode != 0:
        raise AssertionError("%r failed (%d):\n%s\n%s" % (cmd, p.returncode,
                                                          p.stdout.decode(errors="replace"),
                                                          p.stderr.decode(errors="replace")))
    return p.stdout.decode()


def setUpModule():
    if not BUILD_TREE:
        raise AssertionError("ZENTOR_USAGE_BUILD_TREE names no build tree")


class InstalledTree:
    """Checks of an installed tree against the sources it came from."""

    def check_tree(self, prefix, installed_as):
        """`prefix` holds the tree that runs from `installed_as`."""
        self.assertEqual(files_under(prefix), expected_files())
        # The service runs the program by its path under the prefix.
        with open(os.path.join(prefix, "lib/systemd/user/zentor-usage-alerts.service")) as f:
            exec_start = [l.strip() for l in f if l.startswith("ExecStart=")]
        self.assertEqual(exec_start, ["ExecStart=%s/bin/zentor-usage-status -notify -format none"
                                      % installed_as])
        for name in ("zentor-usage.1", "zentor-usage-status.1", "zentor-usage-top.1"):
            path = os.path.join(prefix, "share/man/man1", name + ".gz")
            with gzip.open(path) as f, open(os.path.join(SOURCE_DIR, "doc", name), "rb") as s:
                self.assertEqual(f.read(), s.read(), name)
        with open(os.path.join(prefix, "share/doc/zentor-usage/copyright"), "rb") as f, \
                open(os.path.join(SOURCE_DIR, "LICENSE"), "rb") as s:
            self.assertEqual(f.read(), s.read())
        plugin = os.path.join(prefix, "share/zentor-usage/contrib/zentor-usage.1m.sh")
        self.assertTrue(os.access(plugin, os.X_OK), "the menu-bar plugin is not executable")

    def check_programs(self, bindir):
        """The unpacked programs run from where they lie: the usage listing,
        and without credentials a stale record (no network is reached)."""
        product = os.path.join(bindir, "zentor-usage")
        r = run(product, ["-h"], {"HOME": self.home, "PATH": "/usr/bin:/bin"})
        self.assertEqual(r.rc, 0, r)
        self.assertTrue(r.stderr.startswith(b"Usage of " + product.encode() + b":\n"), r)
        r = run(product, [], {"HOME": self.home, "PATH": "/usr/bin:/bin"})
        self.assertStale(r, error=MSG_KEYCHAIN)
        # The companion finds the zentor-usage beside it, and the cache goes
        # where XDG_CACHE_HOME says.
        status = os.path.join(bindir, "zentor-usage-status")
        r = run(status, ["-h"], {"HOME": self.home, "PATH": "/usr/bin:/bin"})
        self.assertEqual(r.rc, 0, r)
        self.assertTrue(r.stdout.startswith(b"Usage:\n  zentor-usage-status "), r)
        cache_home = os.path.join(self.tmp, "cache-home")
        r = run(status, ["-format", "json"],
                {"HOME": self.home, "PATH": "/nonexistent", "XDG_CACHE_HOME": cache_home})
        self.assertEqual(r.rc, 0, r)
        doc = status_json(r.stdout)
        self.assertIs(doc["stale"], True, r)
        # Without a Keychain the companion says where the sign-in goes.
        self.assertEqual(doc.get("error"), MSG_KEYCHAIN if sys.platform == "darwin" else
                         "sign in with Zentor Code: no ~/.zentor/.credentials.json", r)
        self.assertNotIn("cache_error", doc, r)
        self.assertTrue(os.path.isfile(os.path.join(cache_home, "zentor-usage", "status.json")))
        # The live view prints a frame from the same cache, with no request.
        top = os.path.join(bindir, "zentor-usage-top")
        r = run(top, ["-once"], {"HOME": self.home, "PATH": "/nonexistent",
                                 "XDG_CACHE_HOME": cache_home, "COLUMNS": "80", "LINES": "24"})
        self.assertEqual(r.rc, 0, r)
        self.assertIn(b"5-hour window", r.stdout)


class Install(InstalledTree, E2ETestCase):

    def test_cmake_install_into_a_prefix(self):
        prefix = os.path.join(self.tmp, "prefix")
        check_run([CMAKE, "--install", BUILD_TREE, "--prefix", prefix])
        self.check_tree(prefix, prefix)
        self.check_programs(os.path.join(prefix, "bin"))


class DebianPackage(InstalledTree, E2ETestCase):

    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.mkdtemp(prefix="zentor-deb-")
        check_run([CPACK, "-G", "DEB", "--config", os.path.join(BUILD_TREE, "CPackConfig.cmake"),
                   "-B", cls.out])
        debs = [n for n in os.listdir(cls.out) if n.endswith(".deb")]
        if len(debs) != 1:
            raise AssertionError("cpack made %r" % debs)
        cls.deb = os.path.join(cls.out, debs[0])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, True)

    def field(self, name):
        return check_run(["dpkg-deb", "-f", self.deb, name]).strip()

    def test_control_fields(self):
        version = project_version()
        arch = check_run(["dpkg", "--print-architecture"]).strip()
        self.assertEqual(os.path.basename(self.deb), "zentor-usage_%s_%s.deb" % (version, arch))
        self.assertEqual(self.field("Package"), "zentor-usage")
        self.assertEqual(self.field("Version"), version)
        self.assertEqual(self.field("Architecture"), arch)
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$")
        description = self.field("Description").splitlines()
        self.assertGreater(len(description), 3, "a synopsis and a long description")
        # Computed by dpkg-shlibdeps from what the programs link: libcurl,
        # the C library, and no C++ runtime (linked in).
        depends = self.field("Depends")
        self.assertRegex(depends, r"(^|, )libc6 \(>= [0-9.]+\)")
        self.assertRegex(depends, r"(^|, )libcurl4 \(>= [0-9.]+\)")
        self.assertRegex(depends, r"(^|, )libncursesw6 \(>= [0-9.]+\)")
        self.assertNotIn("libstdc++", depends)
        # The alerts reach the desktop through notify-send.
        self.assertEqual(self.field("Recommends"), "libnotify-bin")

    def test_changelog_names_this_version(self):
        root = os.path.join(self.tmp, "root")
        check_run(["dpkg-deb", "-x", self.deb, root])
        with gzip.open(os.path.join(root, "usr/share/doc/zentor-usage/changelog.gz"), "rt") as f:
            first = f.readline()
        self.assertTrue(first.startswith("zentor-usage (%s) " % project_version()), first)

    def test_file_list_and_unpacked_programs(self):
        listing = check_run(["dpkg-deb", "-c", self.deb])
        entries = [line.split()[-1] for line in listing.splitlines()]
        owners = {line.split()[1] for line in listing.splitlines()}
        self.assertEqual(owners, {"root/root"})
        files = {e[len("./usr/"):] for e in entries if not e.endswith("/")}
        self.assertEqual(files, expected_files())
        root = os.path.join(self.tmp, "root")
        check_run(["dpkg-deb", "-x", self.deb, root])
        self.check_tree(os.path.join(root, "usr"), "/usr")
        self.check_programs(os.path.join(root, "usr", "bin"))

    def test_lintian_finds_no_error_or_warning(self):
        lintian = shutil.which("lintian")
        if lintian is None:
            self.fail("lintian is not installed")
        p = subprocess.run([lintian, "--fail-on", "error,warning", "--tag-display-limit", "0",
                            self.deb], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           timeout=300)
        tags = [l for l in p.stdout.splitlines() if re.match(r"^[EW]: ", l)]
        self.assertEqual(tags, [], p.stdout + p.stderr)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)


if __name__ == "__main__":
    unittest.main()
