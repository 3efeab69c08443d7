#!/usr/bin/env bash
# What a huge history of another making costs a call: a sparse file of
# SIZE (default 1G) holding our header and then no line break at all.
# Measured for a cached json call (it reads the history for its pace),
# -history -days 400, and a -refresh call that appends and so compacts
# (the file is made again before each run): wall time with hyperfine, peak
# memory and elapsed time with /usr/bin/time -v. Targets: each within 1 s
# and 32 MiB.
# BASELINE=other-build-dir also times that build's calls once.
# Usage: bench/history_garbage.sh [build-dir]   (needs hyperfine, python3, truncate)
set -euo pipefail

source "$(dirname "$0")/history_build.sh" "${1:-}"
size=${SIZE:-1G}

work=$(mktemp -d /tmp/zentor-garbage-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/cache"
history="$work/cache/history"

# A stand-in child prints a fresh record with the time of the call.
cat >"$work/stand-in" <<'SH'
#!/bin/sh
now=$(date -u +%Y-%m-%dT%H:%M:%SZ)
printf '{"five_hour": {"utilization": 42, "resets_at": "%s"}, "seven_day": {"utilization": 17, "resets_at": "%s"}, "extra_usage": {"enabled": false}, "fetched_at": "%s", "stale": false}\n' \
  "$(date -u -d '+2 hours' +%Y-%m-%dT%H:%M:%SZ)" "$(date -u -d '+4 days' +%Y-%m-%dT%H:%M:%SZ)" "$now"
SH
chmod +x "$work/stand-in"
cat >"$work/garbage" <<SH
#!/bin/sh
printf '{"format": "zentor-usage-status history", "version": 1}\\n' >"$history"
truncate -s $size "$history"
SH
chmod +x "$work/garbage"
status="$build/zentor-usage-status -cache-dir $work/cache -program $work/stand-in"
"$work/garbage"
$status -format json >/dev/null  # a current cache; the history is compacted
"$work/garbage"
echo "history: $(du -h --apparent-size "$history" | cut -f1) apparent, $(du -h "$history" | cut -f1) on disk" >&2

names=("cached json (pace)" "history csv, 400 days" "refresh json (append, compaction)")
cmds=("$status -max-age 86400 -format json" "$status -history -days 400"
      "$status -refresh -format json")
measure() {  # name, command...
  "$work/garbage"
  /usr/bin/time -v "${@:2}" >/dev/null 2>"$work/time" || true
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")
  elapsed=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time")
  printf '%-44s peak RSS %7d KiB, elapsed %s\n' "$1" "$rss" "$elapsed"
}
for i in 0 1 2; do
  measure "${names[$i]}" ${cmds[$i]}
  # BASELINE=other-build-dir: the same call of that build, once (slow
  # builds take minutes a GiB; use a smaller SIZE).
  if [ -n "${BASELINE:-}" ]; then
    measure "baseline: ${names[$i]}" ${cmds[$i]/$build/$(cd "$BASELINE" && pwd)}
  fi
done
hyperfine -N --warmup 2 --runs "${RUNS:-20}" --prepare "$work/garbage" \
  -n "${names[0]}" "${cmds[0]}" -n "${names[1]}" "${cmds[1]}" -n "${names[2]}" "${cmds[2]}"
