#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./setup.sh start   install what is missing, build the two programs, register them with the
#                      desktop, start Tandrel
#   ./setup.sh test    install what is missing, fetch fixtures, build the sanitizer, fuzz,
#                      ThreadSanitizer and release trees, run every test in the sanitizer tree,
#                      then run them again in the release tree
#   ./setup.sh build   install and build the release tree with its benchmarks and tools
# TANDREL_JOBS sets how many compile jobs run at once (default: one per processor).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here"
mode=${1:-start}
jobs=${TANDREL_JOBS:-$(nproc 2>/dev/null || echo 4)}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs only the listed packages that are not installed yet, so a prepared machine pays nothing.
install_packages() {
  local wanted=() missing=() pkg
  for list in "$@"; do
    while read -r pkg; do
      [ -z "$pkg" ] || [ "${pkg#\#}" != "$pkg" ] || wanted+=("$pkg")
    done <"$list"
  done
  for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

configure_and_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "${tree_jobs:-$jobs}" ${targets:+--target $targets}
}

# Set-up that runs beside other set-up: each step's output goes to build/NAME.log and is shown
# only when the step fails; `finish NAME` waits for it. A step exiting 77 was skipped (no clang,
# no ThreadSanitizer runtime) and its test says so.
declare -A running=()
begin() { # name, command...
  local name=$1; shift
  mkdir -p build
  set -m # a process group of its own, so that stop_running ends its compilers too
  "$@" >"build/$name.log" 2>&1 &
  set +m
  running[$name]=$!
}
stop_running() {
  local pid
  for pid in "${running[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
}
trap stop_running EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
finish() {
  local name status
  for name in "$@"; do
    status=0
    wait "${running[$name]}" || status=$?
    case $status in
      0) echo "$name: done"; unset "running[$name]" ;;
      77) echo "$name: skipped ($(tail -n 1 "build/$name.log"))"; unset "running[$name]" ;;
      *) echo "$name failed (build/$name.log):" >&2; tail -n 60 "build/$name.log" >&2; exit 1 ;;
    esac
  done
}

# A disk that fills while the trees build fails tests that only write a file, and says nothing of
# why; so the test set-up first checks there is room for its trees (about 4 GB when built, less
# what an earlier run left in build/) and for the fixtures' downloads.
need_space() { # gigabytes
  local need_kb=$(( $1 * 1024 * 1024 )) have_kb built_kb=0
  [ -d build ] && built_kb=$(du -sk build 2>/dev/null | cut -f1)
  have_kb=$(df -Pk . | awk 'NR == 2 { print $4 }')
  if [ $(( have_kb + built_kb )) -lt "$need_kb" ]; then
    echo "setup: the test set-up needs about $1 GB free on the disk holding $here" \
      "(its build trees and fixtures); it has $(( have_kb / 1024 / 1024 )) GB. Free some space and run it again." >&2
    exit 1
  fi
}

case "$mode" in
  start)
    install_packages tools/packages-build.txt
    # Only what runs the program: the two executables and the bundle (their dependency).
    targets="tandrel shelver" configure_and_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTANDREL_TESTS=OFF -DTANDREL_BENCH=OFF -DTANDREL_TOOLS=OFF
    tools/register-desktop.sh build/release
    exec build/release/tandrel
    ;;
  build)
    install_packages tools/packages-build.txt
    configure_and_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTANDREL_TESTS=OFF -DTANDREL_BENCH=ON -DTANDREL_TOOLS=ON
    ;;
  test)
    install_packages tools/packages-build.txt tools/packages-test.txt
    need_space 6
    # Object files are cached by their paths below the checkout, so another clone reuses them;
    # debug trees would otherwise hash their own folder into every object.
    export CCACHE_BASEDIR=$here CCACHE_NOHASHDIR=1
    # The trees build side by side, since each ends in a few long links that leave cores idle,
    # and the tests start as soon as what they run is built: the sanitizer tree first, with the
    # most jobs; fuzz_short and tsan_short last, from their own trees; the release tree while
    # the sanitizer tests run. Compiles are kept to about one and a half per core: more would
    # only add memory, which a busy machine may not have.
    quarter=$(( (jobs + 3) / 4 )) half=$(( (jobs + 1) / 2 ))
    begin fixtures tools/fetch-fixtures.sh
    tree_jobs=$jobs begin sanitizer-tree configure_and_build build/test -DCMAKE_BUILD_TYPE=Debug -DTANDREL_SANITIZE=ON
    TANDREL_FUZZ_JOBS=$quarter begin fuzz-tree tools/fuzz.sh --build build/test/fuzz
    TANDREL_TSAN_JOBS=$quarter begin tsan-tree tools/tsan.sh --build build/test/tsan
    finish fixtures sanitizer-tree
    # The same tree `start` builds, so its options are set here too (start leaves the tests out).
    tree_jobs=$half begin release-tree configure_and_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTANDREL_TESTS=ON -DTANDREL_BENCH=ON -DTANDREL_TOOLS=ON
    export QT_QPA_PLATFORM=offscreen TANDREL_REQUIRE_FIXTURES=1
    own_trees='^(fuzz_short|tsan_short)$'
    ctest --test-dir build/test -j "$jobs" --output-on-failure --timeout 300 -E "$own_trees"
    finish fuzz-tree tsan-tree
    ctest --test-dir build/test -j 2 --output-on-failure --timeout 300 -R "$own_trees"
    # The optimised build a family runs is tested too: the compiler can change results there.
    finish release-tree
    ctest --test-dir build/release -j "$jobs" --output-on-failure --timeout 300 -E "$own_trees"
    ;;
  *)
    echo "usage: $0 start|test|build" >&2
    exit 2
    ;;
esac
