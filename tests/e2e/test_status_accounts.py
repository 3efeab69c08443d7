"""Two accounts in one tmux line, as the README's recipe sets them up: a
wrapper per account that gives zentor-usage that account's HOME, a cache
per account, and the local server answering each token with its own
figures."""

import json
import os
import re
import shutil
import subprocess
import time
import uuid

from harness import MAX_WAIT, Reply, json_reply
from status_support import StatusTestCase, iso

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

# Each account's token and the figures the server gives it.
ACCOUNTS = {"work": ("tok-work-Secret-1b2c", 11, 21), "personal": ("tok-home-Secret-9d8e", 33, 44)}


def readme_recipe():
    """The wrapper script and the tmux line of the README's two accounts."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        section = f.read().split("### Two accounts in one line\n", 1)[1].split("\n#", 1)[0]
    blocks = re.findall(r"((?:^    .*\n)+)", section, re.M)
    wrapper = next(b for b in blocks if b.startswith("    #!/bin/sh"))
    line = next(b for b in blocks if b.startswith("    set -g status-right"))
    return re.sub(r"^    ", "", wrapper, flags=re.M), line.strip()


class TwoAccounts(StatusTestCase):

    def setUp(self):
        super().setUp()
        self.secrets += [token for token, _, _ in ACCOUNTS.values()]
        wrapper, self.tmux_line = readme_recipe()
        bin_dir = os.path.join(self.home, "bin")
        os.makedirs(bin_dir)
        for name, (token, _, _) in ACCOUNTS.items():
            # The account's own HOME, signed in with its token.
            account_home = os.path.join(self.home, "accounts", name)
            path = os.path.join(account_home, ".zentor", ".credentials.json")
            os.makedirs(os.path.dirname(path))
            with open(path, "w") as f:
                f.write(self.credentials_doc(token))
            script = os.path.join(bin_dir, "zentor-usage-" + name)
            with open(script, "w") as f:
                f.write(wrapper.replace("work", name))
            os.chmod(script, 0o755)
        # The programs as installed side by side, found on PATH.
        installed = os.path.join(self.tmp, "installed")
        os.makedirs(installed)
        shutil.copy(self.testing_bin, os.path.join(installed, "zentor-usage"))
        shutil.copy(self.status_bin, os.path.join(installed, "zentor-usage-status"))
        self.path = installed + ":/usr/bin:/bin"
        # The user's own sign-in, which neither account's query may read.
        self.write_credentials(token="tok-user-Secret-0000")
        self.secrets.append("tok-user-Secret-0000")

        def answer(req):
            for token, five, seven in ACCOUNTS.values():
                if req.values("Authorization") == ["Bearer " + token]:
                    return json_reply({
                        "five_hour": {"utilization": five, "resets_at": iso(time.time() + 7200)},
                        "seven_day": {"utilization": seven,
                                      "resets_at": iso(time.time() + 4 * 86400)}})
            return Reply(401, b'{"error": "unknown token"}')
        self.srv = self.server(answer)

    def requests_by_account(self):
        counts = {name: 0 for name in ACCOUNTS}
        for req in self.srv.recorded():
            for name, (token, _, _) in ACCOUNTS.items():
                if req.values("Authorization") == ["Bearer " + token]:
                    counts[name] += 1
        return counts

    def cache_of(self, name):
        return os.path.join(self.home, ".cache", "zentor-usage-" + name)

    def tmux_status(self, env, done):
        """The expanded status-right once `done` accepts it. tmux runs #()
        in the background and shows its output from the next expansion on."""
        tmux = ["tmux", "-u", "-L", "zentor-e2e-" + uuid.uuid4().hex[:12], "-f", "/dev/null"]
        subprocess.run(tmux + ["new-session", "-d", "-s", "e2e", "-x", "200", "-y", "5"],
                       env=env, check=True, timeout=MAX_WAIT)
        self.addCleanup(subprocess.run, tmux + ["kill-server"], env=env, timeout=MAX_WAIT,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The README's line, as tmux reads it from ~/.tmux.conf.
        conf = os.path.join(self.tmp, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g status-right-length 200\n" + self.tmux_line + "\n")
        subprocess.run(tmux + ["source-file", conf], env=env, check=True, timeout=MAX_WAIT)
        deadline = time.monotonic() + MAX_WAIT
        while True:
            out = subprocess.run(tmux + ["display-message", "-p", "#{E:status-right}", ";",
                                         "run-shell", "sleep 0.3", ";",
                                         "display-message", "-p", "#{E:status-right}"],
                                 env=env, check=True, timeout=MAX_WAIT, capture_output=True,
                                 text=True).stdout.split("\n")[1]
            if done(out) or time.monotonic() > deadline:
                return out

    def call(self, env, name):
        """One call of the recipe's for `name`, outside tmux, in json."""
        argv = ["zentor-usage-status", "-program",
                os.path.join(self.home, "bin", "zentor-usage-" + name),
                "-cache-dir", self.cache_of(name), "-format", "json"]
        r = subprocess.run(argv, env=env, capture_output=True, timeout=30)
        self.assertEqual((r.returncode, r.stderr), (0, b""), r)
        return json.loads(r.stdout)

    def test_each_account_its_figures_its_cache_one_request_per_max_age(self):
        env = dict(self.env(endpoint=self.srv.url), PATH=self.path, TERM="xterm-256color",
                   SHELL="/bin/sh", TMUX_TMPDIR=self.tmp, TZ="UTC")
        want = re.compile(r"^work 5h 11% \S+ \u00b7 7d 21% \S+ \u00b7 "
                          r"personal 5h 33% \S+ \u00b7 7d 44% \S+ \d\d:\d\d$")
        shown = self.tmux_status(env, want.match)
        self.assertRegex(shown, want)
        # Every expansion ran both calls; each account was asked once.
        self.assertEqual(self.requests_by_account(), {"work": 1, "personal": 1})
        for name, (token, five, seven) in ACCOUNTS.items():
            with self.subTest(account=name):
                with open(os.path.join(self.cache_of(name), "status.json")) as f:
                    cached = json.load(f)
                self.assertEqual((cached["latest"]["five_hour"]["utilization"],
                                  cached["latest"]["seven_day"]["utilization"]), (five, seven))
                for other, (other_token, _, _) in ACCOUNTS.items():
                    for dirpath, _, names in os.walk(self.cache_of(name)):
                        for n in names:
                            with open(os.path.join(dirpath, n), "rb") as f:
                                self.assertNotIn(other_token.encode(), f.read())
        # As if the last attempts were -max-age (60 s) ago: each account is
        # asked once more, however often it is called.
        for name in ACCOUNTS:
            path = os.path.join(self.cache_of(name), "status.json")
            with open(path) as f:
                doc = json.load(f)
            doc["attempted_at"] = iso(time.time() - 61)
            with open(path, "w") as f:
                json.dump(doc, f)
        for _ in range(3):
            for name, (_, five, seven) in ACCOUNTS.items():
                got = self.call(env, name)
                self.assertEqual((got["five_hour"]["utilization"],
                                  got["seven_day"]["utilization"]), (five, seven), name)
        self.assertEqual(self.requests_by_account(), {"work": 2, "personal": 2})
        self.assertEqual(len(self.srv.recorded()), 4, "the user's own token was never sent")
