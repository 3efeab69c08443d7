# Sourced by the benchmarks that send a real request: in a fresh temporary
# folder ($work, the current directory after this), a throwaway CA and a
# local HTTP/2 server (nghttpd) with a usage answer, a credentials file in
# $work/home, and the environment that points zentor-usage-testing at them
# ($url is the answer's address). The server and the folder go at exit.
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
