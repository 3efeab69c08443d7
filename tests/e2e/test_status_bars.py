"""The Linux status bars as the bars themselves read them.

i3blocks runs for real and its i3bar protocol output is read back; waybar's
JSON is held to its contract and its markup parsed by Pango; polybar draws
the line on a virtual display and its drawn width is compared with the
plain text's. The contrib snippets run as shipped.
"""

import json
import os
import re
import select
import shutil
import subprocess
import time
import unittest

from harness import MAX_WAIT, TESTING_BIN, WAYBAR_SCHEMA, Reply, json_reply, validate
from status_support import STATUS_BIN, StatusTestCase, iso

CONTRIB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "contrib")
DOT = "\u00b7"
MARKER = "zentor-usage: config error"


def answer(five, seven):
    def window(w):
        return None if w is None else {"utilization": w, "resets_at": iso(time.time() + 7200)}

    return json_reply({"five_hour": window(five), "seven_day": window(seven),
                       "extra_usage": {"is_enabled": False}})


def read_lines_until(proc, done, limit=MAX_WAIT):
    """Lines of `proc`'s standard output until `done(line)` holds."""
    lines, buf = [], b""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stdout], [], [], 0.1)
        if not ready:
            continue
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        buf += chunk
        while b"\n" in buf:
            line, buf = buf.split(b"\n", 1)
            lines.append(line.decode("utf-8", "replace"))
            if done(lines[-1]):
                return lines
    raise AssertionError("gave up waiting; read %r" % lines)


def virtual_display(case):
    """A new Xvfb display, ready when this returns; stopped with the test."""
    xvfb = case.spawn(["Xvfb", "-displayfd", "1", "-screen", "0", "1200x200x24", "-nolisten",
                       "tcp"], {"PATH": "/usr/bin:/bin"})
    number = read_lines_until(xvfb, lambda l: l.strip().isdigit())[-1].strip()
    return ":" + number


class BarCase(StatusTestCase):

    def installed(self):
        """Both programs in one directory, as an install has them."""
        bin_dir = os.path.join(self.tmp, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        shutil.copy(STATUS_BIN, os.path.join(bin_dir, "zentor-usage-status"))
        shutil.copy(TESTING_BIN, os.path.join(bin_dir, "zentor-usage"))
        return bin_dir

    def bad_config(self):
        """A config file with a misspelt option, which every bar reads."""
        path = os.path.join(self.home, ".config", "zentor-usage", "config")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("-warn 60\n-wran 70\n")
        return path

    def spawn(self, argv, env, **kw):
        p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=kw.pop("stderr", subprocess.DEVNULL), **kw)

        def stop():
            if p.poll() is None:
                p.kill()
            p.wait()
            p.stdout.close()
            if p.stderr:
                p.stderr.close()

        self.addCleanup(stop)
        return p


@unittest.skipUnless(shutil.which("i3blocks"), "needs i3blocks")
class I3blocks(BarCase):

    def blocks(self, config, env):
        """The named blocks of i3blocks' first full status line."""
        path = os.path.join(self.tmp, "i3blocks.conf")
        with open(path, "w") as f:
            f.write(config)
        p = self.spawn(["i3blocks", "-c", path], env)
        line = read_lines_until(p, lambda l: '"name":"zentor-usage"' in l)[-1]
        return {b["name"]: b for b in json.loads(line.lstrip(",")) if "name" in b}

    def test_contrib_block_with_levels_short_text_and_urgency(self):
        srv = self.server(answer(42, 17))
        with open(os.path.join(CONTRIB, "i3blocks.conf")) as f:
            config = f.read().replace("interval=30", "interval=once")
        self.assertIn("command=zentor-usage-status -format i3blocks", config)
        env = self.env(endpoint=srv.url, PATH=self.installed() + ":/usr/bin:/bin")
        # The first run finds no cache and asks in the background; the block
        # is drawn from the cache it leaves, so the next runs show figures.
        self.status(srv, form="plain", cache=False)
        cases = [
            (answer(42, 17), "5h 42% 2h " + DOT + " 7d 17% 2h", "5h 42% 2h", None, False),
            (answer(75, 17), "5h 75% 2h " + DOT + " 7d 17% 2h", "5h 75% 2h", "#904800", False),
            (answer(42, 96), "5h 42% 2h " + DOT + " 7d 96% 2h", "5h 42% 2h", "#AC107C", True),
        ]
        for reply, full, short, colour, urgent in cases:
            with self.subTest(full):
                srv.script = reply
                self.status(srv, ["-refresh"], form="plain", cache=False)
                block = self.blocks(config, env)["zentor-usage"]
                self.assertEqual(block["full_text"], full, block)
                self.assertEqual(block["short_text"], short, block)
                self.assertEqual(block.get("color", "").upper() or None, colour, block)
                self.assertEqual(block.get("urgent", False), urgent, block)


    def test_a_bad_config_file_shows_an_urgent_marker(self):
        self.bad_config()
        env = self.env(PATH=self.installed() + ":/usr/bin:/bin")
        config = "[zentor-usage]\ncommand=zentor-usage-status -format i3blocks\ninterval=once\n"
        block = self.blocks(config, env)["zentor-usage"]
        self.assertEqual((block["full_text"], block["short_text"], block.get("urgent")),
                         (MARKER, "config error", True), block)
        self.assertEqual(block["color"].upper(), "#AC107C", block)


class Waybar(BarCase):

    def waybar(self, srv, *args):
        r = self.status(srv, list(args), form="waybar")
        self.assertEqual(r.stderr, b"")
        self.assertTrue(r.stdout.endswith(b"\n") and r.stdout.count(b"\n") == 1, r)
        doc = json.loads(r.stdout)
        validate(WAYBAR_SCHEMA, doc, "waybar object")
        for member in ("text", "tooltip"):
            self.assertTrue(doc[member], doc)
            self.assertPango(doc[member])
        return doc

    def assertPango(self, markup):
        if not shutil.which("pango-view"):
            return
        r = subprocess.run(["pango-view", "--markup", "--text=" + markup, "-q", "-o",
                            os.path.join(self.tmp, "markup.png")], capture_output=True,
                           timeout=MAX_WAIT)
        self.assertEqual((r.returncode, r.stderr), (0, b""), markup)

    def test_contract_levels_and_stale(self):
        srv = self.server(answer(42, 17))
        doc = self.waybar(srv)
        self.assertEqual(doc["text"], "5h 42% 2h " + DOT + " 7d 17% 2h")
        self.assertEqual((doc["class"], doc["alt"], doc["percentage"]), (["ok"], "ok", 42))
        self.assertEqual(doc["tooltip"].split("\n")[0][:24], "5-hour window: 42%, rese")
        srv.script = answer(75, 91)
        doc = self.waybar(srv, "-refresh")
        self.assertEqual((doc["class"], doc["alt"], doc["percentage"]), (["crit"], "crit", 91))
        doc = self.waybar(srv, "-warn", "95", "-crit", "99")
        self.assertEqual((doc["class"], doc["alt"]), (["ok"], "ok"))
        doc = self.waybar(srv, "-show", "remaining")
        self.assertEqual(doc["percentage"], 9)
        self.assertIn("9% left", doc["text"])
        self.assertEqual(doc["class"], ["crit"])
        # A failed attempt: the old figures, marked stale and still at their
        # level, with the error's text escaped for Pango.
        srv.script = Reply(200, b"<html>&amp;</html>")
        doc = self.waybar(srv, "-refresh")
        self.assertEqual((doc["class"], doc["alt"]), (["crit", "stale"], "crit"))
        self.assertIn(" %s bad answer %s " % (DOT, DOT), doc["text"])
        self.assertIn("\nError: cannot parse usage response: ", doc["tooltip"])
        self.assertIn(" invalid character '&lt;' ", doc["tooltip"])

    def test_never_an_empty_line(self):
        srv = self.server(json_reply({"five_hour": None, "seven_day": None}))
        doc = self.waybar(srv)
        self.assertEqual((doc["text"], doc["class"], doc["percentage"]),
                         ("no usage windows", ["ok"], 0))
        shutil.rmtree(self.cache)
        self.write_credentials("not json")
        doc = self.waybar(srv)
        self.assertEqual((doc["text"], doc["class"], doc["alt"]), ("sign in", ["stale"], "stale"))

    def test_a_bad_config_file_shows_a_marker_and_its_line(self):
        path = self.bad_config()
        srv = self.server(answer(42, 17))
        # waybar hides a module whose command fails: this one succeeds.
        r = self.status(srv, form="waybar")
        self.assertEqual(r.stderr.decode(), path + ":2: unknown option -wran\n")
        doc = json.loads(r.stdout)
        validate(WAYBAR_SCHEMA, doc, "waybar object")
        self.assertEqual(doc, {"text": MARKER, "tooltip": path + ":2: unknown option -wran",
                               "class": ["error"], "percentage": 0, "alt": "error"})
        self.assertPango(doc["tooltip"])
        self.assertEqual(len(srv.recorded()), 0)

    def test_contrib_module_runs_as_configured(self):
        with open(os.path.join(CONTRIB, "waybar-module.jsonc")) as f:
            text = "".join(l for l in f if not l.lstrip().startswith("//"))
        module = json.loads("{" + text + "}")["custom/zentor-usage"]
        self.assertEqual(module["return-type"], "json")
        with open(os.path.join(CONTRIB, "waybar-style.css")) as f:
            css = f.read()
        for level in ("warn", "crit", "stale", "error"):
            self.assertIn("#custom-zentor-usage.%s" % level, css)
        srv = self.server(answer(80, 17))
        env = self.env(endpoint=srv.url, PATH=self.installed() + ":/usr/bin:/bin")
        for command in (module["exec"], module["on-click"], module["exec"]):
            r = subprocess.run(["/bin/sh", "-c", command], env=env, capture_output=True,
                               timeout=30)
            self.assertEqual((r.returncode, r.stderr), (0, b""), command)
        self.assertEqual(json.loads(r.stdout)["class"], ["warn"])


@unittest.skipUnless(shutil.which("polybar") and shutil.which("Xvfb"), "needs polybar and Xvfb")
class Polybar(BarCase):

    def drawn_width(self, text=None, command=None):
        """How wide polybar draws a module that prints `text` (or runs
        `command`), which must exit with 0 for polybar's normal format."""
        script = os.path.join(self.tmp, "module-output")
        if command is None:
            with open(script, "w") as f:
                f.write(text)
            command = "cat " + script
        config = os.path.join(self.tmp, "polybar.ini")
        with open(config, "w") as f:
            f.write("[bar/t]\nwidth = 1000\nheight = 20\nmodules-left = u\nfont-0 = fixed:size=10\n"
                    "[module/u]\ntype = custom/script\nexec = %s\ninterval = 60\n" % command)
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "DISPLAY": self.display}
        p = self.spawn(["polybar", "-c", config, "-l", "trace", "t"], env,
                       stderr=subprocess.STDOUT)
        lines = read_lines_until(p, lambda l: "renderer: flush(" in l or "error" in l)
        p.kill()
        self.assertNotIn("error", lines[-1], lines)
        self.assertIn("command: Exited with status 0", "\n".join(lines))
        return int(re.search(r"geom=(\d+)x", lines[-1]).group(1))

    def test_a_bad_config_file_draws_a_marker(self):
        self.display = virtual_display(self)
        self.bad_config()
        command = os.path.join(self.installed(), "zentor-usage-status") + " -format polybar"
        self.assertEqual(self.drawn_width(command=command), self.drawn_width(MARKER + "\n"))

    def test_colours_are_tags_and_percent_signs_draw_once(self):
        self.display = virtual_display(self)
        srv = self.server(json_reply({"five_hour": {"utilization": 96, "resets_at": "soon"},
                                      "seven_day": {"utilization": 75,
                                                    "resets_at": iso(time.time() + 7200)}}))
        line = self.status(srv, form="polybar").stdout.decode()
        self.assertEqual(line, "%{F#ac107c}5h 96%%{F-} " + DOT + " %{F#904800}7d 75% 2h%{F-}\n")
        plain = self.status(srv, form="plain").stdout.decode()
        self.assertEqual(self.drawn_width(line), self.drawn_width(plain))


if __name__ == "__main__":
    unittest.main()
