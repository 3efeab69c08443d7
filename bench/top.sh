#!/usr/bin/env bash
# Measures zentor-usage-top idle in tmux, beside a cached zentor-usage-status
# call: CPU over 60 s with no key and nothing new (target under 1% of one
# core), how often it wakes (target at most once a second) and its peak
# resident memory (target under 8 MiB), with /usr/bin/time -v.
# Usage: bench/top.sh [build-dir]   (needs tmux, strace, /usr/bin/time)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/release"}
if [ ! -x "$build/zentor-usage-top" ] || [ ! -x "$build/zentor-usage-status" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZENTOR_USAGE_TESTS=OFF >/dev/null
  cmake --build "$build" --target zentor-usage-status zentor-usage-top >&2
fi
idle=${IDLE_SECONDS:-60}

work=$(mktemp -d)
sock="$work/tmux"
trap 'tmux -S "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

# A cache filled once by a stand-in child; -max-age keeps it current for
# the whole run, so every second's turn reads the cache and asks nothing.
cat >"$work/stand-in" <<SH
#!/bin/sh
printf '{"five_hour": {"utilization": 42, "resets_at": "2099-01-01T00:00:00Z"}, "seven_day": {"utilization": 17, "resets_at": "2099-01-05T00:00:00Z"}, "extra_usage": {"enabled": false}, "fetched_at": "%s", "stale": false}\n' "\$(date -u +%Y-%m-%dT%H:%M:%SZ)"
SH
chmod +x "$work/stand-in"
status=("$build/zentor-usage-status" -cache-dir "$work/cache" -max-age 86400)
"${status[@]}" -program "$work/stand-in" | grep -q '42%' || { echo "status call failed" >&2; exit 1; }

/usr/bin/time -v -o "$work/status.time" "${status[@]}" >/dev/null
echo "cached zentor-usage-status call: peak RSS $(awk -F': ' '/Maximum resident/ {print $2}' "$work/status.time") KiB"

top="$build/zentor-usage-top -cache-dir $work/cache -max-age 86400"
tmux -S "$sock" -f /dev/null new-session -d -s b -x 100 -y 30
tmux -S "$sock" set -g remain-on-exit on
tmux -S "$sock" respawn-pane -k -t b \
  "env LC_ALL=C.UTF-8 TERM=tmux-256color /usr/bin/time -v -o $work/top.time $top"
for _ in $(seq 100); do
  tmux -S "$sock" capture-pane -p -t b | grep -q '42% used' && break
  sleep 0.1
done
pid=$(pgrep -P "$(tmux -S "$sock" display -p -t b '#{pane_pid}')" -x zentor-usage-to || true)
[ -n "$pid" ] || pid=$(pgrep -f "^$build/zentor-usage-top -cache-dir $work/cache" | head -1)

ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
# The waits for a key over 10 s of the idle minute, counted by strace.
strace -f -p "$pid" -o "$work/wakes" -e trace=poll,ppoll,select,pselect6 &
tracer=$!
sleep 10
kill -INT "$tracer"
wait "$tracer" 2>/dev/null || true
sleep $((idle - 10))
after=$(ticks)
# A wait that blocks has a timeout; one of 0 only looks.
wakes=$(grep -c -E '^[0-9]+ +(poll|ppoll|select|pselect6)\(.*, [1-9][0-9]*\) ' "$work/wakes" || true)
looks=$(grep -c -E '^[0-9]+ +(poll|ppoll|select|pselect6)\(.*, 0\) ' "$work/wakes" || true)
tmux -S "$sock" send-keys -t b q
for _ in $(seq 100); do
  [ -s "$work/top.time" ] && grep -q 'Exit status' "$work/top.time" && break
  sleep 0.1
done
awk -v b="$before" -v a="$after" -v hz="$hz" -v s="$idle" \
  'BEGIN { printf "zentor-usage-top idle: %.2f s of CPU in %d s, %.2f%% of one core\n", (a - b) / hz, s, 100 * (a - b) / hz / s }'
echo "zentor-usage-top: $wakes waits for a key in 10 s, $looks polls that do not wait"
echo "zentor-usage-top: peak RSS $(awk -F': ' '/Maximum resident/ {print $2}' "$work/top.time") KiB"
