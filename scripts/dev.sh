#!/usr/bin/env bash
# Builds the three programs and runs zentor-usage (`run [options]`), or runs
# the tests (`test`), installing the Debian packages it needs first when
# they are missing.
# `check` adds what CI holds us to beyond the tests: clang-format, the
# include-cycle and naming checks, the unit and end-to-end tests built by
# clang against libc++ (the standard library of macOS) under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a fixed time of
# fuzzing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZENTOR_USAGE_BUILD_DIR:-"$root/build"}
command=${1:-run}
cores=$(nproc 2>/dev/null || echo 2)
[ $# -gt 0 ] && shift

build_packages=(g++ cmake ninja-build pkg-config ca-certificates libcurl4-openssl-dev libboost-json1.81-dev libncurses-dev)
test_packages=(libgtest-dev python3 python3-jsonschema openssl nghttp2-server tmux mandoc lintian dpkg-dev file libxml2-utils librsvg2-bin procps
               dunst xvfb libnotify-bin dbus-daemon i3blocks polybar pango1.0-tools systemd strace faketime
               bash-completion zsh fish)
check_packages=(clang clang-format clang-tidy libc++-dev libc++abi-dev googletest libclang-rt-14-dev)

install_missing() {
  command -v dpkg-query >/dev/null 2>&1 || return 0  # not Debian: bring the libraries yourself
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}

# The fuzzers: every libFuzzer target at once, sharing the cores, for a
# fixed time (ZENTOR_USAGE_FUZZ_SECONDS, 60 by default) on its seed corpus
# in tests/fuzz/corpus, under AddressSanitizer and UndefinedBehaviorSanitizer.
# A finding fails the check and is kept in the build's fuzz/findings; inputs
# a run adds stay out of the seeds. Debian's libFuzzer is built against
# GCC's standard library, so the fuzzers have a build of their own,
# unoptimized: it then compiles in half the time, which counts for more
# than the speed of each run in a fuzzing of seconds.
fuzz_targets() {
  local t
  for t in "$root"/tests/fuzz/fuzz_*.cpp; do basename "$t" .cpp; done
}

build_fuzzers() {
  local dir=$build/fuzz
  CXX=clang++ configure "$dir" -DZENTOR_USAGE_FUZZ=ON -DZENTOR_USAGE_TESTS=OFF \
    -DZENTOR_USAGE_SANITIZE=address,undefined -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -gline-tables-only" -DZENTOR_USAGE_PRECOMPILE=ON
  # shellcheck disable=SC2046  # one word a target
  cmake --build "$dir" --target $(fuzz_targets)
}

run_fuzzers() {
  local dir=$build/fuzz seconds=${ZENTOR_USAGE_FUZZ_SECONDS:-60} t failed=()
  mkdir -p "$dir/findings"
  for t in $(fuzz_targets); do
    [ -d "$root/tests/fuzz/corpus/$t" ] || { echo "no seed corpus for $t" >&2; return 1; }
    rm -rf "$dir/added/$t" "$dir/$t.failed" && mkdir -p "$dir/added/$t"
    echo "fuzzing $t for ${seconds}s" >&2
    ("$dir/$t" "$dir/added/$t" "$root/tests/fuzz/corpus/$t" -max_total_time="$seconds" \
      -timeout=10 -artifact_prefix="$dir/findings/$t-" >"$dir/$t.log" 2>&1 ||
      touch "$dir/$t.failed") &
  done
  wait
  for t in $(fuzz_targets); do
    if [ -e "$dir/$t.failed" ]; then
      tail -n 60 "$dir/$t.log" >&2
      echo "$t: finding kept in $dir/findings" >&2
      failed+=("$t")
    else
      grep -E '^#[0-9]+[[:space:]]+DONE' "$dir/$t.log" >&2 || true
    fi
  done
  [ ${#failed[@]} -eq 0 ]
}

# One naming case per kind of name (.clang-tidy), on the sanitizer build's
# compile commands.
naming_check() {
  (cd "$root" && git ls-files -z 'src/*.cpp' |
    xargs -0 -P"$cores" -n8 clang-tidy -p "$build/libcxx-sanitize" --quiet)
}

configure() {
  local dir=$1
  shift
  local generator=()
  [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
  cmake -S "$root" -B "$dir" "${generator[@]}" "$@" >/dev/null
}

case "$command" in
  run)
    install_missing "${build_packages[@]}"
    configure "$build/release" -DZENTOR_USAGE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
    # All three programs, so the status line and the live view can be tried
    # right after.
    cmake --build "$build/release" --target zentor-usage zentor-usage-status zentor-usage-top >&2
    exec "$build/release/zentor-usage" "$@"
    ;;
  test)
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    # Optimized as the Release build is, so the warnings only -O3 gives
    # show here too. Line tables are debug information enough for a test
    # build: full debug information costs GCC a third of its time, changes
    # no code, and the package strips it.
    configure "$build/test" -DZENTOR_USAGE_TESTS=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O3 -g1 -DNDEBUG"
    cmake --build "$build/test"
    cd "$build/test" && ctest --output-on-failure -j"$cores" "$@"
    # The companion's tests of times of day and day boundaries once more at
    # ten to midnight UTC, where the times they show fall on the next day:
    # a test that passes only at some hours then fails at every hour. All
    # processes share the one moved clock (see clock_environment in
    # tests/e2e/harness.py); a narrowed run leaves it out.
    if [ $# -eq 0 ] && command -v faketime >/dev/null 2>&1; then
      TZ=UTC FAKETIME_DONT_RESET=1 FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f "@$(date -u +%F) 23:50:00" \
        ctest --output-on-failure -j"$cores" -R '^e2e\.test_status_(alerts|formats|history|pace|wait)$'
    fi
    ;;
  check)
    install_missing "${build_packages[@]}" "${test_packages[@]}" "${check_packages[@]}"
    (cd "$root" && git ls-files -z 'src/*.cpp' 'src/*.h' 'tests/*.cpp' | xargs -0 clang-format --dry-run --Werror)
    python3 "$root/scripts/include_cycles.py" "$root/src"
    # clang with libc++ (GoogleTest built from source against it) and both
    # sanitizers: the warnings of the other compiler, the other standard
    # library and the run-time checks in one build. The package checks ran
    # in the test build; a sanitizer build makes no package worth checking.
    # -O1, as the sanitizers advise, compiles in a quarter less time than
    # -O2; line tables are all their reports need. The common standard
    # headers are precompiled here (clang-tidy reads them so too); the test
    # build goes without, so it shows a missing include.
    CXX=clang++ configure "$build/libcxx-sanitize" -DZENTOR_USAGE_TESTS=ON -DZENTOR_USAGE_LIBCXX=ON \
      -DZENTOR_USAGE_GTEST_SOURCE=/usr/src/googletest -DZENTOR_USAGE_SANITIZE=address,undefined \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DZENTOR_USAGE_PRECOMPILE=ON
    cmake --build "$build/libcxx-sanitize"
    # The end-to-end tests mostly wait on their servers and children: the
    # naming check and the fuzz build take the idle cores meanwhile, at the
    # lowest priority so the tests' timing stays as it is.
    (renice -n 19 "$BASHPID" >/dev/null && naming_check && build_fuzzers) >"$build/background.log" 2>&1 &
    background=$!
    tests=0
    (cd "$build/libcxx-sanitize" && ctest --output-on-failure -j"$cores" "$@") || tests=$?
    if ! wait "$background"; then
      cat "$build/background.log" >&2
      echo "the naming check or the fuzz build failed (above)" >&2
      exit 1
    fi
    [ "$tests" -eq 0 ] || exit "$tests"
    run_fuzzers
    ;;
  *)
    echo "usage: $0 run [zentor-usage options] | test [ctest options] | check [ctest options]" >&2
    exit 2
    ;;
esac
