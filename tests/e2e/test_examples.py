"""Every example of the manuals and the README run against the built
programs, installed side by side as a user has them, so that what a user
copies stays true: each command ends as its text says, each script runs
and each config snippet is taken by both companions."""

import os
import re
import shutil
import subprocess
import time
import unittest
import uuid

from harness import MAX_WAIT
from status_support import STATUS_BIN, StatusTestCase, usage_answer

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
TOP_BIN = os.environ.get("ZENTOR_USAGE_TOP_BIN") or os.path.join(
    os.path.dirname(STATUS_BIN), "zentor-usage-top")
PAGES = ["zentor-usage.1", "zentor-usage-status.1", "zentor-usage-top.1"]

# The escapes the examples use, as a reader sees them.
MAN_ESCAPES = [("\\(pc", "\u00b7"), ("\\(->", "\u2192"), ("\\(em", "\u2014"), ("\\e", "\\"),
               ("\\-", "-"), ("\\&", "")]


def man_text(line):
    rest = line
    for escape, _ in MAN_ESCAPES:
        rest = rest.replace(escape, "")
    if "\\" in rest:
        raise AssertionError("an escape the examples test does not know: %r" % line)
    for escape, text in MAN_ESCAPES:
        line = line.replace(escape, text)
    return line


def is_config(lines):
    """A snippet of the config file: comments and option lines only."""
    lines = [l for l in lines if l.strip()]
    return bool(lines) and all(l.startswith(("#", "-")) for l in lines) and \
        any(l.startswith("-") for l in lines)


def manual_examples(name):
    """(where, kind, text, shown) of a page: each literal block of EXAMPLES
    is a script and each `.Dl $` line a command; the literal blocks of the
    other sections that hold options are config files."""
    with open(os.path.join(ROOT, "doc", name), encoding="utf-8") as f:
        lines = f.read().splitlines()
    found, section, block, start = [], None, None, 0
    for number, line in enumerate(lines, 1):
        if line.startswith(".Sh "):
            section = line[4:]
        elif line.startswith(".Bd -literal"):
            block, start = [], number
        elif line == ".Ed" and block is not None:
            text = [man_text(l) for l in block]
            where = "%s:%d" % (name, start)
            if section == "EXAMPLES":
                found.append((where, "script", "\n".join(text) + "\n", None))
            elif is_config(text):
                found.append((where, "config", "\n".join(text) + "\n", None))
            block = None
        elif block is not None:
            block.append(line)
        elif section == "EXAMPLES" and line.startswith(".Dl $ "):
            found.append(("%s:%d" % (name, number), "command", man_text(line[6:]), None))
    return found


def readme_examples():
    """(where, kind, text, shown) of the README's indented blocks: each
    `$ ` line is a command, with the lines after it as what it shows; a
    block of option lines is a config file."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    found, blocks, current = [], [], None
    for number, line in enumerate(lines, 1):
        if line.startswith("    "):
            if current is None:
                current = (number, [])
                blocks.append(current)
            current[1].append(line[4:])
        elif line.strip():
            current = None
    for start, block in blocks:
        if is_config(block):
            found.append(("README.md:%d" % start, "config", "\n".join(block) + "\n", None))
            continue
        for i, line in enumerate(block):
            if not line.startswith("$ ") or "<Tab>" in line:
                continue
            shown = []
            for after in block[i + 1:]:
                if after.startswith("$ ") or not after.strip():
                    break
                shown.append(after)
            found.append(("README.md:%d" % (start + i), "command", line[2:], shown))
    return found


class Examples(StatusTestCase):

    def setUp(self):
        super().setUp()
        if not os.access(TOP_BIN, os.X_OK):
            raise unittest.SkipTest("binary not built: " + TOP_BIN)
        self.bin = os.path.join(self.tmp, "bin")
        os.makedirs(self.bin)
        for name, built in (("zentor-usage", self.testing_bin),
                            ("zentor-usage-status", self.status_bin),
                            ("zentor-usage-top", TOP_BIN)):
            shutil.copy(built, os.path.join(self.bin, name))
        # What the -wait examples start once the limits allow: the user's own.
        task = os.path.join(self.bin, "my-long-task")
        with open(task, "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(task, 0o755)
        self.work = os.path.join(self.tmp, "work")
        os.makedirs(self.work)
        self.srv = self.server(usage_answer())
        # No config file but the one an example gives.
        self.user_env = self.env(endpoint=self.srv.url, PATH=self.bin + ":/usr/bin:/bin",
                                 XDG_CACHE_HOME=os.path.join(self.tmp, "cache-home"),
                                 ZENTOR_USAGE_CONFIG="", TZ="UTC", COLUMNS="100", LINES="30")

    def sh(self, text, **env):
        return subprocess.run(["/bin/sh", "-c", text], cwd=self.work,
                              env=dict(self.user_env, **env), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30)

    def interactive(self, command):
        """The live view in a real terminal until `q` ends it; its exit status."""
        sock = os.path.join(self.tmp, "tmux-" + uuid.uuid4().hex[:8])
        tmux = ["tmux", "-S", sock, "-f", "/dev/null"]
        env = dict(self.user_env, TERM="xterm-256color", SHELL="/bin/sh")
        subprocess.run(tmux + ["new-session", "-d", "-s", "t", "-x", "100", "-y", "30"],
                       env=env, check=True, timeout=MAX_WAIT)
        self.addCleanup(subprocess.run, tmux + ["kill-server"], env=env, timeout=MAX_WAIT,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(tmux + ["set", "-g", "remain-on-exit", "on"], env=env, check=True)
        # The shell stays after the view, to say how it ended.
        subprocess.run(tmux + ["respawn-pane", "-k", "-t", "t",
                               "cd %s && env %s; echo example-exit=$?; exec sleep 600"
                               % (self.work, command)], env=env, check=True, timeout=MAX_WAIT)

        def screen():
            return subprocess.run(tmux + ["capture-pane", "-p", "-t", "t"], env=env,
                                  capture_output=True, text=True, timeout=MAX_WAIT).stdout

        def wait_for(text, what):
            deadline = time.monotonic() + MAX_WAIT
            while text not in screen():
                self.assertLess(time.monotonic(), deadline, "%s: %s" % (what, screen()))
                time.sleep(0.05)
            return screen()

        wait_for("5-hour", "the live view never drew its figures")
        subprocess.run(tmux + ["send-keys", "-t", "t", "q"], env=env, check=True)
        ended = wait_for("example-exit=", "q did not end the live view")
        return re.search(r"example-exit=(\d+)", ended).group(1)

    def check(self, where, kind, text, shown):
        if kind == "config":
            path = os.path.join(self.tmp, "config")
            with open(path, "w") as f:
                f.write(text)
            for command in ("zentor-usage-status", "zentor-usage-top -once"):
                r = self.sh(command, ZENTOR_USAGE_CONFIG=path)
                self.assertEqual((r.returncode, r.stderr), (0, b""), "%s with %s" % (text, command))
                self.assertTrue(r.stdout.strip(), command)
            return
        if kind == "command" and re.match(r"^(\S+=\S+ )*zentor-usage-top\b", text) and \
                "-once" not in text:
            self.assertEqual(self.interactive(text), "0")
            return
        r = self.sh(text)
        if shown and shown[-1].endswith("; see -h"):
            # A refusal, word for word.
            self.assertEqual((r.returncode, r.stdout, r.stderr.decode()),
                             (2, b"", "\n".join(shown) + "\n"), r)
            return
        self.assertEqual((r.returncode, r.stderr), (0, b""), r)
        if ">" not in text and "-format none" not in text:
            self.assertTrue(r.stdout.strip(), r)

    def test_every_example_runs_as_written(self):
        examples = [e for page in PAGES for e in manual_examples(page)] + readme_examples()
        kinds = {kind for _, kind, _, _ in examples}
        self.assertEqual(kinds, {"script", "command", "config"}, "the extraction found them all")
        # The cache the examples read, as after a first call.
        self.assertEqual(self.sh("zentor-usage-status").returncode, 0)
        for where, kind, text, shown in examples:
            with self.subTest(where=where, example=text):
                self.check(where, kind, text, shown)


if __name__ == "__main__":
    unittest.main()
