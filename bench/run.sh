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

work=$(mktemp -d)
trap 'kill "${server:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 -subj /CN=bench-ca 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj /CN=localhost 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >ext
openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 1 \
  -extfile ext 2>/dev/null

mkdir -p htdocs/api/oauth home/.zentor
cat >htdocs/api/oauth/usage <<'JSON'
{"five_hour":{"utilization":42.4,"resets_at":"2026-12-16T15:00:00.511+00:00"},"seven_day":{"utilization":17.5,"resets_at":"2026-12-21T09:00:00Z"},"extra_usage":{"is_enabled":false}}
JSON
echo '{"zentorAiOauth":{"accessToken":"bench-token","expiresAt":1}}' >home/.zentor/.credentials.json

port=$((20000 + RANDOM % 20000))
nghttpd --htdocs=htdocs "$port" srv.key srv.pem >/dev/null 2>&1 &
server=$!
sleep 0.5

url="https://localhost:$port/api/oauth/usage"
export HOME="$work/home" ZENTOR_USAGE_TEST_ENDPOINT="$url" ZENTOR_USAGE_TEST_CA_FILE="$work/ca.pem"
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
