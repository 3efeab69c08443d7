#!/usr/bin/env python3
"""Two versions of zentor-usage-status on one cache, as after an upgrade
while an older zentor-usage-top still runs: NEW makes the cache and a week's
history at one sample a minute (10,080 samples after its header), then OLD
and NEW are called in turn, 60 calls in all, with -max-age 60, against the
tests' local HTTPS server. Prints the requests the server saw and the
history's lines before and after, in the cache and in the fallback.

Usage: bench/two_versions.py OLD-status NEW-status TESTING-zentor-usage
"""

import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import HttpsServer, json_reply, pki  # noqa: E402

CALLS, MAX_AGE, SAMPLES = 60, 60, 7 * 24 * 60


def iso(t):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t))


def lines(path):
    if not os.path.exists(path):
        return 0
    with open(path, "rb") as f:
        return f.read().count(b"\n")


def main(old, new, testing):
    work = tempfile.mkdtemp(prefix="zentor-bench-")
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".zentor"))
    with open(os.path.join(home, ".zentor", ".credentials.json"), "w") as f:
        f.write('{"zentorAiOauth": {"accessToken": "bench-token", "expiresAt": 1}}')
    now = time.time()
    srv = HttpsServer(json_reply({
        "five_hour": {"utilization": 42, "resets_at": iso(now + 7200)},
        "seven_day": {"utilization": 17, "resets_at": iso(now + 4 * 86400)}}))
    cache, fallback = os.path.join(work, "cache"), os.path.join(work, "runtime", "zentor-usage")
    env = {"HOME": home, "PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8",
           "XDG_RUNTIME_DIR": os.path.join(work, "runtime"),
           "ZENTOR_USAGE_TEST_ENDPOINT": srv.url, "ZENTOR_USAGE_TEST_CA_FILE": pki().ca_cert}

    def call(binary):
        subprocess.run([binary, "-cache-dir", cache, "-program", testing, "-format", "json",
                        "-max-age", str(MAX_AGE)], env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=60)

    # NEW's own files: its cache, and its history header with a week after it.
    call(new)
    history = os.path.join(cache, "history")
    with open(history, "rb") as f:
        header = f.readline()
    with open(history, "wb") as f:
        f.write(header)
        for i in range(SAMPLES):
            t = now - 60 * (SAMPLES - i)
            f.write(('{"fetched_at": "%s", "five_hour": {"utilization": %d, "resets_at": "%s"}, '
                     '"seven_day": null}\n' % (iso(t), i % 100, iso(t + 3600))).encode())
    with open(os.path.join(cache, "status.json"), "rb") as f:
        version = json.load(f).get("version")
    before, asked = lines(history), len(srv.recorded())
    for i in range(CALLS):
        call(old if i % 2 == 0 else new)
    srv.close()
    print("%d calls in turn, -max-age %d (NEW's cache version %s, history header %s): "
          "%d requests; history %d lines before, %d after; fallback history %d lines"
          % (CALLS, MAX_AGE, version, header.decode().strip(), len(srv.recorded()) - asked,
             before, lines(history), lines(os.path.join(fallback, "history"))))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
