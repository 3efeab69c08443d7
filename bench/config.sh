#!/usr/bin/env bash
# What reading the config file costs a cached zentor-usage-status call, in
# rotated rounds: the call with its options on the command line and no file
# (ZENTOR_USAGE_CONFIG empty), and the same options from a config file
# (target: within 5% of the first). Both run through env(1), which sets the
# variable.
# Usage: bench/config.sh [build-dir]   (needs hyperfine, python3)
set -euo pipefail
source "$(dirname "$0")/history_build.sh" "${1:-}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/stand-in" <<SH
#!/bin/sh
printf '{"five_hour": {"utilization": 42, "resets_at": "2099-01-01T00:00:00Z"}, "seven_day": {"utilization": 17, "resets_at": "2099-01-05T00:00:00Z"}, "extra_usage": {"enabled": false}, "fetched_at": "%s", "stale": false}\n' "\$(date -u +%Y-%m-%dT%H:%M:%SZ)"
SH
chmod +x "$work/stand-in"
# What a user shares between tmux, the bars, the timer and the live view.
options="-cache-dir $work/cache -max-age 86400 -warn 60 -crit 85 -notify-at 60,85,100 -colors warn=#904800,crit=#ac107c -format tmux"
printf '# shared by every integration\n%s\n' "$(echo "$options" | sed 's/ -/\n-/g')" >"$work/config"
status="$build/zentor-usage-status"
ZENTOR_USAGE_CONFIG= $status $options -program "$work/stand-in" | grep -q '42%' ||
  { echo "status call failed" >&2; exit 1; }
[ "$(ZENTOR_USAGE_CONFIG="$work/config" $status)" = "$(ZENTOR_USAGE_CONFIG= $status $options)" ] ||
  { echo "the file does not give what the command line gives" >&2; exit 1; }

names=("cached, options on the command line" "cached, options from the config file")
cmds=("env ZENTOR_USAGE_CONFIG= $status $options" "env ZENTOR_USAGE_CONFIG=$work/config $status")
rounds=${ROUNDS:-10}
for round in $(seq 0 $((rounds - 1))); do
  args=()
  for k in 0 1; do
    i=$(((k + round) % 2))
    args+=(-n "${names[$i]}" "${cmds[$i]}")
  done
  hyperfine -N --warmup 5 --runs "${RUNS:-50}" --export-json "$work/round$round.json" \
    "${args[@]}" >/dev/null 2>&1
done
python3 "$root/bench/summary.py" ratio "$work"/round0.json $(seq -f "$work/round%g.json" 1 $((rounds - 1)))
