#!/usr/bin/env bash
# Whether the programs a test only runs are built and newer than every source and build file:
# a build inside a test would be set-up timed as a test, and stale programs would test old code.
# Exits 77 (ctest's "skipped") with the command that builds them otherwise.
#   tools/built-tree.sh name "command that builds them" program...
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
name=$1 command=$2
shift 2
for program in "$@"; do
  if [ ! -x "$program" ]; then
    echo "$name: $program is not built; $command (./setup.sh test builds it before the tests)"
    exit 77
  fi
  # Outside a checkout there is no list of sources to compare with.
  git -C "$here" rev-parse --git-dir >/dev/null 2>&1 || continue
  newer=$(cd "$here" && git ls-files -z -- '*.cpp' '*.h' '*CMakeLists.txt' '*.cmake' \
    | xargs -0 -r sh -c 'find "$@" -newer "$0" -print -quit' "$program")
  newer=${newer%%$'\n'*}
  if [ -n "$newer" ]; then
    echo "$name: $program is older than $newer; $command"
    exit 77
  fi
done
