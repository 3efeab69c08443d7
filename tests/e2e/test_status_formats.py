"""zentor-usage-status's output forms as their consumers see them.

tmux output is drawn by a real tmux server, the menu-bar layout is read the
way SwiftBar and xbar read it (and its Refresh item is run), and the contrib
snippets run as shipped. The program asks the testing zentor-usage, which
talks to the harness's local HTTPS server.
"""

import datetime
import fcntl
import json
import os
import pty
import re
import select
import shlex
import shutil
import struct
import subprocess
import sys
import termios
import time
import unittest
import uuid

from harness import (BUILD_DIR, MAX_WAIT, TESTING_BIN, E2ETestCase, Reply, free_port,
                     json_reply, parse_timestamp, run)

STATUS_BIN = os.environ.get("ZENTOR_USAGE_STATUS_BIN") or os.path.join(
    BUILD_DIR, "zentor-usage-status")
CONTRIB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "contrib")

DOT = "\u00b7"
ALL_FIELDS = "{five_hour}|{five_hour_reset}|{seven_day}|{seven_day_reset}|{age}|{status}"

# A zone given by its rule rather than a zone file, so no zone data is needed.
TZ_RULE = "IST-5:30"
TZ_OFFSET = datetime.timezone(datetime.timedelta(hours=5, minutes=30))


def iso(t):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t))


def usage_doc(five_hour, seven_day, enabled=False):
    """An answer whose windows are (utilization, seconds from now to the
    reset) or (utilization, the reset's own text)."""

    def window(w):
        if w is None:
            return None
        utilization, reset = w
        return {"utilization": utilization,
                "resets_at": reset if isinstance(reset, str) else iso(time.time() + reset)}

    return {"five_hour": window(five_hour), "seven_day": window(seven_day),
            "extra_usage": {"is_enabled": enabled}}


def usual():
    """Resets 2h13m and 4d21h away: a countdown rounds up to the minute, so
    a run that takes under a minute still shows them."""
    return usage_doc((42, 2 * 3600 + 13 * 60), (17, 4 * 86400 + 21 * 3600),
                     enabled=True)


def local_time(ts):
    """The menu's rule: the clock time when it falls today, else with the day."""
    when = datetime.datetime.fromtimestamp(ts, TZ_OFFSET)
    today = datetime.datetime.now(TZ_OFFSET).date()
    return when.strftime("%H:%M" if when.date() == today else "%a %d %b %H:%M")


def menu_parameters(text):
    """The key=value parameters after a menu line's "|", values bare or in
    single or double quotes, as the menu-bar apps split them."""
    params = {}
    for m in re.finditer(r"""(\w+)=("[^"]*"|'[^']*'|\S+)""", text):
        value = m.group(2)
        if value[0] in "\"'":
            value = value[1:-1]
        params[m.group(1)] = value
    return params


class StatusFormsCase(E2ETestCase):

    def setUp(self):
        super().setUp()
        if not os.access(STATUS_BIN, os.X_OK):
            if os.environ.get("ZENTOR_USAGE_STATUS_BIN"):
                raise AssertionError("binary not found: " + STATUS_BIN)
            raise unittest.SkipTest("binary not built: " + STATUS_BIN)
        self.cache = os.path.join(self.tmp, "cache")
        self.write_credentials()

    def status(self, args=(), srv=None, cache=None, endpoint=None, **envkw):
        """One call with this test's cache and the testing zentor-usage."""
        full = ["-cache-dir", cache or self.cache, "-program", TESTING_BIN] + list(args)
        env = self.env(endpoint=endpoint or (srv.url if srv else None), **envkw)
        return self.run_bin(full, env, binary=STATUS_BIN)

    def assertPrinted(self, r, want):
        self.assertEqual((r.rc, r.stderr), (0, b""), r)
        if isinstance(want, str):
            self.assertEqual(r.text, want, r)
        else:
            self.assertRegex(r.text, want, r)


class PlainJsonAndTemplates(StatusFormsCase):

    def test_plain_and_templates_of_fresh_then_stale_figures(self):
        replies = [json_reply(usual()), Reply(500, b"oops")]
        srv = self.server(lambda req: replies[min(len(srv.recorded()), 2) - 1])
        self.assertPrinted(self.status(srv=srv),
                           "5h 42%% 2h13m %s 7d 17%% 4d21h\n" % DOT)
        self.assertPrinted(self.status(["-format", ALL_FIELDS], srv=srv),
                           re.compile(r"^42%\|2h13m\|17%\|4d21h\|[0-9]s\|\n$"))
        self.assertPrinted(self.status(["-format", "{{{five_hour}}} and {{braces}}"], srv=srv),
                           "{42%} and {braces}\n")
        self.assertEqual(len(srv.recorded()), 1)

        # The next attempt fails: the old figures stay, marked with the
        # status and their age.
        self.assertPrinted(self.status(["-refresh"], srv=srv), re.compile(
            r"^5h 42%% 2h13m %s 7d 17%% 4d21h %s HTTP 500 %s [0-9]s old\n$" % (DOT, DOT, DOT)))
        self.assertPrinted(self.status(["-format", ALL_FIELDS], srv=srv),
                           re.compile(r"^42%\|2h13m\|17%\|4d21h\|[0-9]s\|HTTP 500\n$"))
        self.assertEqual(len(srv.recorded()), 2)

    def test_a_passed_reset_and_a_reset_that_is_no_date(self):
        srv = self.server(json_reply(usage_doc((88, -60), (30, "next week"))))
        self.assertPrinted(self.status(srv=srv), "5h reset %s 7d 30%%\n" % DOT)
        self.assertPrinted(self.status(["-format", ALL_FIELDS], srv=srv),
                           re.compile(r"^\|\|30%\|\|[0-9]s\|\n$"))
        r = self.status(["-format", "json"], srv=srv)
        self.assertPrinted(r, re.compile(r"^\{\n"))
        self.assertEqual(r.json["five_hour"]["utilization"], 88)
        self.assertEqual((r.json["five_hour"]["resets_in"], r.json["five_hour"]["expired"]),
                         (0, True))
        self.assertEqual(r.json["seven_day"], {"utilization": 30, "resets_at": "next week",
                                               "pace_from": None,
                                               "resets_in": None, "expired": False,
                                               "projected": None, "projected_low": None,
                                               "projected_high": None, "runs_out_at": None,
                                               "affordable_rate": None, "remaining": 70})

    def test_no_figures_at_all_shows_the_short_status(self):
        cases = [
            (Reply(401, b""), "token expired"),
            (Reply(429, b"", headers=[("Retry-After", "120")]), "rate limited, retry in 2m"),
            (json_reply({"five_hour": "x"}), "bad answer"),
        ]
        for reply, want in cases:
            with self.subTest(want=want):
                srv = self.server(reply)
                cache = os.path.join(self.tmp, "cache-" + want.split()[0])
                self.assertPrinted(self.status(srv=srv, cache=cache), want + "\n")
                self.assertPrinted(self.status(["-format", ALL_FIELDS], srv=srv, cache=cache),
                                   "|||||%s\n" % want)

        # Nobody listens at the address; then no sign-in at all.
        nobody = "https://127.0.0.1:%d/api/oauth/usage" % free_port()
        self.assertPrinted(self.status(endpoint=nobody, cache=os.path.join(self.tmp, "c-off")),
                           "offline\n")
        os.remove(os.path.join(self.home, ".zentor", ".credentials.json"))
        self.assertPrinted(self.status(endpoint=nobody, cache=os.path.join(self.tmp, "c-in")),
                           "sign in\n")


class Tmux(StatusFormsCase):
    """A detached tmux server on its own socket whose status-right runs the
    program; what tmux made of it is read back with display-message."""

    def tmux_server(self, env):
        socket_name = "zentor-e2e-" + uuid.uuid4().hex[:12]
        tmux = ["tmux", "-u", "-L", socket_name, "-f", "/dev/null"]
        # The socket goes in the test's own directory, which is removed after.
        env = dict(env, TERM="xterm-256color", LANG="C.UTF-8", SHELL="/bin/sh",
                   TMUX_TMPDIR=self.tmp)
        subprocess.run(tmux + ["new-session", "-d", "-s", "e2e", "-x", "160", "-y", "5"],
                       env=env, check=True, timeout=MAX_WAIT)
        self.addCleanup(subprocess.run, tmux + ["kill-server"], env=env, timeout=MAX_WAIT,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return tmux, env

    def tmux(self, tmux, env, *args):
        return subprocess.run(tmux + list(args), env=env, check=True, timeout=MAX_WAIT,
                              capture_output=True, text=True).stdout

    def status_right(self, tmux, env, done):
        """The expanded status-right once `done` accepts it (or the last one
        read). tmux runs #() in the background and shows its output from the
        next expansion on, so each read expands it twice from one client
        with a pause between."""
        deadline = time.time() + MAX_WAIT
        while True:
            out = self.tmux(tmux, env, "display-message", "-p", "#{E:status-right}", ";",
                            "run-shell", "sleep 0.3", ";",
                            "display-message", "-p", "#{E:status-right}")
            got = out.split("\n")[1]
            if done(got) or time.time() > deadline:
                return got

    def status_line_in_tmux(self):
        # A tmux server whose status line runs the companion's tmux form.
        srv = self.server(json_reply(usage_doc((75, 3600), (95, 2 * 86400))))
        tmux, env = self.tmux_server(self.env(endpoint=srv.url))
        command = " ".join(shlex.quote(a) for a in [
            STATUS_BIN, "-cache-dir", self.cache, "-program", TESTING_BIN, "-format", "tmux"])
        self.tmux(tmux, env, "set", "-g", "status-right-length", "120")
        self.tmux(tmux, env, "set", "-g", "status-right", "#(%s) |" % command)
        return srv, tmux, env, command

    def test_styles_by_level_as_tmux_shows_them(self):
        srv, tmux, env, command = self.status_line_in_tmux()
        want = "#[fg=#904800]5h 75% 1h#[fg=default] \u00b7 #[fg=#ac107c,bold]7d 95% 2d#[fg=default,nobold] |"
        self.assertEqual(self.status_right(tmux, env, lambda got: got == want), want)

        # A client draws the line: the styles are ones tmux knows (the
        # palette's colours, as the terminal can show them, and bold at
        # -crit) and each ends where its window does.
        drawn = self.drawn_status(tmux, env, b"7d 95% 2d")
        colour = rb"\x1b\[38;(?:5;\d+|2;\d+;\d+;\d+)m"
        self.assertRegex(drawn, colour + rb"5h 75% 1h\x1b\[[0-9;]*m \xc2\xb7 " + colour +
                         rb"\x1b\[1m7d 95% 2d\x1b[[(]")

        # -warn and -crit move the levels; every tmux call read the cache.
        self.tmux(tmux, env, "set", "-g", "status-right",
                  "#(%s -warn 96 -crit 97)" % command)
        want = "5h 75% 1h \u00b7 7d 95% 2d"
        self.assertEqual(self.status_right(tmux, env, lambda got: got == want), want)
        self.assertEqual(len(srv.recorded()), 1)

    def test_a_bad_config_file_shows_a_marker(self):
        path = os.path.join(self.home, ".config", "zentor-usage", "config")
        os.makedirs(os.path.dirname(path))
        with open(path, "w") as f:
            f.write("-wran 70\n")
        srv, tmux, env, command = self.status_line_in_tmux()
        want = "#[fg=#ac107c,bold]zentor-usage: config error#[fg=default,nobold] |"
        self.assertEqual(self.status_right(tmux, env, lambda got: got == want), want)
        self.assertEqual(len(srv.recorded()), 0)

    def drawn_status(self, tmux, env, until):
        """The bytes an attached client receives until `until` shows."""
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 5, 160, 0, 0))
        client = subprocess.Popen(tmux + ["attach", "-t", "e2e"], stdin=slave, stdout=slave,
                                  stderr=slave, env=env, start_new_session=True)
        os.close(slave)
        out = b""
        try:
            deadline = time.time() + MAX_WAIT
            while until not in out and time.time() < deadline:
                ready, _, _ = select.select([master], [], [], 0.2)
                if ready:
                    try:
                        out += os.read(master, 65536)
                    except OSError:
                        break
        finally:
            self.tmux(tmux, env, "detach-client", "-s", "e2e")
            client.wait(MAX_WAIT)
            os.close(master)
        return out

    def test_contrib_snippet_with_background_requests(self):
        # As installed: both programs in one directory on PATH, the cache
        # where XDG_CACHE_HOME says.
        srv = self.server(json_reply(usual()))
        bin_dir = os.path.join(self.tmp, "bin")
        os.makedirs(bin_dir)
        shutil.copy(STATUS_BIN, os.path.join(bin_dir, "zentor-usage-status"))
        shutil.copy(TESTING_BIN, os.path.join(bin_dir, "zentor-usage"))
        tmux, env = self.tmux_server(self.env(
            endpoint=srv.url, PATH=bin_dir + ":/usr/bin:/bin",
            XDG_CACHE_HOME=os.path.join(self.tmp, "xdg")))
        self.tmux(tmux, env, "source-file", os.path.join(CONTRIB, "zentor-usage.tmux.conf"))
        # The first call finds no cache and asks in the background; a later
        # one shows the figures, followed by the snippet's clock.
        want = re.compile(r"5h 42% 2h13m \u00b7 7d 17% 4d21h \d\d:\d\d")
        self.assertRegex(self.status_right(tmux, env, want.fullmatch), want)
        self.assertEqual(len(srv.recorded()), 1)
        self.assertTrue(os.path.isdir(os.path.join(self.tmp, "xdg", "zentor-usage")))


class Swiftbar(StatusFormsCase):

    def lines(self, r):
        self.assertPrinted(r, re.compile(r"\n$"))
        return r.text.splitlines()

    def refresh_item(self, line):
        text, _, params = line.partition(" | ")
        self.assertEqual(text, "Refresh")
        p = menu_parameters(params)
        self.assertEqual((p.pop("terminal"), p.pop("refresh")), ("false", "true"))
        argv = [p.pop("bash")]
        for i in range(1, len(p) + 1):
            argv.append(p.pop("param%d" % i))
        self.assertEqual(p, {})
        return argv

    def test_layout_and_a_refresh_item_that_runs(self):
        replies = [json_reply(usual()), Reply(503, b"")]
        srv = self.server(lambda req: replies[min(len(srv.recorded()), 2) - 1])
        cache = os.path.join(self.tmp, "cache dir with 'quotes'")
        lines = self.lines(self.status(["-format", "swiftbar"], srv=srv, cache=cache,
                                       TZ=TZ_RULE))
        shown = self.status(["-format", "json"], srv=srv, cache=cache).json
        five, seven, fetched = (parse_timestamp(t) for t in (
            shown["five_hour"]["resets_at"], shown["seven_day"]["resets_at"],
            shown["fetched_at"]))
        self.assertEqual(lines[:2], ["5h 42%% 2h13m %s 7d 17%% 4d21h" % DOT, "---"])
        self.assertEqual([lines[2], lines[5], lines[9]], [
            "5-hour window: 42%%, resets %s (in 2h13m)" % local_time(five),
            "7-day window: 17%%, resets %s (in 4d21h)" % local_time(seven),
            "Extra usage: on"], lines)
        # Each window's pace under it: 42% after 2h47m of five hours, 17%
        # after 2d3h of a week, at their averages; then the rate that lasts
        # until its reset; and what one sample says of the sessions left.
        self.assertEqual(lines[3:7:3], ["on pace for 75% at the reset",
                                        "on pace for 56% at the reset"], lines)
        self.assertEqual(lines[4:8:3], [
            "up to 26%%/h lasts until %s" % local_time(five),
            "up to 17%%/d lasts until %s" % local_time(seven)], lines)
        self.assertEqual(lines[8], "5-hour sessions left this week: not enough history yet")
        self.assertRegex(lines[10], r"^Fetched %s \([0-9]s ago\)$" % local_time(fetched))
        self.assertEqual(lines[11], "---")
        self.assertEqual(len(lines), 13, lines)

        # The item runs this program with -refresh and the same cache and
        # zentor-usage: the service is asked again at once.
        argv = self.refresh_item(lines[12])
        self.assertEqual(argv, [os.path.realpath(STATUS_BIN), "-refresh", "-cache-dir", cache,
                                "-program", TESTING_BIN])
        r = run(argv[0], argv[1:], self.env(endpoint=srv.url))
        self.assertEqual((r.rc, r.stderr), (0, b""), r)
        self.assertEqual(len(srv.recorded()), 2)

        lines = self.lines(self.status(["-format", "swiftbar"], srv=srv, cache=cache,
                                       TZ=TZ_RULE))
        self.assertRegex(lines[0], r" %s HTTP 503 %s [0-9]s old$" % (DOT, DOT))
        self.assertIn("Error: usage endpoint returned HTTP 503 | emojize=false", lines)

    def test_contrib_plugin(self):
        srv = self.server(Reply(401, b""))
        bin_dir = os.path.join(self.tmp, "bin")
        os.makedirs(bin_dir)
        shutil.copy(STATUS_BIN, os.path.join(bin_dir, "zentor-usage-status"))
        shutil.copy(TESTING_BIN, os.path.join(bin_dir, "zentor-usage"))
        env = self.env(endpoint=srv.url, PATH=bin_dir + ":/usr/bin:/bin",
                       XDG_CACHE_HOME=os.path.join(self.tmp, "xdg"))
        r = self.run_bin([], env, binary=os.path.join(CONTRIB, "zentor-usage.1m.sh"))
        self.assertEqual(self.lines(r), [
            "token expired", "---", "No figures yet",
            "Error: unauthorized (token expired?) \u2014 open Zentor Code to refresh"
            " | emojize=false",
            "---",
            "Refresh | bash=%s param1=-refresh terminal=false refresh=true"
            % os.path.join(bin_dir, "zentor-usage-status")])


# A resets_at that is no date is the service's own text, shown as it is
# apart from its control characters: this one would set a terminal's title
# and clear its screen.
HOSTILE = "\x1b]0;PWNED\x07\x1b[2J\u009b2J\x7f"
HOSTILE_SHOWN = "\ufffd]0;PWNED\ufffd\ufffd[2J\ufffd2J\ufffd"
CONTROLS = re.compile(r"[\x00-\x08\x0b-\x1f\x7f-\x9f]")


class OutsideText(StatusFormsCase):

    def assertNoControls(self, text):
        self.assertIsNone(CONTROLS.search(text), ascii(text))

    def test_control_characters_reach_no_form_history_or_notice(self):
        replies = [json_reply(usage_doc((42, 3000), (50, HOSTILE))),
                   json_reply(usage_doc((42, 3000), (85, HOSTILE)))]
        srv = self.server(lambda req: replies[min(len(srv.recorded()), 2) - 1])
        recorder = os.path.join(self.tmp, "record-notice")
        calls = os.path.join(self.tmp, "notices.json")
        with open(recorder, "w") as f:
            f.write("#!%s\nimport json, sys\njson.dump(sys.argv[1:], open(%r, 'w'))\n"
                    % (sys.executable, calls))
        os.chmod(recorder, 0o755)
        notify = ["-notify", "-notify-command", recorder]
        self.assertPrinted(self.status(notify, srv=srv), "5h 42%% 50m %s 7d 50%%\n" % DOT)
        # The window reaches 80%: the notice tells when it resets.
        self.assertPrinted(self.status(notify + ["-refresh"], srv=srv),
                           "5h 42%% 50m %s 7d 85%%\n" % DOT)
        with open(calls) as f:
            self.assertEqual(json.load(f), ["7-day window reached 80%",
                                            "85% used, resets " + HOSTILE_SHOWN])

        swiftbar = self.status(["-format", "swiftbar"], srv=srv)
        self.assertIn("7-day window: 85%, resets " + HOSTILE_SHOWN, swiftbar.text.splitlines())
        waybar = self.status(["-format", "waybar"], srv=srv)
        self.assertIn("7-day window: 85%, resets " + HOSTILE_SHOWN, waybar.json["tooltip"])
        self.assertEqual(self.status(["-format", "json"], srv=srv).json["seven_day"]["resets_at"],
                         HOSTILE_SHOWN)
        for form in ["csv", "json", "svg"]:
            with self.subTest(form=form):
                r = self.status(["-history", "-format", form], srv=srv)
                self.assertEqual((r.rc, r.stderr), (0, b""), r)
                self.assertNoControls(r.stdout.decode().replace("\n", " "))
        csv = self.status(["-history"], srv=srv).text.splitlines()
        self.assertEqual(csv[1].split(",")[3:], ["50", HOSTILE_SHOWN])
        for r in [swiftbar, waybar]:
            self.assertNoControls(r.text.replace("\n", " "))
        self.assertEqual(len(srv.recorded()), 2)


class AsciiFallback(StatusFormsCase):
    """Under a locale whose character set is not UTF-8 the forms that show
    text write ASCII; json and the history stay UTF-8."""

    LOCALES = [{"LC_ALL": "C"}, {"LC_ALL": None, "LANG": "en_US.ISO-8859-1"},
               {"LC_ALL": None, "LANG": None, "LC_CTYPE": "POSIX"}]

    def test_forms_under_a_locale_that_is_not_utf8(self):
        # Nearly a minute to spare before a reset time shown changes.
        replies = [json_reply(usage_doc((42, 2 * 3600 + 13 * 60),
                                        (17, 4 * 86400 + 21 * 3600))),
                   Reply(401, b"")]
        srv = self.server(lambda req: replies[min(len(srv.recorded()), 2) - 1])
        forms = {"plain": [], "pace": ["-pace"], "spark": ["-format", "{five_hour_spark}"],
                 "history": ["-history", "-format", "json"]}
        utf8 = {name: self.status(args, srv=srv).text for name, args in forms.items()}
        self.assertEqual(utf8["plain"], "5h 42%% 2h13m %s 7d 17%% 4d21h\n" % DOT)
        self.assertRegex(utf8["pace"],
                         "^5h 42%% 2h13m \u2192\\d+%% %s 7d 17%% 4d21h \u2192\\d+%%\n$" % DOT)
        self.assertRegex(utf8["spark"], "^[\u2581-\u2588]+\n$")
        for env in self.LOCALES:
            with self.subTest(env=env):
                shown = {name: self.status(args, srv=srv, **env).text
                         for name, args in forms.items()}
                self.assertEqual(shown["plain"], "5h 42% 2h13m | 7d 17% 4d21h\n")
                self.assertEqual(shown["pace"], utf8["pace"].replace(DOT, "|")
                                 .replace("\u2192", "->"))
                self.assertRegex(shown["spark"], r"^[_.:\-=+*#]+\n$")
                self.assertEqual(len(shown["spark"]), len(utf8["spark"]))
                self.assertEqual(shown["history"], utf8["history"])

        # The dash of our own messages, in the menu; json keeps it.
        self.status(["-refresh"], srv=srv)
        self.assertIn(" \u2014 open Zentor Code",
                      self.status(["-format", "swiftbar"], srv=srv).text)
        for env in self.LOCALES:
            with self.subTest(env=env):
                swiftbar = self.status(["-format", "swiftbar"], srv=srv, **env).text
                self.assertTrue(swiftbar.isascii(), swiftbar)
                self.assertIn("\nError: unauthorized (token expired?) - open Zentor Code", swiftbar)
                self.assertRegex(swiftbar,
                                 r"^5h 42% 2h1\dm / 7d 17% 4d2\dh / token expired / \d+s old\n")
                error = self.status(["-format", "json"], srv=srv, **env).json["error"]
                self.assertIn(" \u2014 open Zentor Code", error)
        self.assertEqual(len(srv.recorded()), 2)


class BadFormat(StatusFormsCase):

    def test_bad_format_values(self):
        fields = ("(fields: {five_hour}, {five_hour_reset}, {seven_day}, {seven_day_reset},"
                  " {age}, {status}, {five_hour_projected}, {seven_day_projected},"
                  " {five_hour_runs_out}, {seven_day_runs_out}, {five_hour_spark},"
                  " {seven_day_spark}, {five_hour_projected_low}, {five_hour_projected_high},"
                  " {seven_day_projected_low}, {seven_day_projected_high},"
                  " {five_hour_affordable}, {seven_day_affordable}, {sessions_left})")
        not_a_format = ("not a format (plain, tmux, swiftbar, json, waybar, i3blocks, polybar, none,"
                        " or a template with {fields}; csv, svg, heatmap, accuracy and accuracy-json with"
                        " -history)")
        cases = [
            ("xml", not_a_format),
            ("", not_a_format),
            ("5h {five_hours}", "unknown template field {five_hours} " + fields),
            ("{status", "template has a \"{\" without its \"}\" (write \"{{\" for a brace)"),
            ("50}%", "template has a \"}\" without its \"{\" (write \"}}\" for a brace)"),
        ]
        for value, reason in cases:
            with self.subTest(value=value):
                r = self.status(["-format", value])
                self.assertEqual((r.rc, r.stdout), (2, b""), r)
                self.assertEqual(r.stderr.decode(),
                                 "invalid value %s for flag -format: %s; see -h\n"
                                 % (json_quote(value), reason))
        self.assertFalse(os.path.exists(self.cache))


def json_quote(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


if __name__ == "__main__":
    unittest.main()
