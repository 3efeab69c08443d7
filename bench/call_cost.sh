#!/usr/bin/env bash
# What a cached zentor-usage-status call costs in two builds, counted rather
# than timed, so that a loaded machine cannot blur it: the instructions it
# runs (valgrind's callgrind, the dynamic loader included) and the system
# calls it makes (strace: their names and the files opened, each build's
# list compared, a difference printed on standard error).
# Each build gets a cache of its own holding the same 90 days of dense
# history (bench/make_history.py) and the figures it ends with.
# CALLS lists the calls as their options, one per line (default: the plain
# form, json, and tmux with -pace).
# Usage: bench/call_cost.sh OLD-build NEW-build   (needs valgrind, strace, python3)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$root/bench/make_history.py" "$work/history" 90 120
last=$(tail -n 1 "$work/history")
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
for side in old new; do
  mkdir -m 700 "$work/cache-$side"
  cp "$work/history" "$work/cache-$side/history"
  "${!side}/zentor-usage-status" -cache-dir "$work/cache-$side" -max-age 86400 \
    -program "$work/stand-in" >/dev/null
done

calls=${CALLS:-$'-format plain\n-format json\n-format tmux -pace'}
printf '| call | old: instructions | new: instructions | new/old | old: system calls | new: system calls |\n'
printf '|---|---:|---:|---:|---:|---:|\n'
while IFS= read -r call; do
  declare -A ins=() sys=()
  for side in old new; do
    # shellcheck disable=SC2086  # the call's options are words
    argv=("${!side}/zentor-usage-status" -cache-dir "$work/cache-$side" -max-age 86400 $call)
    ins[$side]=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "${argv[@]}" \
      2>&1 >/dev/null </dev/null | sed -n 's/.*Collected : //p')
    strace -o "$work/trace-$side" "${argv[@]}" >/dev/null </dev/null
    # Each call's name, and the path of each file opened (its cache's name
    # made the same).
    sed -E -e '1d' -e "s|cache-$side|CACHE|g" \
      -e 's/^(openat|open)\([^"]*("[^"]*").*/\1 \2/; t' -e 's/^([a-z0-9_]+)\(.*/\1/' \
      "$work/trace-$side" >"$work/calls-$side"
    sys[$side]=$(wc -l <"$work/calls-$side")
  done
  printf '| `%s` | %s | %s | %.3f | %s | %s |\n' "$call" "${ins[old]}" "${ins[new]}" \
    "$(echo "${ins[new]} / ${ins[old]}" | bc -l)" "${sys[old]}" "${sys[new]}"
  if ! diff -q "$work/calls-old" "$work/calls-new" >/dev/null; then
    echo "system calls of '$call', old < new >:" >&2
    diff "$work/calls-old" "$work/calls-new" | sed 's/^/    /' >&2 || true
  fi
done <<<"$calls"
