#!/usr/bin/env bash
# What a history keeps through calls under a wrong clock: a 12-day history
# just under its compaction size, one sample a minute, then CALLS calls
# (default 3) with the clock OFFSET away (default +400d and -400d, by
# faketime), then two with the right clock. Prints how many of the
# history's own samples are left after each, and after five right calls.
#
# Usage: bench/wrong_clock.sh [build-dir]   (needs faketime, python3)
set -euo pipefail
source "$(dirname "$0")/history_build.sh" "${1:-}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now=$(date +%s)

# The service's resets are right whatever the caller's clock says: the
# stand-in child takes them from the true time at the start, and its
# fetched_at from the (faked) clock. Each call a new figure, so each is
# written.
five=$(date -u -d @$(((now / 18000 + 1) * 18000)) +%Y-%m-%dT%H:%M:%SZ)
week=$(date -u -d @$(((now / 604800 + 1) * 604800)) +%Y-%m-%dT%H:%M:%SZ)
cat >"$work/stand-in" <<SH
#!/bin/sh
n=\$(cat "$work/calls" 2>/dev/null || echo 0); echo \$((n + 1)) >"$work/calls"
printf '{"five_hour": {"utilization": %d, "resets_at": "%s"}, "seven_day": {"utilization": 20, "resets_at": "%s"}, "extra_usage": {"enabled": false}, "fetched_at": "%s", "stale": false}\\n' \\
  \$((50 + n % 50)) "$five" "$week" "\$(date -u +%Y-%m-%dT%H:%M:%SZ)"
SH
chmod +x "$work/stand-in"

make_history() {
  python3 - "$1" "$now" <<'PY'
import json, sys, time
path, now = sys.argv[1], int(sys.argv[2])
iso = lambda t: time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t))
lines = []
size = len(json.dumps({"format": "zentor-usage-status history", "version": 1})) + 1
t = now - 120
while True:
    five = (t // 18000 + 1) * 18000
    line = json.dumps({"fetched_at": iso(t),
                       "five_hour": {"utilization": t % 18000 // 180, "resets_at": iso(five)},
                       "seven_day": {"utilization": t % 604800 // 6048,
                                     "resets_at": iso((t // 604800 + 1) * 604800)}}) + "\n"
    if size + len(line) + 400 > 2 << 20:
        break
    size += len(line)
    lines.append(line)
    t -= 60
with open(path, "w") as f:
    f.write(json.dumps({"format": "zentor-usage-status history", "version": 1}) + "\n")
    f.writelines(reversed(lines))
PY
}

# The history's own samples: fetched before the calls.
own() { python3 - "$1" "$now" <<'PY'
import json, sys, calendar, time
n = 0
for line in open(sys.argv[1]).readlines()[1:]:
    try:
        t = calendar.timegm(time.strptime(json.loads(line)["fetched_at"][:19], "%Y-%m-%dT%H:%M:%S"))
    except Exception:
        continue
    n += t < int(sys.argv[2]) - 60
print(n)
PY
}

calls=${CALLS:-3}
for offset in ${OFFSET:-+400d -400d}; do
  rm -rf "$work/cache" && mkdir -m 700 "$work/cache"
  make_history "$work/cache/history"
  before=$(own "$work/cache/history")
  status="$build/zentor-usage-status -cache-dir $work/cache -program $work/stand-in -refresh -timeout 30000"
  for _ in $(seq "$calls"); do faketime -f "$offset" $status >/dev/null || true; done
  wrong=$(own "$work/cache/history")
  for _ in 1 2; do $status >/dev/null || true; done
  echo "$calls calls at $offset then 2 right: $before samples before, $wrong after the wrong calls, $(own "$work/cache/history") after the right ones"
done
# The same calls with the right clock throughout.
rm -rf "$work/cache" && mkdir -m 700 "$work/cache"
make_history "$work/cache/history"
before=$(own "$work/cache/history")
for _ in $(seq $((calls + 2))); do
  $build/zentor-usage-status -cache-dir "$work/cache" -program "$work/stand-in" -refresh -timeout 30000 >/dev/null || true
done
echo "$((calls + 2)) calls with the right clock: $before samples before, $(own "$work/cache/history") after"
