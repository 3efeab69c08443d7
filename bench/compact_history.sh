#!/usr/bin/env bash
# One compaction of a 400-day history at one sample a minute (five-hour
# windows back to back, weeks too: about 100 MB): the lines and bytes it
# keeps, how old its oldest sample is, and the call's time and memory.
# BASELINE=build-dir compacts the same file with another build too.
#
# Usage: bench/compact_history.sh [build-dir]   (needs python3, GNU time)
set -euo pipefail
source "$(dirname "$0")/history_build.sh" "${1:-}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now=$(date +%s)
python3 - "$work/history" "$now" <<'PY'
import sys, time
path, now = sys.argv[1], int(sys.argv[2])
iso = lambda t: time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t))
with open(path, "w") as f:
    f.write('{"format": "zentor-usage-status history", "version": 1}\n')
    out = []
    for t in range(now - 400 * 86400 + 4 * 3600, now - 60, 60):
        out.append('{"fetched_at": "%s", "five_hour": {"utilization": %d, "resets_at": "%s"}, '
                   '"seven_day": {"utilization": %d, "resets_at": "%s"}}\n'
                   % (iso(t), t % 18000 // 180, iso((t // 18000 + 1) * 18000),
                      t % 604800 // 6048, iso((t // 604800 + 1) * 604800)))
        if len(out) > 10000:
            f.writelines(out)
            out = []
    f.writelines(out)
PY
echo "before: $(wc -l <"$work/history") lines, $(wc -c <"$work/history") bytes"
five=$(date -u -d @$(((now / 18000 + 1) * 18000)) +%Y-%m-%dT%H:%M:%SZ)
week=$(date -u -d @$(((now / 604800 + 1) * 604800)) +%Y-%m-%dT%H:%M:%SZ)
cat >"$work/stand-in" <<SH
#!/bin/sh
printf '{"five_hour": {"utilization": 77, "resets_at": "$five"}, "seven_day": {"utilization": 33, "resets_at": "$week"}, "extra_usage": {"enabled": false}, "fetched_at": "%s", "stale": false}\\n' "\$(date -u +%Y-%m-%dT%H:%M:%SZ)"
SH
chmod +x "$work/stand-in"
for b in "$build" ${BASELINE:+"$(cd "$BASELINE" && pwd)"}; do
  rm -rf "$work/cache" && mkdir -m 700 "$work/cache" && cp "$work/history" "$work/cache/history"
  /usr/bin/time -o "$work/time" -f "%e s, %M KB at most" "$b/zentor-usage-status" \
    -cache-dir "$work/cache" -program "$work/stand-in" -refresh -timeout 30000 >/dev/null
  oldest=$(sed -n 2p "$work/cache/history" | sed 's/^{"fetched_at": "\([^"]*\)".*/\1/')
  echo "$b: $(wc -l <"$work/cache/history") lines, $(wc -c <"$work/cache/history") bytes," \
    "oldest $(( (now - $(date -u -d "$oldest" +%s)) / 86400 )) days old; $(cat "$work/time")"
done
