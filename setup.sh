#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./setup.sh start   install what is missing, build the two programs, register them with the
#                      desktop, start Tandrel
#   ./setup.sh test    install what is missing, fetch fixtures, build with sanitizers, run every test,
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
  cmake --build "$dir" -j "$jobs" ${targets:+--target $targets}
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
    tools/fetch-fixtures.sh
    configure_and_build build/test -DCMAKE_BUILD_TYPE=Debug -DTANDREL_SANITIZE=ON
    export QT_QPA_PLATFORM=offscreen TANDREL_REQUIRE_FIXTURES=1
    ctest --test-dir build/test -j "$jobs" --output-on-failure --timeout 300
    # The optimised build a family runs is tested too: the compiler can change results there.
    # The same tree `start` builds, so its options are set here too (start leaves the tests out).
    configure_and_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTANDREL_TESTS=ON -DTANDREL_BENCH=ON -DTANDREL_TOOLS=ON
    ctest --test-dir build/release -j "$jobs" --output-on-failure --timeout 300 -E '^(fuzz_short|tsan_short)$'
    ;;
  *)
    echo "usage: $0 start|test|build" >&2
    exit 2
    ;;
esac
