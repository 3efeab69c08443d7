"""Requests per simulated hour for each kind of failure.

One caller runs zentor-usage-status every PERIOD simulated seconds (30 by
default, as the bars of contrib/ run) for HOURS simulated hours against the tests' local
HTTPS server, each call under libfaketime at its own moment of the
simulated clock (the child, zentor-usage-testing, shares it), so an hour
takes seconds. The attempts are counted from the cache's own `generation`
and `attempted_at`, so a failure that never reaches the server (no network)
counts too. Every kind runs beside the others, each with its own server and
cache, once for each -max-age given.

    python3 bench/backoff.py BUILD [OTHER-BUILD]

prints, for each build, -max-age and kind, the attempts in the simulated
hour and the longest wait between two; and for the reset case, how long
after a five-hour reset the first request came.
"""

import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import HttpsServer, Reply, free_port, json_reply, pki  # noqa: E402

PERIOD = int(os.environ.get("PERIOD", "30"))
HOURS = float(os.environ.get("HOURS", "1"))
MAX_AGES = [int(a) for a in os.environ.get("MAX_AGES", "1,60,600").split(",")]
FAKETIME_LIB = os.environ.get("FAKETIME_LIB",
                              "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1")


def iso(t):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t))


def answer(five_reset, seven_reset):
    return json_reply({"five_hour": {"utilization": 42, "resets_at": iso(five_reset)},
                       "seven_day": {"utilization": 17, "resets_at": iso(seven_reset)},
                       "extra_usage": {"is_enabled": False}})


def until(clock, moment, before, after):
    """One answer while the simulated clock is before `moment`, then the other."""
    return lambda req: before if clock[0] < moment else after


def kinds(start, clock):
    """Each kind's server script, or None for no server at all."""
    week = start + 4 * 86400
    reset = start + 1800  # half an hour into the simulated hour
    first = answer(reset, week)
    after = answer(reset + 5 * 3600, week)
    return [
        ("no network", None),
        ("HTTP 503", Reply(503, b"down")),
        ("unreadable answer", Reply(200, b"<html>", headers=[("Content-Type", "text/html")])),
        ("429, no Retry-After", Reply(429, b"{}")),
        ("429, Retry-After: 0", Reply(429, b"{}", headers=[("Retry-After", "0")])),
        ("429, Retry-After: 120", Reply(429, b"{}", headers=[("Retry-After", "120")])),
        ("401", Reply(401, b"{}")),
        ("fresh, reset at 30 min", until(clock, reset, first, after)),
    ]


def simulate(build, max_age, name, script, start, clock, work, results):
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".zentor"))
    with open(os.path.join(home, ".zentor", ".credentials.json"), "w") as f:
        f.write('{"zentorAiOauth": {"accessToken": "bench-token", "expiresAt": 1}}')
    srv = HttpsServer(script) if script is not None else None
    endpoint = srv.url if srv else "https://127.0.0.1:%d/api/oauth/usage" % free_port()
    cache = os.path.join(work, "cache")
    argv = [os.path.join(build, "zentor-usage-status"), "-cache-dir", cache, "-program",
            os.path.join(build, "zentor-usage-testing"), "-max-age", str(max_age),
            "-timeout", "20000", "-format", "none"]
    attempts, seen, calls = [], None, 0
    end, t = start + HOURS * 3600, start
    while t < end:
        env = {"HOME": home, "PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8",
               "XDG_RUNTIME_DIR": os.path.join(work, "runtime"),
               "ZENTOR_USAGE_TEST_ENDPOINT": endpoint, "ZENTOR_USAGE_TEST_CA_FILE": pki().ca_cert,
               "LD_PRELOAD": FAKETIME_LIB, "FAKETIME": "@%d" % t, "FAKETIME_FMT": "%s",
               "FAKETIME_DONT_FAKE_MONOTONIC": "1",
               # File times as they are: the sign-in is told by its stamp.
               "NO_FAKE_STAT": "1"}
        began, called, clock[0] = time.monotonic(), t, t
        calls += 1
        subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        # The simulated clock never goes back: on a loaded machine a call
        # may take longer than the period, and the next one starts after it.
        t = max(t + PERIOD, t + math.ceil(time.monotonic() - began))
        try:
            with open(os.path.join(cache, "status.json")) as f:
                doc = json.load(f)
        except (OSError, ValueError):
            continue
        if doc.get("generation") != seen:
            seen = doc.get("generation")
            attempts.append(called)
    if srv:
        srv.close()
    shutil.rmtree(work, ignore_errors=True)
    gaps = [b - a for a, b in zip(attempts, attempts[1:])]
    line = "%-24s %5d attempts in %d calls, longest wait %5ds" % (
        name, len(attempts), calls, max(gaps or [0]))
    if name.startswith("fresh"):
        reset = start + 1800
        later = [a for a in attempts if a > reset]
        line += ", first request %ss after the reset" % (later[0] - reset if later else "-")
    results[name] = line


def main(builds):
    start = int(time.time()) + 60
    for build in builds:
        for max_age in MAX_AGES:
            print("%s, -max-age %d, a call every %d s for %g simulated hour(s):"
                  % (build, max_age, PERIOD, HOURS), flush=True)
            results, threads = {}, []
            for i, (name, _) in enumerate(kinds(start, [start])):
                clock = [start]  # the simulated moment of the call under way
                script = kinds(start, clock)[i][1]
                work = tempfile.mkdtemp(prefix="zentor-bench-backoff-")
                t = threading.Thread(target=simulate, args=(build, max_age, name, script, start,
                                                            clock, work, results))
                t.start()
                threads.append(t)
            for t in threads:
                t.join()
            for name, _ in kinds(start, [start]):
                print("  " + results.get(name, name + ": failed"), flush=True)


if __name__ == "__main__":
    main(sys.argv[1:] or [os.path.join(os.path.dirname(__file__), "..", "build", "release")])
