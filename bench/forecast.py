#!/usr/bin/env python3
"""How right the pace is on the generated histories: for each kind of
bench/make_histories.py and each seed, the companion's own back-test
(`zentor-usage-status -history -format accuracy-json`) on that history, run
under faketime a minute after the history's last instant and with TZ=UTC
(the generator's day), so the same build prints the same table at any hour.

Prints a markdown table per window kind: per history, the windows
replayed, the mean and 90th-percentile error of today's pace at 25%, 50%
and 75% of the window, the same of the week profile's pace (a dash where
the back-test has none), and how often the 10-90 range held the final
figure (of how many windows it could be checked on); then the same per kind
over its seeds, and the range's coverage over all. Errors are absolute, in
points of the window's figure.

Usage: bench/forecast.py [build-dir]   (default build/release; needs faketime)
  SEEDS=1,2,3  DAYS=90  the histories made
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import make_histories  # noqa: E402

WINDOWS = (("five_hour", "5-hour"), ("seven_day", "7-day"))
POINTS = (25, 50, 75)


def back_test(status, kind, seed, days, work):
    cache = os.path.join(work, "%s-%d" % (kind, seed))
    os.mkdir(cache, 0o700)
    history = os.path.join(cache, "history")
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make_histories.py"),
                    "--kind", kind, "--seed", str(seed), "--days", str(days), "--out", history],
                   check=True)
    os.chmod(history, 0o600)
    now = make_histories.DEFAULT_END + 60
    env = dict(os.environ, TZ="UTC", FAKETIME_DONT_FAKE_MONOTONIC="1")
    r = subprocess.run(["faketime", "-f", "@" + make_histories.iso(now).replace("T", " ")[:-1],
                        status, "-cache-dir", cache, "-history", "-format", "accuracy-json"],
                       env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.exit("%s -history -format accuracy-json failed (%d): %s" % (
            status, r.returncode, r.stderr.decode().strip()))
    return json.loads(r.stdout)


def figure(value, digits=1):
    return "–" if value is None else "%.*f" % (digits, value)


def error_cells(point, prefix):
    if point is None:
        return "–"
    return "%s / %s" % (figure(point.get(prefix + "mean_error")),
                        figure(point.get(prefix + "p90_error")))


def coverage_cell(point):
    # range_windows: the windows it was checked on.
    if point is None or point.get("range_coverage") is None:
        return "–"
    return "%.0f%% of %d" % (100 * point["range_coverage"], point.get("range_windows", 0))


def row(cells):
    print("| " + " | ".join(cells) + " |")


def table(results, window, name):
    print("%s windows: mean / 90th-percentile error in points, and how often the 10-90 "
          "range held the final figure\n" % name)
    head = ["history", "windows"] + ["pace at %d%%" % p for p in POINTS]
    head += ["week at %d%%" % p for p in POINTS] + ["range at %d%%" % p for p in POINTS]
    row(head)
    print("|---|" + "---:|" * (len(head) - 1))
    for (kind, seed), doc in results:
        w = doc[window]
        at = {p["at"]: p for p in w.get("points", [])}
        row(["%s %d" % (kind, seed), str(w.get("windows", 0))] +
            [error_cells(at.get(p), "") for p in POINTS] +
            [error_cells(at.get(p), "week_") for p in POINTS] +
            [coverage_cell(at.get(p)) for p in POINTS])
    print()


def pooled_table(results, window, name):
    """Each kind over its seeds: the mean errors weighted by the windows
    replayed at the point, the range's coverage by the windows checked."""
    print("%s windows, each kind over its seeds: mean error in points, and how often the "
          "range held\n" % name)
    head = ["kind", "windows"] + ["pace at %d%%" % p for p in POINTS]
    head += ["week at %d%%" % p for p in POINTS] + ["range at %d%%" % p for p in POINTS]
    row(head)
    print("|---|" + "---:|" * (len(head) - 1))
    held_all = checked_all = 0
    for kind in make_histories.KINDS:
        docs = [doc[window] for (k, _), doc in results if k == kind]
        sums = {}
        for w in docs:
            for p in w.get("points", []):
                for member, weight in (("mean_error", "windows"), ("week_mean_error", "windows"),
                                       ("range_coverage", "range_windows")):
                    if p.get(member) is not None and p.get(weight):
                        total, n = sums.get((member, p["at"]), (0.0, 0))
                        sums[(member, p["at"])] = (total + p[member] * p[weight],
                                                   n + p[weight])

        def mean(member, at, scale=1.0, digits=1):
            total, n = sums.get((member, at), (0.0, 0))
            return "–" if n == 0 else "%.*f" % (digits, scale * total / n)

        for p in POINTS:
            held, checked = sums.get(("range_coverage", p), (0.0, 0))
            held_all, checked_all = held_all + held, checked_all + checked
        row([kind, str(sum(w.get("windows", 0) for w in docs))] +
            [mean("mean_error", p) for p in POINTS] +
            [mean("week_mean_error", p) for p in POINTS] +
            ["%s%% of %d" % (mean("range_coverage", p, 100, 0), sums[("range_coverage", p)][1])
             if ("range_coverage", p) in sums else "–" for p in POINTS])
    if checked_all:
        print("\nthe range held the final figure in %.0f%% of %d checks\n" % (
            100 * held_all / checked_all, checked_all))
    else:
        print("\ntoo few windows for a range in every history\n")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release")
    status = os.path.abspath(os.path.join(build, "zentor-usage-status"))
    if not os.access(status, os.X_OK):
        sys.exit("no %s: build it first (cmake --build %s --target zentor-usage-status)"
                 % (status, build))
    if not shutil.which("faketime"):
        sys.exit("faketime is needed")
    seeds = [int(s) for s in os.environ.get("SEEDS", "1,2,3").split(",")]
    days = int(os.environ.get("DAYS", "90"))
    work = tempfile.mkdtemp()
    try:
        results = [((kind, seed), back_test(status, kind, seed, days, work))
                   for kind in make_histories.KINDS for seed in seeds]
    finally:
        shutil.rmtree(work)
    print("%d days a history, seeds %s, ending %s\n" % (
        days, ",".join(map(str, seeds)), make_histories.iso(make_histories.DEFAULT_END)))
    for window, name in WINDOWS:
        table(results, window, name)
    for window, name in WINDOWS:
        pooled_table(results, window, name)


if __name__ == "__main__":
    main()
