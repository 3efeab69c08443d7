#!/usr/bin/env bash
# Two versions on one cache: this tree's zentor-usage-status (built in the
# build directory, default build/release) and the next version, the same
# sources with the cache and history format versions one higher (built in
# BUILD/next-version), called in turn by bench/two_versions.py.
set -euo pipefail
source "$(dirname "$0")/history_build.sh" "${1:-}"
if [ ! -x "$build/zentor-usage-testing" ]; then
  cmake --build "$build" --target zentor-usage-testing >&2
fi
next=$build/next-version
if [ ! -x "$next/build/zentor-usage-status" ]; then
  rm -rf "$next/src" && mkdir -p "$next/src"
  git -C "$root" archive HEAD | tar -x -C "$next/src"
  perl -pi -e 's/(kCacheFormatVersion = )(\d+)/$1 . ($2 + 1)/e' \
    "$next/src/src/status/cache/cache_file.h"
  # The next history version reads only itself here: the history it is
  # called on is its own.
  perl -pi -e 's/(kHistoryFormatVersion = )(\d+)/$1 . ($2 + 1)/e;
                s/(kHistoryFormatVersions\{kHistoryFormatVersion, )\d+/$1kHistoryFormatVersion/' \
    "$next/src/src/status/history/history_line.h"
  grep -h 'FormatVersion = ' "$next"/src/src/status/{cache/cache_file.h,history/history_line.h} >&2
  cmake -S "$next/src" -B "$next/build" -DCMAKE_BUILD_TYPE=Release -DZENTOR_USAGE_TESTS=OFF >/dev/null
  cmake --build "$next/build" --target zentor-usage-status >&2
fi
python3 "$root/bench/two_versions.py" "$build/zentor-usage-status" \
  "$next/build/zentor-usage-status" "$build/zentor-usage-testing"
