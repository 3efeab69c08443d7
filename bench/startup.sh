#!/usr/bin/env bash
# What a run costs that sends no request: zentor-usage without credentials
# (on Linux the common case) and with -h, side by side with a bare C program
# that only links libcurl (built here), which is the floor: loading libcurl
# and the libraries it pulls in is most of a short run.
# Usage: bench/startup.sh [build-dir]   (needs hyperfine and a C compiler)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/release"}
if [ ! -x "$build/zentor-usage" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZENTOR_USAGE_TESTS=OFF >/dev/null
  cmake --build "$build" --target zentor-usage >&2
fi
build=$(cd "$build" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
printf 'int main(void) { return 0; }\n' >"$work/bare.c"
# --no-as-needed keeps libcurl linked although nothing in the program calls it.
cc -O2 "$work/bare.c" -o "$work/bare-libcurl" -Wl,--no-as-needed $(pkg-config --libs libcurl)

export HOME="$work/home"
"$build/zentor-usage" | grep -q '"stale": true' || { echo "run without credentials failed" >&2; exit 1; }

# Short rounds, the commands rotated each time (see summary.py).
names=("bare C program linking libcurl" "zentor-usage without credentials" "zentor-usage -h")
cmds=("$work/bare-libcurl" "$build/zentor-usage" "$build/zentor-usage -h")
rounds=${ROUNDS:-10}
for round in $(seq 0 $((rounds - 1))); do
  args=()
  for k in 0 1 2; do
    i=$(((k + round) % 3))
    args+=(-n "${names[$i]}" "${cmds[$i]}")
  done
  hyperfine -N --warmup 5 --runs "${RUNS:-30}" --export-json "$work/round$round.json" \
    "${args[@]}" >/dev/null 2>&1
done
# Listed in the order of the first round, the bare program first.
python3 "$root/bench/summary.py" ratio "$work"/round0.json $(seq -f "$work/round%g.json" 1 $((rounds - 1)))
