#!/usr/bin/env bash
# What the history costs the calls that read it, side by side in one run of
# rotated rounds: a bare C program, a cached plain call (it never opens the
# history; target within 1.5x the bare program), a cached json call with its
# pace read from 90 days of dense history (target within 2x), and
# -history -format svg -days 90 (target under 50 ms), the back-test of the
# whole history, -history -format accuracy, the json call without the
# session cost the request keeps, learning it from 28 days, a cached json
# call whose seven-day pace is the week's (the profile the filling call
# learned, chosen by hand; target within 2x), and -history -format heatmap
# -days 90 (target well under 50 ms).
# BASELINE=other-build-dir adds that build's cached plain and json calls (on
# a cache of its own, with the same history), to compare.
# Usage: bench/history.sh [build-dir]   (needs hyperfine, cc, python3)
set -euo pipefail

source "$(dirname "$0")/history_build.sh" "${1:-}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'int main(void) { return 0; }\n' >"$work/bare.c"
cc -O2 -o "$work/bare" "$work/bare.c"

# 90 days ending now: a new figure every 2 minutes for the last 8 days (more
# often than a window's figure can change at full speed), one an hour before.
mkdir -m 700 "$work/cache"
python3 "$root/bench/make_history.py" "$work/cache/history" 90 120
echo "history: $(wc -l <"$work/cache/history") lines, $(wc -c <"$work/cache/history") bytes" >&2

# A stand-in child fills the cache once with the figures the history ends
# with; -max-age keeps it current for the whole run.
last=$(tail -n 1 "$work/cache/history")
cat >"$work/stand-in" <<SH
#!/bin/sh
python3 - "\$(date -u +%Y-%m-%dT%H:%M:%SZ)" <<'PY'
import json, sys
s = json.loads('''$last''')
print(json.dumps({"five_hour": s["five_hour"], "seven_day": s["seven_day"],
                  "extra_usage": {"enabled": False}, "fetched_at": sys.argv[1], "stale": False}))
PY
SH
chmod +x "$work/stand-in"
status="$build/zentor-usage-status -cache-dir $work/cache -max-age 86400"
$status -program "$work/stand-in" -format json | grep -q '"projected": [0-9]' ||
  { echo "status call failed" >&2; exit 1; }

# The request above made the ranges of the pace (pace_errors) from the
# history, so the json call reads them as well.
if $status -format json | grep -q '"projected_low": [0-9]'; then
  echo "the json call's pace has its range" >&2
fi
# The same cache without the session cost its request kept: a call then
# learns the sessions left from 28 days of the history.
cp -a "$work/cache" "$work/unkept"
rm -f "$work/unkept/session_cost"

# The same history in a second cache whose seven-day window takes the
# week's pace.
cp -a "$work/cache" "$work/week-cache"
sed -i 's/"seven_day_pace_from": "recent"/"seven_day_pace_from": "week"/' "$work/week-cache/week_profile"
week="$build/zentor-usage-status -cache-dir $work/week-cache -max-age 86400"
$week -format json | grep -q '"pace_from": "week"' || { echo "week pace call failed" >&2; exit 1; }

names=("bare C program" "status, cached, plain" "status, cached, json with pace"
       "status -history -format svg -days 90" "status -history -format accuracy"
       "status, cached, json, no kept session cost"
       "status, cached, json with the week's pace" "status -history -format heatmap -days 90")
# -history takes none of the status's own options (-max-age).
cmds=("$work/bare" "$status" "$status -format json"
      "$build/zentor-usage-status -cache-dir $work/cache -history -format svg -days 90"
      "$build/zentor-usage-status -cache-dir $work/cache -history -format accuracy"
      "$build/zentor-usage-status -cache-dir $work/unkept -max-age 86400 -format json"
      "$week -format json"
      "$build/zentor-usage-status -cache-dir $work/cache -history -format heatmap -days 90")
if [ -n "${BASELINE:-}" ]; then
  # A cache of its own, on the same history: the two builds' caches may be
  # of different versions.
  mkdir -m 700 "$work/baseline-cache"
  cp -p "$work/cache/history" "$work/baseline-cache/history"
  baseline="$(cd "$BASELINE" && pwd)/zentor-usage-status -cache-dir $work/baseline-cache -max-age 86400"
  $baseline -program "$work/stand-in" -format json | grep -q '"projected": [0-9]' ||
    { echo "baseline status call failed" >&2; exit 1; }
  names+=("baseline build, cached, plain" "baseline build, cached, json with pace")
  cmds+=("$baseline" "$baseline -format json")
fi
count=${#names[@]}
rounds=${ROUNDS:-10}
for round in $(seq 0 $((rounds - 1))); do
  args=()
  for k in $(seq 0 $((count - 1))); do
    i=$(((k + round) % count))
    args+=(-n "${names[$i]}" "${cmds[$i]}")
  done
  hyperfine -N --warmup 5 --runs "${RUNS:-30}" --export-json "$work/round$round.json" \
    "${args[@]}" >/dev/null 2>&1
done
python3 "$root/bench/summary.py" ratio "$work"/round0.json $(seq -f "$work/round%g.json" 1 $((rounds - 1)))
