# Sourced by the history benchmarks with the build directory (default
# build/release): builds zentor-usage-status there when it is missing and
# sets $root and $build (absolute).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-"$root/build/release"}
if [ ! -x "$build/zentor-usage-status" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZENTOR_USAGE_TESTS=OFF >/dev/null
  cmake --build "$build" --target zentor-usage-status >&2
fi
build=$(cd "$build" && pwd)
