"""50 callers poll zentor-usage-status every 200 ms for 10 s with -max-age 2
against the tests' local HTTPS server; prints how many requests it saw."""

import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import HttpsServer, json_reply, pki  # noqa: E402

CALLERS, PERIOD, DURATION = 50, 0.2, 10.0


def main(build):
    work = tempfile.mkdtemp(prefix="zentor-bench-")
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".zentor"))
    with open(os.path.join(home, ".zentor", ".credentials.json"), "w") as f:
        f.write('{"zentorAiOauth": {"accessToken": "bench-token", "expiresAt": 1}}')
    reset = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + 7200))
    srv = HttpsServer(json_reply({"five_hour": {"utilization": 42, "resets_at": reset},
                                  "seven_day": {"utilization": 17, "resets_at": reset}}))
    env = {"HOME": home, "PATH": "/usr/bin:/bin", "ZENTOR_USAGE_TEST_ENDPOINT": srv.url,
           "ZENTOR_USAGE_TEST_CA_FILE": pki().ca_cert}
    argv = [os.path.join(build, "zentor-usage-status"), "-cache-dir", os.path.join(work, "cache"),
            "-program", os.path.join(build, "zentor-usage-testing"), "-max-age", "2"]
    calls, failures = [0], [0]
    lock = threading.Lock()
    end = time.monotonic() + DURATION

    def poll():
        while time.monotonic() < end:
            r = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=30)
            with lock:
                calls[0] += 1
                if r.returncode != 0 or b"42%" not in r.stdout:
                    failures[0] += 1
            time.sleep(PERIOD)

    threads = [threading.Thread(target=poll) for _ in range(CALLERS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    srv.close()
    arrivals = [req.when for req in srv.recorded()]
    gaps = [b - a for a, b in zip(arrivals, arrivals[1:])]
    print("%d callers, every %.0f ms for %.0f s, -max-age 2: %d calls, %d without figures, "
          "%d requests seen by the server (target <= 6), closest two %s apart (target >= 2 s)"
          % (CALLERS, PERIOD * 1000, DURATION, calls[0], failures[0], len(arrivals),
             "%.3f s" % min(gaps) if gaps else "none"))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..",
                                                            "build", "release"))
