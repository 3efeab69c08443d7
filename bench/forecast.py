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

With UNCAPPED=1 it also builds the same companion with the pace's cap taken
away (in BUILD/uncapped-pace, from the build's own sources, as committed
where they are a git tree) and prints the mean errors of both: what
capping the recent rate at the window's average does.

Usage: bench/forecast.py [build-dir]   (default build/release; needs faketime)
  SEEDS=1,2,3  DAYS=90  the histories made;  JOBS=3  the uncapped build's jobs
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


def make_cache(kind, seed, days, work):
    cache = os.path.join(work, "%s-%d" % (kind, seed))
    os.mkdir(cache, 0o700)
    history = os.path.join(cache, "history")
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make_histories.py"),
                    "--kind", kind, "--seed", str(seed), "--days", str(days), "--out", history],
                   check=True)
    os.chmod(history, 0o600)
    return cache


def back_test(status, cache):
    now = make_histories.DEFAULT_END + 60
    env = dict(os.environ, TZ="UTC", FAKETIME_DONT_FAKE_MONOTONIC="1")
    r = subprocess.run(["faketime", "-f", "@" + make_histories.iso(now).replace("T", " ")[:-1],
                        status, "-cache-dir", cache, "-history", "-format", "accuracy-json"],
                       env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.exit("%s -history -format accuracy-json failed (%d): %s" % (
            status, r.returncode, r.stderr.decode().strip()))
    return json.loads(r.stdout)


def uncapped_build(build):
    """The build's companion with the pace's cap taken away: the recent
    rate used as it is, even above the window's average."""
    where = os.path.join(build, "uncapped-pace")
    status = os.path.join(where, "build", "zentor-usage-status")
    if os.access(status, os.X_OK):
        return status
    shutil.rmtree(where, ignore_errors=True)
    os.makedirs(where)
    # The sources `build` was made from: committed ones where they are a
    # git tree.
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        source = next(line.split("=", 1)[1].strip() for line in f
                      if line.startswith("CMAKE_HOME_DIRECTORY:"))
    if subprocess.run(["git", "-C", source, "rev-parse"], stderr=subprocess.DEVNULL).returncode:
        shutil.copytree(source, os.path.join(where, "src"),
                        ignore=shutil.ignore_patterns("build*", ".git"))
    else:
        os.makedirs(os.path.join(where, "src"))
        archive = subprocess.run(["git", "-C", source, "archive", "HEAD"], check=True,
                                 stdout=subprocess.PIPE).stdout
        subprocess.run(["tar", "-x", "-C", os.path.join(where, "src")], input=archive, check=True)
    pace = os.path.join(where, "src", "src", "status", "history", "pace.cpp")
    text = open(pace).read()
    capped = "if (slower(lately, average)) rate = lately;"
    if capped not in text:
        sys.exit("the cap is no longer `%s` in pace.cpp: say here how to take it away" % capped)
    open(pace, "w").write(text.replace(capped, "rate = lately;\n    (void)slower;"))
    subprocess.run(["cmake", "-S", os.path.join(where, "src"), "-B", os.path.join(where, "build"),
                    "-DCMAKE_BUILD_TYPE=Release", "-DZENTOR_USAGE_TESTS=OFF"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", os.path.join(where, "build"), "-j",
                    os.environ.get("JOBS", "3"), "--target", "zentor-usage-status"], check=True,
                   stdout=sys.stderr)
    return status


def capped_table(results, uncapped, window, name):
    print("%s windows, each kind over its seeds: mean error of today's pace, capped at the "
          "window's average / the recent rate uncapped\n" % name)
    head = ["kind"] + ["at %d%%" % p for p in POINTS]
    row(head)
    print("|---|" + "---:|" * (len(head) - 1))
    for kind in make_histories.KINDS:
        cells = [kind]
        for p in POINTS:
            means = []
            for docs in (results, uncapped):
                total = n = 0
                for (k, _), doc in docs:
                    for point in doc[window].get("points", []):
                        if k == kind and point["at"] == p and point.get("mean_error") is not None:
                            total += point["mean_error"] * point["windows"]
                            n += point["windows"]
                means.append("%.1f" % (total / n) if n else "–")
            cells.append(" / ".join(means))
        row(cells)
    print()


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
    uncapped = uncapped_build(build) if os.environ.get("UNCAPPED") else None
    work = tempfile.mkdtemp()
    results, without_cap = [], []
    try:
        for kind in make_histories.KINDS:
            for seed in seeds:
                cache = make_cache(kind, seed, days, work)
                results.append(((kind, seed), back_test(status, cache)))
                if uncapped:
                    without_cap.append(((kind, seed), back_test(uncapped, cache)))
    finally:
        shutil.rmtree(work)
    print("%d days a history, seeds %s, ending %s\n" % (
        days, ",".join(map(str, seeds)), make_histories.iso(make_histories.DEFAULT_END)))
    for window, name in WINDOWS:
        table(results, window, name)
    for window, name in WINDOWS:
        pooled_table(results, window, name)
    if uncapped:
        for window, name in WINDOWS:
            capped_table(results, without_cap, window, name)

if __name__ == "__main__":
    main()
