#!/usr/bin/env bash
# Two builds side by side (for a change that must not cost anything): a
# full run of zentor-usage-testing against a local HTTP/2 server, a run
# without credentials, and a cached zentor-usage-status call, each old then
# new, in rotated rounds (see summary.py, which prints what new adds).
# Usage: bench/compare.sh OLD-build-dir NEW-build-dir
#        (release builds; needs hyperfine, nghttpd, openssl)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
for b in "$old" "$new"; do
  for p in zentor-usage zentor-usage-testing zentor-usage-status; do
    [ -x "$b/$p" ] || { echo "$b/$p missing: build it first" >&2; exit 2; }
  done
done

source "$root/bench/serve_usage.sh"
mkdir -p empty

names=() cmds=()
for side in old new; do
  b=${!side}
  # Same bytes first: the records may differ only in "fetched_at".
  "$b/zentor-usage-testing" | grep -v fetched_at >"$side.record"
  HOME="$work/empty" "$b/zentor-usage" | grep -v fetched_at >"$side.nocreds"
  "$b/zentor-usage-status" -cache-dir "$work/cache-$side" -program "$b/zentor-usage-testing" \
    -max-age 86400 >/dev/null
done
cmp old.record new.record && cmp old.nocreds new.nocreds && echo "records: same bytes"

for what in request nocreds status; do
  for side in old new; do
    b=${!side}
    names+=("$side: $what")
    case $what in
      request) cmds+=("$b/zentor-usage-testing") ;;
      nocreds) cmds+=("env HOME=$work/empty $b/zentor-usage") ;;
      status) cmds+=("$b/zentor-usage-status -cache-dir $work/cache-$side -max-age 86400") ;;
    esac
  done
done
rounds=${ROUNDS:-6}
n=${#names[@]}
for round in $(seq 0 $((rounds - 1))); do
  args=()
  # Rotate whole pairs so old and new of one kind stay neighbours.
  for k in $(seq 0 $((n / 2 - 1))); do
    i=$(((k + round) % (n / 2) * 2))
    args+=(-n "${names[$i]}" "${cmds[$i]}" -n "${names[$((i + 1))]}" "${cmds[$((i + 1))]}")
  done
  hyperfine -N --warmup 5 --runs "${RUNS:-30}" --export-json "$work/round$round.json" \
    "${args[@]}" >/dev/null 2>&1
done
python3 "$root/bench/summary.py" pairs "$work"/round0.json $(seq -f "$work/round%g.json" 1 $((rounds - 1)))
