"""Pools hyperfine JSON exports by command and prints mean, median, minimum
and processor time of each; then, with `ratio`, each command's median over
the first command's, or with `pairs`, what the second command of each pair
adds to the first's median.

The benchmarks run hyperfine in several short rounds, the commands in a
different order each time, so a load that comes and goes on the machine
falls on all of them alike; the median then shrugs off the runs it slowed.

usage: summary.py ratio|pairs EXPORT.json...
"""
import json
import statistics
import sys

mode = sys.argv[1]
pooled = {}
for path in sys.argv[2:]:
    for r in json.load(open(path))["results"]:
        p = pooled.setdefault(r["command"], {"times": [], "cpu": 0.0})
        p["times"] += r["times"]
        p["cpu"] += (r["user"] + r["system"]) * len(r["times"])

names = list(pooled)
median = {n: statistics.median(pooled[n]["times"]) * 1000 for n in names}
print("| command | runs | mean [ms] | median [ms] | min [ms] | user+sys [ms] |")
print("|---|---:|---:|---:|---:|---:|")
for n in names:
    t = pooled[n]["times"]
    print("| %s | %d | %.2f ± %.2f | %.2f | %.2f | %.2f |" % (
        n, len(t), statistics.mean(t) * 1000, statistics.stdev(t) * 1000, median[n],
        min(t) * 1000, pooled[n]["cpu"] / len(t) * 1000))
if mode == "ratio":
    for n in names[1:]:
        print("%s: %.3f x %s (medians)" % (n, median[n] / median[names[0]], names[0]))
else:
    for first, second in zip(names[::2], names[1::2]):
        print("%s adds %.2f ms over %s (medians)" % (second, median[second] - median[first],
                                                     first))
