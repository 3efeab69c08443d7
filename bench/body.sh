#!/usr/bin/env bash
# What a large answer costs: zentor-usage-testing fetching a 300-byte and a
# 1 MiB usage answer from a local plain-HTTP server, side by side in one
# hyperfine run with curl fetching the same two answers (the floor).
# Usage: bench/body.sh [build-dir]   (needs hyperfine, python3, curl)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/release"}
if [ ! -x "$build/zentor-usage-testing" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZENTOR_USAGE_TESTS=OFF >/dev/null
  cmake --build "$build" --target zentor-usage-testing >&2
fi
build=$(cd "$build" && pwd)

work=$(mktemp -d)
trap 'kill "${server:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
mkdir -p htdocs home/.zentor
echo '{"zentorAiOauth":{"accessToken":"bench-token","expiresAt":1}}' >home/.zentor/.credentials.json

# The small answer as the service sends it; the large one is the same
# answer with an ignored member that fills it to just under the 1 MiB bound,
# in one of two shapes: SHAPE=text (default) one long text, SHAPE=members
# many small members (about 30 bytes each, the parser's hardest case).
python3 - "${SHAPE:-text}" <<'PY'
import json, sys
answer = {"five_hour": {"utilization": 42.4, "resets_at": "2026-12-16T15:00:00.511+00:00"},
          "seven_day": {"utilization": 17.5, "resets_at": "2026-12-21T09:00:00Z"},
          "extra_usage": {"is_enabled": False, "monthly_limit": None, "used_credits": None}}
small = json.dumps(answer, separators=(",", ":"))
small += " " * (300 - len(small))
limit = (1 << 20) - 64
if sys.argv[1] == "members":
    entry = {"model": "m", "utilization": 12.5, "active": True}
    count = 1
    while len(json.dumps(dict(answer, notes=[entry] * count), separators=(",", ":"))) < limit:
        count *= 2
    while len(json.dumps(dict(answer, notes=[entry] * count), separators=(",", ":"))) > limit:
        count -= max(1, count // 64)
    large = json.dumps(dict(answer, notes=[entry] * count), separators=(",", ":"))
else:
    large = json.dumps(dict(answer, notes=""), separators=(",", ":"))
    large = large.replace('"notes":""', '"notes":"%s"' % ("usage note " * 100000)[:limit - len(large)])
open("htdocs/small", "w").write(small)
open("htdocs/large", "w").write(large)
PY

port=$((20000 + RANDOM % 20000))
python3 -m http.server --bind 127.0.0.1 --directory htdocs "$port" >/dev/null 2>&1 &
server=$!
for _ in $(seq 50); do
  curl -sf -o /dev/null "http://127.0.0.1:$port/small" && break
  sleep 0.1
done

export HOME="$work/home"
for size in small large; do
  ZENTOR_USAGE_TEST_ENDPOINT="http://127.0.0.1:$port/$size" "$build/zentor-usage-testing" |
    grep -q '"stale": false' || { echo "zentor-usage run on the $size answer failed" >&2; exit 1; }
done
echo "answers: $(wc -c <htdocs/small) and $(wc -c <htdocs/large) bytes (shape ${SHAPE:-text})"

# env runs in front of every command, so each side pays the same exec.
names=("zentor-usage 300 B" "zentor-usage 1 MiB" "curl 300 B" "curl 1 MiB")
cmds=()
for size in small large; do
  cmds+=("env ZENTOR_USAGE_TEST_ENDPOINT=http://127.0.0.1:$port/$size $build/zentor-usage-testing")
done
for size in small large; do
  cmds+=("env curl -sS -o /dev/null -H 'Authorization: Bearer bench-token' http://127.0.0.1:$port/$size")
done
# Short rounds, the commands rotated each time (see summary.py).
rounds=${ROUNDS:-8}
for round in $(seq 0 $((rounds - 1))); do
  args=()
  for k in 0 1 2 3; do
    i=$(((k + round) % 4))
    args+=(-n "${names[$i]}" "${cmds[$i]}")
  done
  hyperfine -N --warmup 3 --runs "${RUNS:-25}" --export-json "$work/round$round.json" \
    "${args[@]}" >/dev/null 2>&1
done
python3 "$root/bench/summary.py" pairs "$work"/round0.json $(seq -f "$work/round%g.json" 1 $((rounds - 1)))

for size in small large; do
  faults=$(env ZENTOR_USAGE_TEST_ENDPOINT="http://127.0.0.1:$port/$size" /usr/bin/time -v \
    "$build/zentor-usage-testing" 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident/ {rss=$2} /Minor/ {pf=$2} END {print rss " KiB peak RSS, " pf " page faults"}')
  echo "zentor-usage $size: $faults"
done
