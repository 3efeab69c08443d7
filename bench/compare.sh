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

work=$(mktemp -d)
trap 'kill "${server:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 -subj /CN=bench-ca 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj /CN=localhost 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >ext
openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 1 \
  -extfile ext 2>/dev/null
mkdir -p htdocs/api/oauth home/.zentor empty
cat >htdocs/api/oauth/usage <<'JSON'
{"five_hour":{"utilization":42.4,"resets_at":"2026-12-16T15:00:00.511+00:00"},"seven_day":{"utilization":17.5,"resets_at":"2026-12-21T09:00:00Z"},"extra_usage":{"is_enabled":false}}
JSON
echo '{"zentorAiOauth":{"accessToken":"bench-token","expiresAt":1}}' >home/.zentor/.credentials.json
port=$((20000 + RANDOM % 20000))
nghttpd --htdocs=htdocs "$port" srv.key srv.pem >/dev/null 2>&1 &
server=$!
sleep 0.5
export HOME="$work/home" ZENTOR_USAGE_TEST_ENDPOINT="https://localhost:$port/api/oauth/usage"
export ZENTOR_USAGE_TEST_CA_FILE="$work/ca.pem"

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
