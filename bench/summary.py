"""Prints a hyperfine JSON export as a table with the median beside the mean
(the median shrugs off the odd run slowed by other work on the machine) and
the processor time, and
what the second command of each pair adds over the first."""
import json
import statistics
import sys

results = json.load(open(sys.argv[1]))["results"]
print("| command | mean [ms] | median [ms] | min [ms] | user+sys [ms] |")
print("|---|---:|---:|---:|---:|")
medians = {}
for r in results:
    median = statistics.median(r["times"]) * 1000
    medians[r["command"]] = median
    print("| %s | %.1f ± %.1f | %.1f | %.1f | %.1f |" % (
        r["command"], r["mean"] * 1000, r["stddev"] * 1000, median, r["min"] * 1000,
        (r["user"] + r["system"]) * 1000))
for first, second in zip(results[::2], results[1::2]):
    print("%s adds %.1f ms (median) over %s" % (second["command"],
          medians[second["command"]] - medians[first["command"]], first["command"]))
