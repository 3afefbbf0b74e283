#!/usr/bin/env bash
# Whether a tree that a test only runs is built and up to date: a build inside a test would be
# set-up timed as a test, and stale programs would test old code. Exits 77 (ctest's "skipped")
# with the command that builds it otherwise.
#   tools/built-tree.sh name build-folder "command that builds it" target...
set -euo pipefail
name=$1 build=$2 command=$3
shift 3
if [ ! -f "$build/build.ninja" ]; then
  echo "$name: $build is not built; $command (./setup.sh test builds it before the tests)"
  exit 77
fi
# A dry run also notices when CMake would configure again.
if ! ninja -C "$build" -n "$@" 2>&1 | grep -q '^ninja: no work to do\.$'; then
  echo "$name: $build is out of date; $command"
  exit 77
fi
