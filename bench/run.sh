#!/usr/bin/env bash
# Times one end-to-end run of zentor-usage against a local HTTP/2 server next
# to curl making the same request, and reports peak memory of each.
# Usage: bench/run.sh [build-dir]   (needs hyperfine, nghttpd, openssl, curl)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/release"}
if [ ! -x "$build/zentor-usage-testing" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZENTOR_USAGE_TESTS=OFF >/dev/null
  cmake --build "$build" --target zentor-usage-testing >&2
fi

source "$root/bench/serve_usage.sh"
curl_cmd="curl -sS --compressed --cacert $work/ca.pem -H 'Authorization: Bearer bench-token' -H 'Tessivane-Beta: oauth-2025-04-20' -H 'Tessivane-Version: 2023-06-01' $url"

"$build/zentor-usage-testing" | grep -q '"stale": false' || { echo "zentor-usage run failed" >&2; exit 1; }

hyperfine -N --warmup 5 --runs "${RUNS:-100}" --export-markdown "$work/times.md" \
  -n zentor-usage "$build/zentor-usage-testing" -n curl "$curl_cmd"
cat "$work/times.md"

for name in zentor-usage curl; do
  if [ "$name" = curl ]; then cmd=$curl_cmd; else cmd="$build/zentor-usage-testing"; fi
  rss=$(eval "/usr/bin/time -v $cmd" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}')
  echo "$name peak RSS: ${rss} KiB"
done
