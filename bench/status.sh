#!/usr/bin/env bash
# Measures zentor-usage-status: (1) side by side in one hyperfine run, a call
# that needs no request, the same call with -notify and nothing to announce,
# `zentor-usage -h` and a bare C program (target: both within 1.5x the bare
# program); (2) the requests a local HTTPS server sees
# when 50 callers poll every 200 ms for 10 s with -max-age 2 (target: <= 6).
# Usage: bench/status.sh [build-dir]   (needs hyperfine, cc, python3, openssl)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/release"}
if [ ! -x "$build/zentor-usage-status" ] || [ ! -x "$build/zentor-usage-testing" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZENTOR_USAGE_TESTS=OFF >/dev/null
  cmake --build "$build" --target zentor-usage zentor-usage-testing zentor-usage-status >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'int main(void) { return 0; }\n' >"$work/bare.c"
cc -O2 -o "$work/bare" "$work/bare.c"

# A cache filled once by a stand-in child; -max-age keeps it current for
# the whole run, so every timed call reads the cache and prints.
cat >"$work/stand-in" <<SH
#!/bin/sh
printf '{"five_hour": {"utilization": 42, "resets_at": "2099-01-01T00:00:00Z"}, "seven_day": {"utilization": 17, "resets_at": "2099-01-05T00:00:00Z"}, "extra_usage": {"enabled": false}, "fetched_at": "%s", "stale": false}\n' "\$(date -u +%Y-%m-%dT%H:%M:%SZ)"
SH
chmod +x "$work/stand-in"
status=("$build/zentor-usage-status" -cache-dir "$work/cache" -max-age 86400)
"${status[@]}" -program "$work/stand-in" | grep -q '42%' || { echo "status call failed" >&2; exit 1; }
# The first call with -notify records the figures as announced; after it a
# -notify call has nothing to claim. A notifier that leaves a mark proves it.
printf '#!/bin/sh\ntouch "%s"\n' "$work/notified" >"$work/notifier"
chmod +x "$work/notifier"
notify=("${status[@]}" -notify -notify-command "$work/notifier")
"${notify[@]}" >/dev/null

hyperfine -N --warmup 20 --runs "${RUNS:-300}" --export-markdown "$work/times.md" \
  -n "status, cached" "${status[*]}" \
  -n "status, cached, -notify" "${notify[*]}" \
  -n "zentor-usage -h" "$build/zentor-usage -h" \
  -n "bare C program" "$work/bare"
cat "$work/times.md"
[ ! -e "$work/notified" ] || { echo "a -notify call sent a notice" >&2; exit 1; }

python3 "$root/bench/status_poll.py" "$build"
